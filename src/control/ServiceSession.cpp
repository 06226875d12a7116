/*
 * Carries an account exchange from the request to its consequences. StartExchange decides whether
 * one may run, shows the login form first if an asked one finds no user name, and reaches
 * startRequest; the worker posts to the listeners from SetListeners, which must therefore be set
 * before the first start. The listener adds a failure through SetFailures and then calls
 * OnExchangeResult, which stops the worker, notes the time and either asks the user or hands the
 * list on. The questions answer through callbacks that point to this session, so it has to outlive
 * an open one.
 */
#include "control/ServiceSession.h"

#include "app/DebugTrace.h"
#include "app/Log.h"
#include "app/SettingsManager.h"
#include "control/IUserInterface.h"
#include "platform/IClock.h"
#include "proxy/IBrowserProxy.h"
#include "service/UpdateCheck.h"

ServiceSession::ServiceSession(SettingsManager& settings,
                               IUserInterface& ui,
                               const IClock& clock,
                               const ServiceSite& site,
                               std::unique_ptr<IServiceExchange> exchange,
                               std::unique_ptr<IUpdateCheck> updateCheck,
                               IBrowserProxy* browsers,
                               Hooks hooks)
    : m_settings(settings)
    , m_ui(ui)
    , m_clock(clock)
    , m_site(site)
    , m_exchange(std::move(exchange))
    , m_updateCheck(std::move(updateCheck))
    , m_browsers(browsers)
    , m_hooks(std::move(hooks))
    , m_baseUrls(site.baseUrl)
{
}

ServiceSession::~ServiceSession()
{
    StopExchange();
    if (m_updateCheck) {
        m_updateCheck->Stop();
    }
}

void ServiceSession::SetListeners(QObject* receiver,
                                  IServiceExchangeListener* exchange,
                                  IUpdateCheckListener* updateCheck)
{
    m_receiver = receiver;
    m_exchangeListener = exchange;
    m_updateCheckListener = updateCheck;
}

ServiceRequest ServiceSession::accountRequest() const
{
    // Built anew for each request: changed credentials count from the next one on, and a retry may
    // go to a different base URL.
    return ServiceRequest::ForAccount(m_settings.username,
                                      m_settings.password,
                                      m_settings.GetInternalProxy(),
                                      m_baseUrls.PickRandom(),
                                      m_site.accessKey,
                                      m_site.caBundle);
}

void ServiceSession::StartExchange(bool asked)
{
    // Measured from the last handled result: after one at tick 100000, an unasked start at 130000
    // is dropped and one at 140000 passes. The stored tick begins at 0, so unasked starts are also
    // refused while the clock is below 40000.
    if (!asked && m_clock.TickCount() - m_lastExchangeTick < CommPause) {
        DebugTrace(QStringLiteral("Last comm was before moment, wait.\n"));
        return;
    }
    if (m_exchange->IsRunning()) {
        DebugTrace(QStringLiteral("Comm still running or result wasn't handled.\n"));
        return;
    }
    LogInfo(QStringLiteral("StartComm(bool CheckSerial,bool UpdateOnly) started"));
    if (asked && m_settings.username.isEmpty()) {
        askFirstCredentials();
        return;
    }
    startRequest();
}

void ServiceSession::askFirstCredentials()
{
    // The system's proxy is offered as the internal one.
    LoginForm form { QString(), QString(), m_settings.GetInternalProxy() };
    QString server;
    if (m_browsers && m_browsers->GetSystemProxy(server)) {
        // A per-protocol list ("http=h:p;https=h:p") offers its web proxy.
        for (const QString& entry : server.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // From "http=proxy:8080;https=other:8443" the first entry matches and leaves
            // "proxy:8080", giving host "proxy" and port "8080". An entry without "=" is taken
            // whole, since section -1 then returns all of it.
            if (!entry.contains(QLatin1Char('=')) || entry.startsWith(QLatin1String("http="))) {
                server = entry.section(QLatin1Char('='), -1);
                break;
            }
        }
        form.proxy.proxyType = 1;
        form.proxy.host = server.section(QLatin1Char(':'), 0, 0);
        form.proxy.port = server.section(QLatin1Char(':'), 1);
    }
    m_ui.AskCredentials(form, [this](std::optional<LoginForm> accepted) {
        if (!accepted) {
            m_ui.CloseMainWindow();
            return;
        }
        m_settings.SetAccount(accepted->username, accepted->password, accepted->proxy);
        // Not StartExchange, which would open this form again if the user name were left empty.
        startRequest();
    });
}

void ServiceSession::startRequest()
{
    m_exchange->Start({ m_receiver, m_exchangeListener }, accountRequest());
    LogInfo(QStringLiteral("StartComm(bool CheckSerial,bool UpdateOnly) ended"));
}

void ServiceSession::AskCredentials(std::function<void(bool)> answered)
{
    const LoginForm filledIn { m_settings.username, m_settings.password, m_settings.GetInternalProxy() };
    m_ui.AskCredentials(filledIn, [this, answered](std::optional<LoginForm> accepted) {
        if (accepted) {
            m_settings.SetAccount(accepted->username, accepted->password, accepted->proxy);
            // Has to follow SetAccount, because the request is built from the settings.
            StartExchange(true);
        }
        if (answered) {
            answered(accepted.has_value());
        }
    });
}

void ServiceSession::OnExchangeResult(ExchangeResult result)
{
    // Stopped first because StartExchange turns down a start while the worker still counts as
    // running, and the answers below may ask for one.
    StopExchange();
    m_lastExchangeTick = m_clock.TickCount();
    const auto askAgainOrClose = [this] {
        AskCredentials([this](bool ok) {
            if (!ok) {
                m_ui.CloseMainWindow();
            }
        });
    };
    const auto retryIfAsked = [this](bool retry) {
        if (retry) {
            StartExchange(true);
        }
    };
    switch (result.status) {
    case IServiceExchange::Status::NoLoginAnswer:
        m_ui.ShowMessage(StringId::ConnectionFailed, StringId::ConnectionErrorCaption, askAgainOrClose);
        return;
    case IServiceExchange::Status::LoginRefused:
        m_ui.ShowMessage(StringId::CredentialsInvalid, StringId::CredentialsErrorCaption, askAgainOrClose);
        return;
    case IServiceExchange::Status::NoServerList:
        // Below 3 the failure passes without a question. From there on each one asks, and the
        // count is held at 4: the next failure makes it 5, asks and returns it to 4.
        if (m_failures >= 3) {
            m_failures = 4;
            m_ui.AskListError(retryIfAsked);
        }
        return;
    case IServiceExchange::Status::KeyDownloadFailed:
        m_ui.AskCertificateRetry(retryIfAsked);
        return;
    case IServiceExchange::Status::Success:
        break;
    }
    m_updateAvailable =
        ::IsUpdateAvailable(m_settings.versionText, m_settings.buildNumber, result.newest.version, result.newest.build);
    // Read once, so a refusal is dated from the offer and not from the moment of the answer.
    const int64_t now = m_clock.Now();
    m_hooks.listArrived(result.serverList.value_or(QByteArray()));
    // After a refusal the offer comes back only when more than 172800 seconds have passed;
    // accepting leaves the stored time alone.
    if (m_settings.checkUpdates && now - m_settings.statsRemindTime > UpdateReminderPause && m_updateAvailable) {
        m_ui.OfferUpdate([this, now](bool accepted) {
            if (accepted) {
                m_hooks.openUpdateDownload();
            } else {
                m_settings.statsRemindTime = now;
            }
        });
    }
    // Only success gets here; the other statuses return earlier and leave the failures standing.
    m_failures = 0;
}

void ServiceSession::CheckForUpdate()
{
    if (m_updateCheck->IsRunning()) {
        m_updateCheck->Stop();
    }
    m_updateCheck->Start({ m_receiver, m_updateCheckListener }, accountRequest());
}

void ServiceSession::ShowUpdateResult(const NewestVersion& newest)
{
    m_updateAvailable =
        ::IsUpdateAvailable(m_settings.versionText, m_settings.buildNumber, newest.version, newest.build);
    if (!m_updateAvailable) {
        m_ui.ShowText(
            QStringLiteral("You are running the latest version."), QStringLiteral("Update is not available"), {});
        return;
    }
    // The user asked for this check, so the reminder pause is neither consulted nor started by a
    // refusal.
    m_ui.OfferUpdate([this](bool accepted) {
        if (accepted) {
            m_hooks.openUpdateDownload();
        }
    });
}

void ServiceSession::ShowUpdateFailure()
{
    m_ui.ShowText(QStringLiteral("The main server did not answer, so it is not known whether a newer version exists. "
                                 "Please try again later."),
                  QStringLiteral("Update check failed"),
                  {});
}

void ServiceSession::StopExchange()
{
    if (m_exchange && m_exchange->IsRunning()) {
        m_exchange->Stop();
    }
}

void ServiceSession::PauseExchange()
{
    // Noted before the stop, after which IsRunning could no longer tell.
    m_exchangePaused = m_exchange && m_exchange->IsRunning();
    StopExchange();
}

void ServiceSession::ResumeExchange()
{
    // Clears the flag as it reads it, so a second call starts nothing. Going straight to
    // startRequest keeps CommPause from refusing the restart.
    if (std::exchange(m_exchangePaused, false)) {
        startRequest();
    }
}
