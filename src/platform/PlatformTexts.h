#pragma once

#include <QString>

/**
 * The words for what the operating system does for the program, which each system says its own
 * way: where the program starts with the session, which browsers follow the system's proxy, what
 * the notification area is called, and how OpenVPN runs there.
 */
struct PlatformTexts {
    enum class System { Windows, Linux };

    QString autoRun; // the settings' check box
    QString systemProxy; // the settings' check box
    QString hideToTray; // the settings' check box
    QString openVpnWarning; // the question before OpenVPN starts

    static const PlatformTexts& For(System system);
    /** The texts of the system this program was built for. */
    static const PlatformTexts& Current();
};
