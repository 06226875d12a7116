#pragma once

#include "app/MessageTarget.h"
#include "service/NewestVersion.h"
#include "service/ServiceRequest.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

enum class ExchangeStatus : uint8_t {
    Success = 0,
    NoLoginAnswer = 1,
    LoginRefused = 2,
    NoServerList = 3,
    KeyDownloadFailed = 5,
};

/** How an exchange ended. It travels in its message, so that no later exchange can change it. */
struct ExchangeResult {
    ExchangeStatus status = ExchangeStatus::Success;
    std::optional<QByteArray> serverList; // the deciphered list on success
    NewestVersion newest; // from the login answer, when there was one
};

/** What the main window hears of a service exchange. */
class IServiceExchangeListener
{
public:
    virtual ~IServiceExchangeListener() = default;

    /** An exchange with the service begins. */
    virtual void OnCommBegins() = 0;
    /** It ended, with its result. */
    virtual void OnCommEnded(ExchangeResult result) = 0;
};

/** One exchange with the service at a time, on a worker thread. */
class IServiceExchange
{
public:
    using Status = ExchangeStatus;

    virtual ~IServiceExchange() = default;

    /** @return false while an exchange runs; otherwise starts one on its own copy of request */
    virtual bool Start(MessageTarget<IServiceExchangeListener> window, ServiceRequest request) = 0;
    /** Asks a running exchange to stop, waits for it and marks it not running. */
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
};
