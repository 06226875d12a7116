#pragma once

#include "control/MainWindowLogic.h"
#include "fakes/ControllerTestBed.h"
#include "fakes/FakeTimers.h"
#include "fakes/RecordingViews.h"
#include "fakes/ScriptedUserInterface.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

/** A controller with fake parts behind a real main window logic, and three servers A, B, C. */
class ControllerFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        FakeControllerParts fakes = m_bed.MakeParts();
        m_tunnel = fakes.tunnel;
        // After a change of server the controller lets it go once its connections have finished.
        m_tunnel->destroyed = [this] { m_tunnel = nullptr; };
        m_madeTunnels = fakes.madeTunnels;
        m_localProxy = fakes.localProxy;
        m_browsers = fakes.browsers;
        m_exchange = fakes.exchange;
        m_updateCheck = fakes.updateCheck;
        ConnectionController::Parts parts = fakes.Take();
        parts.launchOpenVpn = [this] {
            ++m_openVpnLaunches;
            return QString();
        };
        makeController(std::move(parts));
        m_controller->Servers().Load("10.0.0.1;192.168.1.1;3128;22;;;DE;A;0\r\n"
                                     "10.0.0.2;192.168.1.2;3128;22;;;NL;B;0\r\n"
                                     "10.0.0.3;192.168.1.3;3128;22;;;US;C;0\r\n");
    }

    /** A controller on these parts behind the window logic, in place of any earlier one. */
    void makeController(ConnectionController::Parts parts)
    {
        m_controller.reset();
        m_controller = m_bed.MakeController(m_windowLogic, m_ui, std::move(parts));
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

    QString log() const { return m_bed.LogText(); }

    /** The tunnel made for the index-th change of server. */
    FakeTunnel& madeTunnel(size_t index) const
    {
        FakeTunnel* made = m_madeTunnels->at(index);
        EXPECT_NE(made, nullptr) << "the controller has let it go";
        return *made;
    }

    /** The tunnel whose attempt is under way: the first one's, or a change of server's. */
    FakeTunnel* attempting() const
    {
        if (m_tunnel != nullptr && m_tunnel->running) {
            return m_tunnel;
        }
        for (FakeTunnel* made : *m_madeTunnels) {
            if (made != nullptr && made->running) {
                return made;
            }
        }
        return nullptr;
    }

    /** The attempt under way comes up, and our proxy follows it. */
    void comeUp()
    {
        FakeTunnel* tunnel = attempting();
        ASSERT_NE(tunnel, nullptr);
        tunnel->ComeUp();
        deliver();
        deliver();
    }

    ControllerTestBed m_bed;
    // Short names for the parts of the bed the tests use most.
    TempDir& m_dir = m_bed.dir;
    Log& m_log = m_bed.log;
    SettingsManager& m_settings = m_bed.settings;
    FakeClock& m_clock = m_bed.clock;
    FakeUrlOpener& m_urlOpener = m_bed.urlOpener;
    std::shared_ptr<FakeIcmpEcho::Script>& m_echo = m_bed.echo;
    RecordingViews m_views;
    ScriptedUserInterface m_ui;
    FakeTimers m_timers;
    MainWindowLogic m_windowLogic { m_views, m_timers, m_ui };
    std::unique_ptr<ConnectionController> m_controller;
    FakeTunnel* m_tunnel = nullptr;
    std::shared_ptr<std::vector<FakeTunnel*>> m_madeTunnels;
    FakeLocalProxy* m_localProxy = nullptr;
    FakeBrowserProxy* m_browsers = nullptr;
    FakeServiceExchange* m_exchange = nullptr;
    FakeUpdateCheck* m_updateCheck = nullptr;
    int m_openVpnLaunches = 0;
};
