#pragma once

#include "proxy/ILocalProxy.h"

#include <vector>

class FakeLocalProxy final : public ILocalProxy
{
public:
    struct StartCall {
        QString host;
        uint16_t port;
        QString user;
        QString password;
        bool allInterfaces;
    };

    bool
    Start(const QString& host, uint16_t port, const QString& user, const QString& password, bool allInterfaces) override
    {
        starts.push_back({ host, port, user, password, allInterfaces });
        running = !failStart;
        return !failStart;
    }

    bool Stop() override
    {
        ++stops;
        const bool wasRunning = running;
        running = false;
        return wasRunning;
    }

    bool IsRunning() const override { return running; }
    QString Failure() const override { return failStart ? QStringLiteral("it ended with exit code 1") : QString(); }
    uint16_t ListenPort() const override { return DefaultListenPort; }

    std::vector<StartCall> starts;
    int stops = 0;
    bool running = false;
    bool failStart = false;
};
