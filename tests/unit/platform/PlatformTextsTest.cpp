/*
 * Checks the two sets of user-visible strings that PlatformTexts::For hands out, one for each
 * System value. The Linux set is tested by the words it must not contain and by a few phrases it
 * must, which leaves the rest of its wording free to change. The Windows set is compared character
 * for character. The tests share no state, and the first also expects Current() to be the Linux
 * set in the build that runs it.
 */
#include "platform/PlatformTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformTextsTest, TheLinuxWordsNameNothingOfWindows)
{
    const PlatformTexts& texts = PlatformTexts::For(PlatformTexts::System::Linux);
    // These fields are listed by hand, so a new member of PlatformTexts stays unchecked here until
    // it is added to the list.
    for (const QString& text : { texts.autoRun, texts.systemProxy, texts.hideToTray, texts.openVpnWarning }) {
        SCOPED_TRACE(text.toStdString());
        // contains() is case-sensitive by default, so "taskbar" is found here but "Taskbar" is
        // not.
        for (const char* windowsWord : { "Windows", "Internet Explorer", ".exe", "OpenVPNPortable", "taskbar" }) {
            EXPECT_FALSE(text.contains(QLatin1String(windowsWord))) << windowsWord;
        }
    }
    EXPECT_TRUE(texts.autoRun.contains(QLatin1String("when I log in")));
    EXPECT_TRUE(texts.systemProxy.contains(QLatin1String("the system proxy settings")));
    EXPECT_TRUE(texts.openVpnWarning.contains(QLatin1String("the system's OpenVPN")));
    EXPECT_TRUE(texts.openVpnWarning.contains(QLatin1String("the administrator's password")));
    // Addresses are compared, not contents: Current() has to return the very object that For()
    // returned, and an equal copy would fail.
    EXPECT_EQ(&PlatformTexts::Current(), &texts) << "this build is Linux's";
}

TEST(PlatformTextsTest, TheWindowsWordsStayAsTheyWere)
{
    const PlatformTexts& windows = PlatformTexts::For(PlatformTexts::System::Windows);
    // The leading blank is part of the expected value, here and in the next two strings.
    EXPECT_EQ(windows.autoRun, QStringLiteral(" Start Sarvelo Vezedevu with Windows"));
    EXPECT_EQ(windows.systemProxy, QStringLiteral(" Enable proxy in Internet Explorer & Google Chrome"));
    EXPECT_EQ(windows.hideToTray, QStringLiteral(" Minimalize to taskbar notification area as icon"));
    EXPECT_EQ(windows.openVpnWarning,
              QStringLiteral("WARNING: This feature is intended mostly for power-users!\n"
                             "\n"
                             "OpenVPN, OpenVPNGUI and OpenVPNPortable are not a part\n"
                             "of the Sarvelo client application, it just downloads\n"
                             "valid SSL keys from the main server when it runs so it is best\n"
                             "to launch OpenVPN from within it.\n"
                             "\n"
                             "A new icon resembling two red PC screens will appear in the\n"
                             "Windows notification area. Right click on it, pick one of the\n"
                             "listed servers and click \"Connect\". Enter your username and\n"
                             "password when prompted. Wait until the icon turns green.\n"
                             "To disconnect, double-click it and then click \"Disconnect\".\n"
                             "\n"
                             "You can also launch OpenVPNPortable.exe directly from the\n"
                             "\"OpenVPNPortable\" directory. If the SSL key is rejected by\n"
                             "the server, restart this client application to download a new\n"
                             "private key automatically. For more information on how to use\n"
                             "OpenVPN(Vezedevu) with our servers, see your member area.\n"
                             "\n"
                             "NOTE: OpenVPN needs Windows account with admin rights.\n"
                             "If an SSH tunnel is now active, it will be disconnected.\n"
                             "\n"
                             "Do you want to launch OpenVPNPortable now?"));
}

} // namespace
