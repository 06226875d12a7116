#pragma once

#include <QString>

#include <chrono>
#include <functional>

/**
 * One brief headless start of a profile's Firefox right after the install. On that start Firefox
 * takes in the extension and writes down its proxy listener (addonStartup.json.lz4); from then on
 * every start holds its first pages until the extension has answered. Without it, the pages of the
 * first start that come before the extension runs go by Firefox's own settings.
 */
class FirefoxFirstStart final
{
public:
    static constexpr std::chrono::seconds DefaultTimeLimit { 60 };

    /** Firefox's program in PATH (firefox-esr, else firefox); empty when there is none. */
    static QString Program();

    /** Whether Firefox has written down our extension's proxy listener in the profile. */
    static bool ListenerRecorded(const QString& profile);

    /**
     * Starts program on profile, waits until the listener is recorded or the time is up, ends
     * Firefox, and calls done once it has ended. Works from the calling thread's event loop.
     */
    static void Run(const QString& program,
                    const QString& profile,
                    std::function<void(bool recorded)> done,
                    std::chrono::milliseconds timeLimit = DefaultTimeLimit);
};
