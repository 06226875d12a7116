#pragma once

#include "proxy/ILocalProxy.h"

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

    LocalProxy(IProcesses& processes,
               QString programFolder,
               QString workingFolder,
               FileErrorHandler showFileError,
               uint16_t listenPort = DefaultListenPort);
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

private:
    bool launch();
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
};
