/*
 * Runs the extension toggle through the controller with a real FirefoxExtensionInstaller working
 * on a Firefox folder tree made for the test. The results are read from three places: the messages
 * the scripted interface recorded, the setFfProxy setting and listings of the folder tree.
 * Building a new controller on the same folders and settings plays a new start of the program,
 * which is when leftovers of an extension are noticed. The last test builds its controller by
 * hand, without an installer.
 */
#include "firefox/client/FirefoxExtensionInstaller.h"
#include "fakes/FakeProcesses.h"
#include "support/FileTree.h"
#include "support/FirefoxFixture.h"
#include "unit/control/ControllerFixture.h"

#include <QDir>

namespace {

/** The controller with the real installer, on a user's Firefox folders of its own. */
class FirefoxExtensionToggleTest : public ControllerFixture
{
protected:
    // The base SetUp has to come first, as it fills the members restart works with. The pointers
    // it took to its fakes, such as m_exchange, belong to the first controller's parts and are not
    // renewed by restart, so tests here should not use them.
    void SetUp() override
    {
        ControllerFixture::SetUp();
        restart();
    }

    // Members of this class are destroyed before those of the base, so without the reset
    // m_processes would be gone while the base's m_controller still held the installer.
    void TearDown() override
    {
        // The installer borrows this fixture's process list.
        m_controller.reset();
        ControllerFixture::TearDown();
    }

    // A new start of the program: the controller asks the installer at once.
    void restart()
    {
        // The old controller goes before the new parts are made, so two installers never work on
        // the same folders at once.
        m_controller.reset();
        FakeControllerParts fakes(m_echo);
        ConnectionController::Parts parts = fakes.Take();
        parts.firefoxExtension = std::make_shared<FirefoxExtensionInstaller>(
            FirefoxProfileLocator(m_firefox.Environment()), m_processes, m_firefox.Files());
        makeController(std::move(parts));
    }

    std::vector<std::string> tree() const
    {
        return FileTree(m_firefox.dir.path(), { QStringLiteral("config/sarvelo-vezedevu"), QStringLiteral("bin") });
    }

    FirefoxFixture m_firefox;
    FakeProcesses m_processes;
};

TEST_F(FirefoxExtensionToggleTest, TheToggleInstallsThenRemovesAndSetFfProxyFollows)
{
    // Taken before the install and compared at the very end: the removal has to bring back exactly
    // this tree.
    const auto before = tree();
    EXPECT_FALSE(m_controller->Commands().IsFirefoxExtensionInstalled());
    // Set to false first, so that the true seen after the install can only come from the toggle.
    m_settings.setFfProxy = false;

    m_controller->Commands().ToggleFFExtension();
    EXPECT_EQ(m_ui.shown,
              QStringList { Texts::ExtensionInstallationCaption + ": " + Texts::ExtensionInstalled + "\n\n"
                            + FirefoxExtensionInstaller::UnsignedNote });
    EXPECT_TRUE(m_controller->Commands().IsFirefoxExtensionInstalled());
    EXPECT_TRUE(m_settings.setFfProxy);
    ASSERT_FALSE(m_views.hints.empty());
    EXPECT_EQ(m_views.hints.back(), UpdateHint::StateChanged);

    // The new controller has no memory of the toggle, so its answer has to come from what the
    // installer finds in the folders.
    restart();
    EXPECT_TRUE(m_controller->Commands().IsFirefoxExtensionInstalled()) << "the start-up check finds it";

    m_ui.shown.clear();
    // The removal asks the user first, so the answer must be queued before the toggle.
    m_ui.removalAnswers = { true };
    m_views.hints.clear();
    m_controller->Commands().ToggleFFExtension();
    EXPECT_EQ(m_ui.shown,
              (QStringList { "remove extension?",
                             Texts::ExtensionUninstallationCaption + ": " + Texts::ExtensionUninstalled }));
    EXPECT_FALSE(m_controller->Commands().IsFirefoxExtensionInstalled());
    EXPECT_FALSE(m_settings.setFfProxy);
    // The hints were cleared above, so this asks for exactly one hint from the removal, while the
    // check after the install looks only at the last one.
    EXPECT_EQ(m_views.hints, std::vector<UpdateHint> { UpdateHint::StateChanged });
    EXPECT_EQ(tree(), before);
}

TEST_F(FirefoxExtensionToggleTest, ARemovalTheUserDeclinesKeepsSetFfProxy)
{
    // The same command installs when the extension is absent and asks for removal when it is
    // present, so the second toggle below reaches the question.
    m_controller->Commands().ToggleFFExtension();
    m_ui.shown.clear();
    m_ui.removalAnswers = { false };
    m_controller->Commands().ToggleFFExtension();
    // The question stands alone: after a no, neither a success nor an error message follows.
    EXPECT_EQ(m_ui.shown, QStringList { "remove extension?" });
    EXPECT_TRUE(m_controller->Commands().IsFirefoxExtensionInstalled());
    EXPECT_TRUE(m_settings.setFfProxy);
}

TEST_F(FirefoxExtensionToggleTest, WithoutFirefoxTheToggleSaysSoAndChangesNothing)
{
    QDir(m_firefox.ConfigFolder()).removeRecursively();
    restart();
    // Taken after the folder was deleted, so the comparison would also catch a toggle that creates
    // it again.
    const auto before = tree();
    m_settings.setFfProxy = false;
    m_ui.shown.clear();
    m_controller->Commands().ToggleFFExtension();
    EXPECT_EQ(m_ui.shown,
              QStringList { LoadString(StringId::ExtensionInstallErrorCaption) + ": "
                            + LoadString(StringId::FirefoxNotFoundForExtension) });
    EXPECT_FALSE(m_settings.setFfProxy);
    EXPECT_EQ(tree(), before);
}

// A missing package has two readings at start. With the update channel set to release, as here,
// the user is told that Firefox did not load the extension; in the next test the channel is left
// alone and the leftovers are cleared without a message.
TEST_F(FirefoxExtensionToggleTest, AtStartAnExtensionFirefoxRefusedIsToldAndOfferedForRemoval)
{
    m_controller->Commands().ToggleFFExtension();
    // A Firefox that runs only signed extensions deletes the package at its start.
    m_firefox.SetUpdateChannel("release");
    QFile::remove(FirefoxExtensionInstaller::PackagePath(m_firefox.Profile()));
    m_ui.shown.clear();
    restart();
    ASSERT_EQ(m_ui.shown.size(), 1);
    EXPECT_TRUE(m_ui.shown.first().contains(QLatin1String("Firefox did not load"))) << m_ui.shown.first().toStdString();
}

TEST_F(FirefoxExtensionToggleTest, AtStartAnExtensionRemovedInFirefoxHasItsPreferencesGivenBack)
{
    const auto before = tree();
    m_controller->Commands().ToggleFFExtension();
    // Without this the false expected at the end would prove nothing.
    ASSERT_TRUE(m_settings.setFfProxy);
    // Firefox's add-ons manager deletes the package and nothing else.
    QFile::remove(FirefoxExtensionInstaller::PackagePath(m_firefox.Profile()));
    m_ui.shown.clear();
    restart();
    EXPECT_TRUE(m_ui.shown.isEmpty()) << m_ui.shown.join('\n').toStdString();
    // The start alone restored the tree; no toggle ran after the package was deleted.
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(m_controller->Commands().IsFirefoxExtensionInstalled());
    EXPECT_FALSE(m_settings.setFfProxy);
}

// The parts are used just as Take gives them, without the firefoxExtension part that restart adds
// in the fixture above. The toggle must then return without showing even an error.
TEST(FirefoxExtensionCommandsTest, WithoutTheInstallerTheCommandIsOffAndDoesNothing)
{
    TempDir dir;
    Log log(dir.file("SarveloLog.txt"), false, Log::AllLevels);
    FakeRegistryStore registry;
    SettingsManager settings(dir.path(), SecretScrambler(), registry, { QString(), QStringLiteral("1.4.1"), 21 });
    RecordingViews views;
    ScriptedUserInterface ui;
    FakeClock clock;
    FakeUrlOpener urlOpener;
    // Declared after the objects passed to it, so it is destroyed before them.
    ConnectionController controller(settings,
                                    views,
                                    ui,
                                    clock,
                                    urlOpener,
                                    dir.file("keys"),
                                    FakeControllerParts::Site(),
                                    FakeControllerParts(std::make_shared<FakeIcmpEcho::Script>()).Take());
    EXPECT_FALSE(controller.Commands().HasFirefoxExtension());
    EXPECT_FALSE(controller.Commands().IsFirefoxExtensionInstalled());
    controller.Commands().ToggleFFExtension();
    EXPECT_TRUE(ui.shown.isEmpty());
}

} // namespace
