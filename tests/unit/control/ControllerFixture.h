#pragma once

#include "CLog.h"
#include "CSVODoc.h"
#include "FakeBrowserProxy.h"
#include "FakeClock.h"
#include "FakeIcmpEcho.h"
#include "FakeLocalProxy.h"
#include "FakeRegistryStore.h"
#include "FakeServerComm.h"
#include "FakeTimers.h"
#include "FakeTunnel.h"
#include "FakeUpdateCheck.h"
#include "FakeUrlOpener.h"
#include "MainFrameLogic.h"
#include "RecordingViews.h"
#include "ScriptedUserInterface.h"
#include "SettingsManager.h"
#include "TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

/** A document with fake parts behind a real main-frame logic, and three servers A, B, C. */
class ControllerFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_log.Open();
        CLog::SetProcess(&m_log);
        m_settings.Load();
        m_settings.username = QStringLiteral("user");
        m_settings.password = QStringLiteral("pass");
        CSVODoc::Parts parts;
        parts.tunnel = std::make_unique<FakeTunnel>();
        parts.localProxy = std::make_unique<FakeLocalProxy>();
        parts.browsers = std::make_unique<FakeBrowserProxy>();
        parts.comm = std::make_unique<FakeServerComm>();
        parts.updateCheck = std::make_unique<FakeUpdateCheck>();
        parts.ping = std::make_unique<CResponseMeasurement>(FakeIcmpEcho::Factory(m_echo));
        m_tunnel = static_cast<FakeTunnel*>(parts.tunnel.get());
        m_localProxy = static_cast<FakeLocalProxy*>(parts.localProxy.get());
        m_browsers = static_cast<FakeBrowserProxy*>(parts.browsers.get());
        m_comm = static_cast<FakeServerComm*>(parts.comm.get());
        m_updateCheck = static_cast<FakeUpdateCheck*>(parts.updateCheck.get());
        const CSVODoc::Site site { QStringLiteral("https://service.test/svo/"),
                                   QStringLiteral("key"),
                                   QString(),
                                   QStringLiteral("https://service.test") };
        m_document = std::make_unique<CSVODoc>(
            m_settings, m_frame, m_ui, m_clock, m_urlOpener, m_dir.file("sshhostkeys"), site, std::move(parts));
        m_frame.Attach(*m_document);
        m_document->Servers().Load("10.0.0.1;192.168.1.1;3128;22;;;DE;A;0\r\n"
                                   "10.0.0.2;192.168.1.2;3128;22;;;NL;B;0\r\n"
                                   "10.0.0.3;192.168.1.3;3128;22;;;US;C;0\r\n");
    }

    void TearDown() override { CLog::SetProcess(nullptr); }

    /** Runs what the workers posted. */
    static void deliver() { QCoreApplication::processEvents(); }

    const ServerInfo* server(int index) { return m_document->Servers().GetAt(index); }

    /** Connects to a server and lets the tunnel come up. */
    void connectTo(int index)
    {
        ASSERT_TRUE(m_document->Connect(server(index)));
        m_tunnel->ComeUp();
        deliver();
        ASSERT_TRUE(m_document->IsConnected());
    }

    QString log() const { return QString::fromUtf8(m_dir.read("SarveloLog.txt")); }

    TempDir m_dir;
    CLog m_log { m_dir.file("SarveloLog.txt"), false, CLog::AllLevels };
    FakeRegistryStore m_registry;
    SettingsManager m_settings { m_dir.path(), CEncrypt(), m_registry, { QString(), QStringLiteral("1.4.1"), 21 } };
    FakeClock m_clock;
    FakeUrlOpener m_urlOpener;
    std::shared_ptr<FakeIcmpEcho::Script> m_echo = std::make_shared<FakeIcmpEcho::Script>();
    RecordingViews m_views;
    ScriptedUserInterface m_ui;
    FakeTimers m_timers;
    MainFrameLogic m_frame { m_views, m_timers, m_ui };
    std::unique_ptr<CSVODoc> m_document;
    FakeTunnel* m_tunnel = nullptr;
    FakeLocalProxy* m_localProxy = nullptr;
    FakeBrowserProxy* m_browsers = nullptr;
    FakeServerComm* m_comm = nullptr;
    FakeUpdateCheck* m_updateCheck = nullptr;
};
