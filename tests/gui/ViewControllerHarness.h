#pragma once

#include "app/Log.h"
#include "app/SettingsManager.h"
#include "control/ConnectionController.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeControllerParts.h"
#include "fakes/FakeRegistryStore.h"
#include "fakes/FakeUrlOpener.h"
#include "fakes/RecordingViews.h"
#include "fakes/ScriptedUserInterface.h"
#include "support/TempDir.h"

#include <memory>

/** A controller with fake parts, for the panes to show and drive; the tunnel records what it was asked. */
class ViewControllerHarness final
{
public:
    ViewControllerHarness()
    {
        m_log.Open();
        Log::SetProcess(&m_log);
        m_settings.Load();
        m_settings.username = QStringLiteral("user");
        m_settings.password = QStringLiteral("pass");
        FakeControllerParts fakes(m_echo);
        tunnel = fakes.tunnel;
        controller = std::make_unique<ConnectionController>(m_settings,
                                                            views,
                                                            m_ui,
                                                            m_clock,
                                                            m_urlOpener,
                                                            m_dir.file("sshhostkeys"),
                                                            FakeControllerParts::Site(),
                                                            fakes.Take());
    }

    ~ViewControllerHarness()
    {
        controller.reset();
        Log::SetProcess(nullptr);
    }

    ViewControllerHarness(const ViewControllerHarness&) = delete;
    ViewControllerHarness& operator=(const ViewControllerHarness&) = delete;

    /** Replaces the list, as an exchange does, without telling any view. */
    void load(const QByteArray& list)
    {
        controller->Servers().Clear();
        controller->Servers().Load(list);
    }

    RecordingViews views;
    std::unique_ptr<ConnectionController> controller;
    FakeTunnel* tunnel = nullptr;

private:
    TempDir m_dir;
    Log m_log { m_dir.file("SarveloLog.txt"), false, Log::AllLevels };
    FakeRegistryStore m_registry;
    SettingsManager m_settings { m_dir.path(),
                                 SecretScrambler(),
                                 m_registry,
                                 { QString(), QStringLiteral("1.4.1"), 21 } };
    FakeClock m_clock;
    FakeUrlOpener m_urlOpener;
    std::shared_ptr<FakeIcmpEcho::Script> m_echo = std::make_shared<FakeIcmpEcho::Script>();
    ScriptedUserInterface m_ui;
};
