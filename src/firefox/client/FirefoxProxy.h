#pragma once

#include "firefox/client/FirefoxAnnounceServer.h"
#include "proxy/IFirefoxTarget.h"

#include <functional>

/**
 * Firefox told through our extension: the announcement server starts on the first request that finds
 * the extension installed, and every request goes on to the extension's host.
 */
class FirefoxProxy final : public IFirefoxTarget
{
public:
    static const QString UnacknowledgedWarning;

    /**
     * @param extensionInstalled whether our extension is in the Firefox profile; the server starts only then
     * @param firefoxRunning whether Firefox runs, so that a command could be heard at all
     * @param warn tells the user a text: that Firefox runs but did not confirm the state
     * @param folder the channel folder
     */
    FirefoxProxy(std::function<bool()> extensionInstalled,
                 std::function<bool()> firefoxRunning,
                 std::function<void(const QString& text)> warn,
                 QString folder,
                 FirefoxAnnounceServer::Limits limits = {});
    ~FirefoxProxy() override;
    FirefoxProxy(const FirefoxProxy&) = delete;
    FirefoxProxy& operator=(const FirefoxProxy&) = delete;

    /** @return whether the announcement server listens afterwards */
    bool CheckServer();
    /** @return false as well when the extension is not installed; then nothing is remembered */
    bool SetFFProxy(const QString& host, const QString& port) override;
    bool DisableFFProxy() override;

    const FirefoxAnnounceServer& Server() const { return m_server; }

private:
    std::function<bool()> m_extensionInstalled;
    FirefoxAnnounceServer m_server;
};
