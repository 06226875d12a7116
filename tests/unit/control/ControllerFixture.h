#pragma once

#include "CLog.h"
#include "CSVODoc.h"
#include "FakeBrowserProxy.h"
#include "FakeLocalProxy.h"
#include "FakeRegistryStore.h"
#include "FakeTimers.h"
#include "FakeTunnel.h"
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
        auto tunnel = std::make_unique<FakeTunnel>();
        auto localProxy = std::make_unique<FakeLocalProxy>();
        auto browsers = std::make_unique<FakeBrowserProxy>();
        m_tunnel = tunnel.get();
        m_localProxy = localProxy.get();
        m_browsers = browsers.get();
        m_document =
            std::make_unique<CSVODoc>(m_settings,
                                      m_frame,
                                      m_ui,
                                      m_dir.file("sshhostkeys"),
                                      CSVODoc::Parts { std::move(tunnel), std::move(localProxy), std::move(browsers) });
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
    SettingsManager m_settings { m_dir.path(), CEncrypt(), m_registry, {} };
    RecordingViews m_views;
    ScriptedUserInterface m_ui;
    FakeTimers m_timers;
    MainFrameLogic m_frame { m_views, m_timers, m_ui };
    std::unique_ptr<CSVODoc> m_document;
    FakeTunnel* m_tunnel = nullptr;
    FakeLocalProxy* m_localProxy = nullptr;
    FakeBrowserProxy* m_browsers = nullptr;
};
