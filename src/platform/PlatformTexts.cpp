/*
 * Keeps two constant sets of user-visible wording, one per operating system, and hands out
 * references to them. For picks a set at run time from its argument, so either system's wording
 * can be had in any build, while Current fixes the argument when the program is compiled. Nothing
 * is copied or changed after start-up, so callers share the same strings.
 */
#include "platform/PlatformTexts.h"

namespace {

// The initialisers are positional and must keep the order of the struct's fields: autoRun,
// systemProxy, hideToTray, openVpnWarning. Swapping two still compiles, as all are QStrings.
// Adjacent literals join without a separator, so a piece that ends between two words has to carry
// the blank itself.
const PlatformTexts Windows {
    QStringLiteral(" Start Sarvelo Vezedevu with Windows"),
    QStringLiteral(" Enable proxy in Internet Explorer & Google Chrome"),
    QStringLiteral(" Minimalize to taskbar notification area as icon"),
    QStringLiteral(
        "WARNING: This feature is intended mostly for power-users!\n\nOpenVPN, OpenVPNGUI and OpenVPNPortable are not "
        "a part\nof the Sarvelo client application, it just downloads\nvalid SSL keys from the main server when it "
        "runs "
        "so it is best\nto launch OpenVPN from within it.\n\nA new icon resembling two red PC screens will appear in "
        "the\nWindows notification area. Right click on it, pick one of the\nlisted servers and click \"Connect\". "
        "Enter your username and\npassword when prompted. Wait until the icon turns green.\nTo disconnect, "
        "double-click it and then click \"Disconnect\".\n\nYou can also launch OpenVPNPortable.exe directly from "
        "the\n\"OpenVPNPortable\" directory. If the SSL key is rejected by\nthe server, restart this client "
        "application to download a new\nprivate key automatically. For more information on how to use\nOpenVPN"
        "(Vezedevu) with our servers, see your member area.\n\nNOTE: OpenVPN needs Windows account with admin "
        "rights.\nIf an SSH tunnel is now active, it will be disconnected.\n\nDo you want to launch OpenVPNPortable "
        "now?"),
};

const PlatformTexts Linux {
    QStringLiteral(" Start Sarvelo Vezedevu when I log in"),
    QStringLiteral(" Enable proxy in the system proxy settings"),
    QStringLiteral(" Hide to the tray as an icon when minimised"),
    QStringLiteral(
        "WARNING: This feature is intended mostly for power-users!\n\nOpenVPN is not a part of the Sarvelo client "
        "application:\nthe client starts the system's OpenVPN with the configuration\nand the SSL keys it downloads "
        "from the main server.\n\nOpenVPN needs administrator rights: the system asks for\nthe administrator's "
        "password before it starts. It then runs\non its own until you end it; its messages go to the system "
        "log.\n\nIf the SSL key is rejected by the server, restart this client\napplication to download a new private "
        "key automatically.\nFor more information on how to use OpenVPN(Vezedevu)\nwith our servers, see your member "
        "area.\n\nIf an SSH tunnel is now active, it will be disconnected.\n\nDo you want to launch OpenVPN now?"),
};

} // namespace

const PlatformTexts& PlatformTexts::For(System system)
{
    // The reference is to a constant of static storage duration, so it stays usable until the
    // program ends.
    return system == System::Windows ? Windows : Linux;
}

const PlatformTexts& PlatformTexts::Current()
{
#ifdef Q_OS_WIN
    return For(System::Windows);
#else
    // Every build that is not for Windows gets the Linux wording.
    return For(System::Linux);
#endif
}
