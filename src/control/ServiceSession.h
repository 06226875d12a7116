#pragma once

#include "control/ServiceSite.h"
#include "service/IServiceExchange.h"
#include "service/IUpdateCheck.h"
#include "service/ServiceBaseUrls.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class IBrowserProxy;
class IClock;
class IUserInterface;
class SettingsManager;

/**
 * The session with the service: the account exchange every so often and whenever asked, the
 * login form when the account is missing or refused, the failures in a row, and the update check.
 */
class ServiceSession final
{
public:
    /** What the session hands on. */
    struct Hooks {
        std::function<void(const QByteArray& serverList)> listArrived; // an exchange succeeded
        std::function<void()> openUpdateDownload; // the user accepted an offered update
    };

    static constexpr uint32_t CommPause = 40000; // milliseconds between unrequested exchanges
    static constexpr int64_t UpdateReminderPause = 48 * 60 * 60; // seconds

    /** @param browsers where the first login form finds the system's proxy; may be null */
    ServiceSession(SettingsManager& settings,
                   IUserInterface& ui,
                   const IClock& clock,
                   const ServiceSite& site,
                   std::unique_ptr<IServiceExchange> exchange,
                   std::unique_ptr<IUpdateCheck> updateCheck,
                   IBrowserProxy* browsers,
                   Hooks hooks);
    ~ServiceSession();
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    /** The workers post their results to these from now on. */
    void SetListeners(QObject* receiver, IServiceExchangeListener* exchange, IUpdateCheckListener* updateCheck);

    /**
     * Starts an exchange, unless one runs or, when not asked for, the last ended less than
     * CommPause ago. Asked for without a stored account, the login form comes first.
     */
    void StartExchange(bool asked);
    /** The exchange's result, after the window has counted it. */
    void OnExchangeResult(ExchangeResult result);
    /** The login form again; after OK a new exchange starts. @param answered whether the user said OK */
    void AskCredentials(std::function<void(bool)> answered);
    int Failures() const { return m_failures; }
    void SetFailures(int failures) { m_failures = failures; }

    void CheckForUpdate();
    /** The manual check's answer arrived. */
    void ShowUpdateResult(const NewestVersion& newest);
    /** The update check the user asked for got no answer. */
    void ShowUpdateFailure();
    bool IsUpdateAvailable() const { return m_updateAvailable; }

    /** Ends a running exchange; with the update check too when the program goes. */
    void StopExchange();
    /** Stops a running exchange while the exit question is open; ResumeExchange starts it again. */
    void PauseExchange();
    void ResumeExchange();

private:
    ServiceRequest accountRequest() const;
    void startRequest();
    void askFirstCredentials();

    SettingsManager& m_settings;
    IUserInterface& m_ui;
    const IClock& m_clock;
    const ServiceSite& m_site;
    const std::unique_ptr<IServiceExchange> m_exchange;
    const std::unique_ptr<IUpdateCheck> m_updateCheck;
    IBrowserProxy* const m_browsers;
    const Hooks m_hooks;
    ServiceBaseUrls m_baseUrls;
    QObject* m_receiver = nullptr;
    IServiceExchangeListener* m_exchangeListener = nullptr;
    IUpdateCheckListener* m_updateCheckListener = nullptr;
    bool m_updateAvailable = false;
    bool m_exchangePaused = false;
    int m_failures = 0;
    uint32_t m_lastExchangeTick = 0;
};
