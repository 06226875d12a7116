#pragma once

#include "service/IServiceExchange.h"
#include "service/RequestWorker.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class IClock;

/**
 * One exchange with the service on a worker thread: login check, key download, OpenVPN
 * files, server list. Reports only by posting to the main window.
 */
class ServiceExchange final : public IServiceExchange
{
public:
    /** Steps of the exchange that belong to other parts of the program. */
    struct Steps {
        /** Turns the downloaded PuTTY key into the tunnel's key file; its outcome is not looked at. */
        std::function<void(const QString& ppkFile, const QString& keyFile)> convertKey;
        /** Refreshes the OpenVPN files; their outcome is not looked at. */
        std::function<void(const ServiceRequest& request, const std::atomic<bool>& stop)> refreshOpenVpn;
    };

    static constexpr uint32_t KeyReuseMilliseconds = 12 * 60 * 60 * 1000;

    ServiceExchange(QString workingFolder, QByteArray envelopeKey, const IClock& clock, Steps steps);
    ~ServiceExchange() override;
    ServiceExchange(const ServiceExchange&) = delete;
    ServiceExchange& operator=(const ServiceExchange&) = delete;

    bool Start(MessageTarget<IServiceExchangeListener> window, ServiceRequest request) override;
    void Stop() override;
    bool IsRunning() const override { return m_worker.IsRunning(); }

private:
    void Run(const ServiceRequest& request);
    bool DownloadCertificate(const QString& url, const ServiceRequest& request);
    void finish(Status status, NewestVersion newest = {}, std::optional<QByteArray> serverList = std::nullopt);

    const QString m_workingFolder;
    const QByteArray m_envelopeKey;
    const IClock& m_clock;
    const Steps m_steps;

    std::optional<uint32_t> m_lastKeyDownload; // worker only
    RequestWorker<IServiceExchangeListener> m_worker { [this](const ServiceRequest& request) { Run(request); } };
};
