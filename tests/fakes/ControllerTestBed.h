#pragma once

#include "app/Log.h"
#include "app/SettingsManager.h"
#include "control/ConnectionController.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeControllerParts.h"
#include "fakes/FakeRegistryStore.h"
#include "fakes/FakeUrlOpener.h"
#include "support/TempDir.h"

#include <memory>

/**
 * What a controller under test stands on, the same for the controller's, the panes' and the
 * window's tests: a folder of its own with the process's log in it, settings with an account,
 * a clock, a URL opener, and the script the fake pings answer from.
 */
class ControllerTestBed final
{
public:
    ControllerTestBed()
    {
        log.Open();
        Log::SetProcess(&log);
        settings.Load();
        settings.username = QStringLiteral("user");
        settings.password = QStringLiteral("pass");
    }

    ~ControllerTestBed() { Log::SetProcess(nullptr); }

    ControllerTestBed(const ControllerTestBed&) = delete;
    ControllerTestBed& operator=(const ControllerTestBed&) = delete;

    FakeControllerParts MakeParts() { return FakeControllerParts(echo); }

    std::unique_ptr<ConnectionController>
    MakeController(IControllerViews& views, IUserInterface& ui, ConnectionController::Parts parts)
    {
        return std::make_unique<ConnectionController>(
            settings, views, ui, clock, urlOpener, HostKeyFolder(), FakeControllerParts::Site(), std::move(parts));
    }

    QString HostKeyFolder() const { return dir.file("sshhostkeys"); }
    QString LogText() const { return QString::fromUtf8(dir.read("SarveloLog.txt")); }

    TempDir dir;
    Log log { dir.file("SarveloLog.txt"), false, Log::AllLevels };
    FakeRegistryStore registry;
    SettingsManager settings { dir.path(), SecretScrambler(), registry, { QString(), QStringLiteral("1.4.1"), 21 } };
    FakeClock clock;
    FakeUrlOpener urlOpener;
    std::shared_ptr<FakeIcmpEcho::Script> echo = std::make_shared<FakeIcmpEcho::Script>();
};
