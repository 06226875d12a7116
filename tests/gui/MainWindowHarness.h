#pragma once

#include "fakes/ControllerTestBed.h"
#include "firefox/client/FirefoxExtensionInstaller.h"
#include "ui/MainWindow.h"

#include <QTest>

#include <memory>

inline const QByteArray ThreeServers = "10.0.0.1;192.168.1.1;3128;22;;;DE;A;0\r\n"
                                       "10.0.0.2;192.168.1.2;3128;22;;;NL;B;0\r\n"
                                       "10.0.0.3;192.168.1.3;3128;22;;;US;C;0\r\n";

/** The window with fake parts behind its controller. */
class MainWindowHarness final
{
public:
    /** @param firefox the Firefox extension's installer; none: no extension to offer */
    explicit MainWindowHarness(const LastProxyInfo& last = {},
                               std::shared_ptr<FirefoxExtensionInstaller> firefox = nullptr)
    {
        m_bed.settings.SetLastProxy(last);
        window = std::make_unique<MainWindow>(
            MainWindow::Environment {
                m_bed.settings, m_bed.clock, m_bed.urlOpener, m_bed.HostKeyFolder(), FakeControllerParts::Site() },
            [this, firefox](IUserInterface&) {
                FakeControllerParts fakes = m_bed.MakeParts();
                tunnel = fakes.tunnel;
                madeTunnels = fakes.madeTunnels;
                exchange = fakes.exchange;
                localProxy = fakes.localProxy;
                ConnectionController::Parts parts = fakes.Take();
                parts.firefoxExtension = firefox;
                return parts;
            });
    }

    /** Shown, with the list the first exchange brought. */
    void showWithList()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(exchange->requests.size(), size_t(1));
        exchange->Succeed(ThreeServers);
        QTRY_COMPARE(window->Controller().Servers().GetCount(), 3);
    }

    SettingsManager& Settings() { return m_bed.settings; }
    QString LogText() const { return m_bed.LogText(); }

private:
    ControllerTestBed m_bed; // first, so that it outlives what is built on it

public:
    std::unique_ptr<MainWindow> window;
    FakeTunnel* tunnel = nullptr;
    // The tunnels of the changes of server.
    std::shared_ptr<std::vector<FakeTunnel*>> madeTunnels;
    FakeServiceExchange* exchange = nullptr;
    FakeLocalProxy* localProxy = nullptr;
};
