#pragma once

#include "app/MessageTarget.h"
#include "service/NewestVersion.h"
#include "service/ServiceRequest.h"

/** What the main window hears of an update check. */
class IUpdateCheckListener
{
public:
    virtual ~IUpdateCheckListener() = default;

    /** The check with the service begins. */
    virtual void OnUpdateCheckBegins() = 0;
    /** The service told its newest version. */
    virtual void OnUpdateAnswer(NewestVersion newest) = 0;
    /** The service did not answer (a check that was stopped says nothing). */
    virtual void OnUpdateCheckFailed() = 0;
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
};
