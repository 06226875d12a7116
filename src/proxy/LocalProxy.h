#pragma once

#include "proxy/ILocalProxy.h"
#include "proxy/PrivoxyCommand.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IProcesses;
class QProcess;

/**
 * The local HTTP proxy that the browsers are pointed at: Privoxy as a child process, sending
 * everything but local addresses to the account's parent proxy with the account's credentials.
 */
class LocalProxy final : public ILocalProxy
{
public:
    /** The longest "user:password" in UTF-8 bytes. */
    static constexpr int MaxCredentialsLength = 255;

    using FileErrorHandler = std::function<void(const QString& text, const QString& caption)>;

    /** How the system's Privoxy is started (see PrivoxyCommand); the program's own always directly. */
    enum class View { PrivateWhereItWorks, Direct };

    LocalProxy(IProcesses& processes,
               QString programFolder,
               QString workingFolder,
               FileErrorHandler showFileError,
               uint16_t listenPort = DefaultListenPort,
               View view = View::PrivateWhereItWorks);
    ~LocalProxy() override;
    LocalProxy(const LocalProxy&) = delete;
    LocalProxy& operator=(const LocalProxy&) = delete;

    /**
     * Writes the configuration and, unless our Privoxy runs or is starting (it then follows the
     * new files), starts it; listening follows once it listens, has ended or took too long.
     */
    bool Start(const QString& host,
               uint16_t port,
               const QString& user,
               const QString& password,
               bool allInterfaces,
               ListeningHandler listening) override;

    /** Writes config.txt and default.action anew; failures go to the file error handler. */
    void
    WriteConfig(const QString& host, uint16_t port, const QString& user, const QString& password, bool allInterfaces);

    /** @return false when none of ours was known or it could not be ended */
    bool Stop() override;
    QString Failure() const override { return m_failure; }

    /**
     * Ends every Privoxy of this program (our executable running in our Privoxy folder), such
     * as one left behind by a crash; any other Privoxy is left alone.
     * @return false only when the process list cannot be read
     */
    bool KillProxyProcesses();

    bool IsRunning() const override;
    uint16_t ListenPort() const override { return m_listenPort; }
    QString PrivoxyFolder() const { return m_privoxyFolder; }
    /** The Privoxy to run; empty when none was found. */
    QString Executable() const { return m_executable; }
    /** How Privoxy is started; asks once per executable whether the private view works. */
    PrivoxyCommand Command() const;

private:
    bool launch();
    /** Privoxy's own process, once known: in the private view, the child of the one started. */
    int64_t privoxyPid() const;
    /** Ends Privoxy and what started it. @return false when they could not be ended */
    bool end();
    void checkListening();
    void failStart(bool ended);
    void tell(bool listening);
    /** Lets go of our process, which has ended, and of its pid file. */
    void forget();
    bool writeFile(const QString& name, const QByteArray& content, QString& error) const;
    void keepErrorText(const QByteArray& text);

    IProcesses& m_processes;
    const QString m_privoxyFolder;
    const QString m_executable;
    const bool m_privateView;
    const QString m_templates;
    const FileErrorHandler m_showFileError;
    const uint16_t m_listenPort;
    // Declared before the process, whose end may still deliver error output.
    QByteArray m_errorText;
    QString m_failure;
    std::vector<ListeningHandler> m_waiting;
    // Receives the queued answers and the checks while Privoxy starts; what it holds goes with it.
    QObject m_events;
    QTimer m_listenCheck;
    QDeadlineTimer m_startDeadline;
    bool m_listening = false;
    std::unique_ptr<QProcess> m_process;
    bool m_wrapped = false;
    int64_t m_privoxyPid = 0; // once it listens
};
