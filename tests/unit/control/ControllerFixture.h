#pragma once

#include "app/Log.h"
#include "app/SettingsManager.h"
#include "control/ConnectionController.h"
#include "control/MainWindowLogic.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeControllerParts.h"
#include "fakes/FakeRegistryStore.h"
#include "fakes/FakeTimers.h"
#include "fakes/FakeUrlOpener.h"
#include "fakes/RecordingViews.h"
#include "fakes/ScriptedUserInterface.h"
#include "support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

/** A controller with fake parts behind a real main window logic, and three servers A, B, C. */
class ControllerFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_log.Open();
        Log::SetProcess(&m_log);
        m_settings.Load();
        m_settings.username = QStringLiteral("user");
        m_settings.password = QStringLiteral("pass");
        FakeControllerParts fakes(m_echo);
        m_tunnel = fakes.tunnel;
        m_localProxy = fakes.localProxy;
        m_browsers = fakes.browsers;
        m_exchange = fakes.exchange;
        m_updateCheck = fakes.updateCheck;
        ConnectionController::Parts parts = fakes.Take();
        parts.launchOpenVpn = [this] { ++m_openVpnLaunches; };
        makeController(std::move(parts));
        m_controller->Servers().Load("10.0.0.1;192.168.1.1;3128;22;;;DE;A;0\r\n"
                                     "10.0.0.2;192.168.1.2;3128;22;;;NL;B;0\r\n"
                                     "10.0.0.3;192.168.1.3;3128;22;;;US;C;0\r\n");
    }

    void TearDown() override { Log::SetProcess(nullptr); }

    /** A controller on these parts behind the window logic, in place of any earlier one. */
    void makeController(ConnectionController::Parts parts)
    {
        m_controller.reset();
        m_controller = std::make_unique<ConnectionController>(m_settings,
                                                              m_windowLogic,
                                                              m_ui,
                                                              m_clock,
                                                              m_urlOpener,
                                                              m_dir.file("sshhostkeys"),
                                                              FakeControllerParts::Site(),
                                                              std::move(parts));
        m_windowLogic.Attach(*m_controller);
    }

    /** Runs what the workers posted. */
    static void deliver() { QCoreApplication::processEvents(); }

    const ServerInfo* server(int index) { return m_controller->Servers().GetAt(index); }

    /** Connects to a server and lets the tunnel come up. */
    void connectTo(int index)
    {
        ASSERT_TRUE(m_controller->Connect(server(index)));
        m_tunnel->ComeUp();
        deliver();
        ASSERT_TRUE(m_controller->IsConnected());
    }

    QString log() const { return QString::fromUtf8(m_dir.read("SarveloLog.txt")); }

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
    RecordingViews m_views;
    ScriptedUserInterface m_ui;
    FakeTimers m_timers;
    MainWindowLogic m_windowLogic { m_views, m_timers, m_ui };
    std::unique_ptr<ConnectionController> m_controller;
    FakeTunnel* m_tunnel = nullptr;
    FakeLocalProxy* m_localProxy = nullptr;
    FakeBrowserProxy* m_browsers = nullptr;
    FakeServiceExchange* m_exchange = nullptr;
    FakeUpdateCheck* m_updateCheck = nullptr;
    int m_openVpnLaunches = 0;
};
