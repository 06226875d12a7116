#pragma once

#include "app/MessageTarget.h"
#include "service/ServiceRequest.h"

/** What the main window hears of an update check. */
class IUpdateCheckListener
{
public:
    virtual ~IUpdateCheckListener() = default;

    /** WindowMessage::CommBegins */
    virtual void OnCommBegins() = 0;
    /** WindowMessage::UpdateAnswer: the service told its newest version. */
    virtual void OnUpdateAnswer() = 0;
};

/** Asks the service for its newest version, on a worker thread. */
class IUpdateCheck
{
public:
    virtual ~IUpdateCheck() = default;

    /** @return false while a check runs */
    virtual bool Start(MessageTarget<IUpdateCheckListener> window, ServiceRequest request) = 0;
    /** Ends a running check, waits for it and marks it not running. */
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    /** The request of the last check, with the newest version the service reported. */
    virtual ServiceRequest Request() const = 0;
};
