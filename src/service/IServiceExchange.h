#pragma once

#include "app/MessageTarget.h"
#include "service/ServiceRequest.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

/** What the main window hears of a service exchange. */
class IServiceExchangeListener
{
public:
    virtual ~IServiceExchangeListener() = default;

    /** WindowMessage::CommBegins */
    virtual void OnCommBegins() = 0;
    /**
     * WindowMessage::CommEnded
     * @param serverList the deciphered list on success, else nothing
     * @param lParam the list's length on success; 1 when only the list was not received; else 0
     */
    virtual void OnCommEnded(std::optional<QByteArray> serverList, int lParam) = 0;
};

/** One exchange with the service at a time, on a worker thread. */
class IServiceExchange
{
public:
    enum class Status : uint8_t {
        Success = 0,
        NoLoginAnswer = 1,
        LoginRefused = 2,
        NoServerList = 3,
        KeyDownloadFailed = 5,
    };

    virtual ~IServiceExchange() = default;

    /** @return false while an exchange runs; otherwise starts one on its own copy of request */
    virtual bool Start(MessageTarget<IServiceExchangeListener> window, ServiceRequest request) = 0;
    /** Asks a running exchange to stop, waits for it and marks it not running. */
    virtual void Stop() = 0;
    virtual Status GetStatus() const = 0;
    virtual bool IsRunning() const = 0;
    /** The request of the last exchange, with the newest version the service reported. */
    virtual ServiceRequest Request() const = 0;
};
