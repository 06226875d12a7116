#include "proxy/LocalProxy.h"

#include "app/Base64.h"
#include "app/ControlCharacters.h"
#include "app/HostAddress.h"
#include "app/Log.h"
#include "platform/IProcesses.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <span>

namespace {

const QString FolderName = QStringLiteral("Privoxy");
const QString PortableName = QStringLiteral("svo_portable_privoxy");
const QString ConfigFileName = QStringLiteral("config.txt");
const QString ActionsFileName = QStringLiteral("default.action");
const QString PidFileName = QStringLiteral("privoxy.pid");
const QString StartFailureLine = QStringLiteral("CLocalProxy::Start privoxy did not start: ");
// Privoxy runs at the lowest priority, which a busy machine serves last: it may take seconds to listen.
constexpr int StartTimeoutMs = 10000;
constexpr int PollIntervalMs = 20;
constexpr int ReapTimeoutMs = 1000;
constexpr qsizetype ErrorTextLimit = 4096;

QFileInfo portableExecutable(const QString& programFolder)
{
    return QFileInfo(QDir(programFolder).filePath(FolderName + QLatin1Char('/') + PortableName));
}

QString findExecutable(const QString& programFolder)
{
    const QFileInfo portable = portableExecutable(programFolder);
    if (portable.isFile() && portable.isExecutable()) {
        return portable.absoluteFilePath();
    }
    const QString name = QStringLiteral("privoxy");
    QString system = QStandardPaths::findExecutable(name);
    if (system.isEmpty()) {
        // Often installed outside an ordinary user's search path.
        system = QStandardPaths::findExecutable(
            name, { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin") });
    }
    return system;
}

/**
 * Privoxy's page templates: beside a portable Privoxy, else the system Privoxy's. Without them a
 * request it cannot serve gets "Could not load template file" instead of the page saying why.
 * Empty when there are none, or when the path could not stand on a line of the configuration.
 */
QString findTemplates(const QString& executable)
{
    for (const QString& folder : { QFileInfo(executable).dir().filePath(QStringLiteral("templates")),
                                   QStringLiteral("/etc/privoxy/templates") }) {
        if (QFileInfo(folder).isDir() && !ContainsControlCharacters(folder)) {
            return QFileInfo(folder).absoluteFilePath();
        }
    }
    return {};
}

QByteArray actionsContent(const QString& user, const QString& password, bool allInterfaces)
{
    const QByteArray credentials = user.toUtf8() + ':' + password.toUtf8();
    const std::string token = Base64EncodeText(
        std::span(reinterpret_cast<const uint8_t*>(credentials.constData()), static_cast<size_t>(credentials.size())));
    QByteArrayList lines {
        "{{settings}}",
        "for-privoxy-version=3.0.11",
        "{ \\",
        "+change-x-forwarded-for{block} \\",
        "+hide-from-header{block} \\",
        "+add-header{Proxy-Authorization: Basic " + QByteArray::fromStdString(token) + "} \\",
    };
    if (allInterfaces) {
        // The network's other computers browse the web through it, and reach nothing else.
        lines << "+limit-connect{443} \\";
    }
    lines << "}"
          << "/";
    return lines.join("\r\n") + "\r\n";
}

// host:port as Privoxy reads a forwarding target: an IPv6 address in brackets.
QByteArray authority(const QString& host, uint16_t port)
{
    const QByteArray name = IsIPv6Address(host) ? '[' + host.toLatin1() + ']' : host.toLatin1();
    return name + ':' + QByteArray::number(port);
}

QByteArray
configContent(const QString& host, uint16_t port, bool allInterfaces, uint16_t listenPort, const QString& templates)
{
    const QByteArray listenHost = allInterfaces ? QByteArray() : QString::fromUtf16(ILocalProxy::ListenHost).toLatin1();
    QByteArrayList lines {
        "confdir .",
        "logdir .",
    };
    if (!templates.isEmpty()) {
        lines << "templdir " + templates.toUtf8();
    }
    lines << QByteArrayList {
        "actionsfile default.action   # Main actions config",
        // With toggle 0 Privoxy applies no action, so the credentials would never reach the parent.
        "toggle  1",
        "keep-alive-timeout 25",
        "default-server-timeout 15",
        "",
        "# proxy's Ip",
        "",
        "forward\t/\t" + authority(host, port),
        // Privoxy takes the last forward line that matches, so the exceptions come after the parent.
        // Only local and private addresses go straight out: a public one in 172/8 or 192/8 is the tunnel's.
        "         forward         172.1[6-9].*.*/     .",
        "         forward         172.2[0-9].*.*/     .",
        "         forward         172.3[01].*.*/     .",
        "         forward         10.*.*.*/        .",
    };
    // Open to the network, this computer's own services are not theirs to reach: loopback
    // addresses then go to the parent like any other.
    if (!allInterfaces) {
        lines << "         forward         127.*.*.*/       .";
    }
    lines << "         forward         192.168.*.*/       .";
    if (!allInterfaces) {
        lines << "         forward           localhost/     .";
    }
    lines << " forwarded-connect-retries  1"
          << "activity-animation   0"
          << " log-messages   0"
          << "listen-address " + listenHost + ':' + QByteArray::number(listenPort);
    if (allInterfaces) {
        // Only this computer and the local network may use it: it adds the account's credentials.
        for (const char* network :
             { "127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "[::1]", "[fc00::]/7", "[fe80::]/10" }) {
            lines << "permit-access " + QByteArray(network);
        }
    }
    return lines.join("\r\n");
}

QByteArray lastLine(const QByteArray& text)
{
    const QByteArrayList lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.last().trimmed();
}

/** "port 8318 is held by /usr/bin/python3 (process 4242) of user bob", or as much of it as is known. */
QString holderText(const PortHolder& holder, uint16_t port)
{
    const QString user = holder.user.isEmpty() ? QStringLiteral("user id %1").arg(holder.uid)
                                               : QStringLiteral("user ") + EscapeControlCharacters(holder.user);
    if (holder.pid == 0) {
        return QStringLiteral("port %1 is held by a program of %2").arg(QString::number(port), user);
    }
    return QStringLiteral("port %1 is held by %2 (process %3) of %4")
        .arg(QString::number(port), EscapeControlCharacters(holder.program), QString::number(holder.pid), user);
}

} // namespace

LocalProxy::LocalProxy(IProcesses& processes,
                       QString programFolder,
                       QString workingFolder,
                       FileErrorHandler showFileError,
                       uint16_t listenPort,
                       View view)
    : m_processes(processes)
    , m_privoxyFolder(QDir(workingFolder).filePath(FolderName))
    , m_executable(findExecutable(programFolder))
    // Only the system's Privoxy is under the system's confinement.
    , m_privateView(view == View::PrivateWhereItWorks
                    && m_executable != portableExecutable(programFolder).absoluteFilePath())
    , m_templates(findTemplates(m_executable))
    , m_showFileError(std::move(showFileError))
    , m_listenPort(listenPort)
{
    m_listenCheck.setInterval(PollIntervalMs);
    QObject::connect(&m_listenCheck, &QTimer::timeout, &m_events, [this] { checkListening(); });
}

LocalProxy::~LocalProxy()
{
    Stop();
}

bool LocalProxy::Start(const QString& host,
                       uint16_t port,
                       const QString& user,
                       const QString& password,
                       bool allInterfaces,
                       ListeningHandler listening)
{
    m_failure = QStringLiteral("the account or the server is not usable; the log tells why");
    if (user.toUtf8().size() + 1 + password.toUtf8().size() > MaxCredentialsLength) {
        LogError(QStringLiteral("CLocalProxy::Start user name and password are too long"));
        return false;
    }
    // Both files are read line by line: nothing written into them may start a line of its own.
    if (!IsHostNameOrAddress(host)) {
        LogError(QStringLiteral("CLocalProxy::Start the parent proxy's address is not a host name or an IP address: ")
                 + EscapeControlCharacters(host));
        return false;
    }
    if (ContainsControlCharacters(user) || ContainsControlCharacters(password)) {
        LogError(QStringLiteral("CLocalProxy::Start the user name or password holds control characters"));
        return false;
    }
    WriteConfig(host, port, user, password, allInterfaces);
    m_failure.clear();
    if (IsRunning()) {
        m_waiting.push_back(std::move(listening));
        QTimer::singleShot(0, &m_events, [this] {
            if (IsRunning()) {
                tell(true);
            }
        });
        return true;
    }
    if (m_listenCheck.isActive()) {
        m_waiting.push_back(std::move(listening));
        return true;
    }
    // One that has ended meanwhile is replaced, so the browsers are never left on a dead port.
    if (m_process) {
        forget();
    }
    KillProxyProcesses();
    if (!launch()) {
        return false;
    }
    m_waiting.push_back(std::move(listening));
    return true;
}

void LocalProxy::WriteConfig(const QString& host,
                             uint16_t port,
                             const QString& user,
                             const QString& password,
                             bool allInterfaces)
{
    QDir().mkpath(m_privoxyFolder);
    const QString caption = QStringLiteral("File error");
    QString error;
    if (!writeFile(ActionsFileName, actionsContent(user, password, allInterfaces), error) && m_showFileError) {
        m_showFileError(QStringLiteral("Error writing privoxy default.action file: ") + error + QLatin1Char('\n'),
                        caption);
    }
    if (!writeFile(ConfigFileName, configContent(host, port, allInterfaces, m_listenPort, m_templates), error)
        && m_showFileError) {
        m_showFileError(QStringLiteral("Error writing privoxy config file: ") + error + QLatin1Char('\n'), caption);
    }
}

bool LocalProxy::Stop()
{
    m_waiting.clear();
    m_listenCheck.stop();
    if (!m_process) {
        return false;
    }
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(0) && !end()) {
        return false;
    }
    forget();
    return true;
}

PrivoxyCommand LocalProxy::Command() const
{
    return PrivoxyCommand(m_privateView ? PrivoxyCommand::FindWrapper(m_executable) : QString(),
                          m_executable,
                          m_privoxyFolder,
                          m_templates);
}

bool LocalProxy::KillProxyProcesses()
{
    const std::optional<std::vector<ProcessInfo>> processes = m_processes.List();
    if (!processes) {
        return false;
    }
    const QString executable = QFileInfo(m_executable).canonicalFilePath();
    const QString folder = QFileInfo(m_privoxyFolder).canonicalFilePath();
    if (executable.isEmpty() || folder.isEmpty()) {
        return true;
    }
    // One started in the private view works in the folder as the view shows it.
    const QString viewed = PrivoxyCommand::InView(folder);
    for (const ProcessInfo& process : *processes) {
        // Both must match: the system's own Privoxy runs the same executable elsewhere.
        if (process.executable == executable && (process.workingFolder == folder || process.workingFolder == viewed)) {
            m_processes.Terminate(process.pid);
        }
    }
    return true;
}

bool LocalProxy::IsRunning() const
{
    // Without an event loop QProcess learns of the child's end only when asked. bwrap outlives a
    // killed Privoxy by a moment, so there Privoxy itself must still hold the port.
    return m_process && m_listening && m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(0)
           && (!m_wrapped || m_processes.ListensOn(m_privoxyPid, m_listenPort));
}

bool LocalProxy::launch()
{
    if (m_executable.isEmpty()) {
        m_failure = QStringLiteral("Privoxy is not installed");
        LogError(StartFailureLine + QStringLiteral("no privoxy executable found"));
        return false;
    }
    const PrivoxyCommand command = Command();
    auto process = std::make_unique<QProcess>();
    process->setProgram(command.Program());
    process->setArguments(command.Arguments({ QStringLiteral("--no-daemon"), ConfigFileName }));
    process->setWorkingDirectory(m_privoxyFolder);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    QProcess* raw = process.get();
    QObject::connect(
        raw, &QProcess::readyReadStandardError, raw, [this, raw] { keepErrorText(raw->readAllStandardError()); });
    m_processes.TieToThisProcess(*process, true);
    m_errorText.clear();
    process->start();
    if (!process->waitForStarted()) {
        m_failure = EscapeControlCharacters(process->errorString());
        LogError(StartFailureLine + m_failure);
        return false;
    }
    // Privoxy takes a moment to listen, seconds on a busy machine: it is watched from the event
    // loop rather than waited for, so that the window goes on answering meanwhile.
    m_process = std::move(process);
    m_wrapped = command.Wrapped();
    m_listening = false;
    m_startDeadline = QDeadlineTimer(StartTimeoutMs);
    m_listenCheck.start();
    return true;
}

int64_t LocalProxy::privoxyPid() const
{
    if (!m_wrapped) {
        return m_process->processId();
    }
    if (m_privoxyPid != 0) {
        return m_privoxyPid;
    }
    const std::vector<int64_t> children = m_processes.Children(m_process->processId());
    return children.empty() ? 0 : children.front();
}

bool LocalProxy::end()
{
    // Privoxy itself first, so that it ends as it would alone; bwrap then follows it out.
    if (m_wrapped) {
        const int64_t privoxy = privoxyPid();
        if (privoxy != 0 && m_processes.Terminate(privoxy) && m_process->waitForFinished(ReapTimeoutMs)) {
            return true;
        }
    }
    return m_process->waitForFinished(0) || m_processes.Terminate(m_process->processId());
}

void LocalProxy::checkListening()
{
    const int64_t pid = privoxyPid();
    if (pid != 0 && m_processes.ListensOn(pid, m_listenPort)) {
        m_listenCheck.stop();
        m_listening = true;
        m_privoxyPid = pid;
        QFile pidFile(QDir(m_privoxyFolder).filePath(PidFileName));
        if (pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            pidFile.write(QByteArray::number(pid));
        }
        tell(true);
        return;
    }
    const bool ended = m_process->state() == QProcess::NotRunning || m_process->waitForFinished(0);
    if (ended || m_startDeadline.hasExpired()) {
        failStart(ended);
    }
}

void LocalProxy::failStart(bool ended)
{
    m_listenCheck.stop();
    if (!ended) {
        end();
        m_process->waitForFinished(ReapTimeoutMs);
    }
    keepErrorText(m_process->readAllStandardError());
    QString reason = QString::fromLocal8Bit(lastLine(m_errorText));
    if (reason.isEmpty()) {
        reason = ended ? QStringLiteral("it ended with exit code %1").arg(m_process->exitCode())
                       : QStringLiteral("nothing listened on port %1 in time").arg(m_listenPort);
    }
    LogError(StartFailureLine + EscapeControlCharacters(reason));
    m_process.reset();
    // Most often the port is taken: the user learns by whom, as far as this user may see.
    const std::optional<PortHolder> holder = m_processes.ListenerOn(m_listenPort);
    m_failure = holder ? holderText(*holder, m_listenPort) : EscapeControlCharacters(reason);
    tell(false);
}

void LocalProxy::tell(bool listening)
{
    // A handler may start the proxy again, which adds to the list anew.
    for (const ListeningHandler& handler : std::exchange(m_waiting, {})) {
        if (handler) {
            handler(listening);
        }
    }
}

void LocalProxy::forget()
{
    m_listenCheck.stop();
    m_listening = false;
    m_privoxyPid = 0;
    m_process->waitForFinished(ReapTimeoutMs);
    m_process.reset();
    QFile::remove(QDir(m_privoxyFolder).filePath(PidFileName));
}

bool LocalProxy::writeFile(const QString& name, const QByteArray& content, QString& error) const
{
    const QString path = QDir(m_privoxyFolder).filePath(name);
    const QDateTime previous = QFileInfo(path).lastModified();
    // Written aside and renamed into place: a running Privoxy, which rereads changed files, never
    // sees half a file. Owner-only before the first byte, as default.action holds credentials.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(content) != content.size() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    // Privoxy notices a change by the modification time in whole seconds only.
    const QDateTime now = QDateTime::currentDateTime();
    if (previous.isValid() && now.toSecsSinceEpoch() <= previous.toSecsSinceEpoch()) {
        file.setFileTime(previous.addSecs(1), QFileDevice::FileModificationTime);
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void LocalProxy::keepErrorText(const QByteArray& text)
{
    m_errorText += text;
    if (m_errorText.size() > ErrorTextLimit) {
        m_errorText.remove(0, m_errorText.size() - ErrorTextLimit);
    }
}
