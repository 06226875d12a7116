#pragma once

#include "CommParams.h"
#include "MessageTarget.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class IClock;

/** What the main window hears of a service exchange. */
class IServerCommListener
{
public:
    virtual ~IServerCommListener() = default;

    /** WindowMessage::CommBegins */
    virtual void OnCommBegins() = 0;
    /**
     * WindowMessage::CommEnded
     * @param serverList the deciphered list on success, else nothing
     * @param lParam the list's length on success; 1 when only the list was not received; else 0
     */
    virtual void OnCommEnded(std::optional<QByteArray> serverList, int lParam) = 0;
};

/**
 * One exchange with the service on a worker thread: login check, key download, OpenVPN
 * files, server list. Reports only by posting to the main window.
 */
class CServerComm final
{
public:
    enum class Status : uint8_t {
        Success = 0,
        NoLoginAnswer = 1,
        LoginRefused = 2,
        NoServerList = 3,
        KeyDownloadFailed = 5,
    };

    /** Steps of the exchange that belong to other parts of the program. */
    struct Steps {
        /** Turns the downloaded PuTTY key into the tunnel's key file; its outcome is not looked at. */
        std::function<void(const QString& ppkFile, const QString& keyFile)> convertKey;
        /** Refreshes the OpenVPN files; their outcome is not looked at. */
        std::function<void(const CommParams& request, const std::atomic<bool>& stop)> refreshOpenVpn;
    };

    static constexpr uint32_t KeyReuseMilliseconds = 12 * 60 * 60 * 1000;

    CServerComm(QString workingFolder, QByteArray envelopeKey, const IClock& clock, Steps steps);
    ~CServerComm();
    CServerComm(const CServerComm&) = delete;
    CServerComm& operator=(const CServerComm&) = delete;

    /** @return false while an exchange runs; otherwise starts one on its own copy of request */
    bool Start(MessageTarget<IServerCommListener> window, CommParams request);
    /** Asks a running exchange to stop, waits for it and marks it not running. */
    void Stop();

    Status GetStatus() const { return m_status.load(); }
    bool IsRunning() const { return m_running.load(); }
    /** The request of the last exchange, with the newest version the service reported. */
    CommParams Request() const;

private:
    void Run();
    bool DownloadCertificate(const QString& url, const CommParams& request);
    void finish(Status status, std::optional<QByteArray> serverList, int lParam);

    const QString m_workingFolder;
    const QByteArray m_envelopeKey;
    const IClock& m_clock;
    const Steps m_steps;

    MessageTarget<IServerCommListener> m_window;
    mutable std::mutex m_requestLock;
    CommParams m_request;
    std::atomic<Status> m_status { Status::Success };
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stop { false };
    std::optional<uint32_t> m_lastKeyDownload; // worker only
    std::jthread m_worker;
};
