/*
 * Builds the command line that starts Privoxy, directly or inside a bwrap view of the file system.
 * FindWrapper tries bwrap out with the list from viewArguments, and Arguments builds the real
 * command on that same list, so a change there affects the trial and the real start alike. With an
 * empty m_wrapper the arguments pass through unchanged.
 */
#include "proxy/PrivoxyCommand.h"

#include "app/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int ProbeTimeoutMs = 30000;

QString viewRoot()
{
    return QString::fromUtf16(PrivoxyCommand::ViewRoot);
}

/** Whether the executable starts and ends well in the view; the log says why not. */
bool viewWorks(const QString& wrapper, const QStringList& arguments)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start(wrapper, arguments);
    if (probe.waitForFinished(ProbeTimeoutMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
        return true;
    }
    // Reached after a timeout, a failed start or a bad exit. The second wait lets a killed process
    // end before its output is read.
    probe.kill();
    probe.waitForFinished();
    // Splitting empty output still gives one empty part, so last() has something to return and
    // errorString() is logged instead.
    const QString output = QString::fromLocal8Bit(probe.readAll().trimmed().split('\n').last());
    LogError(QStringLiteral("bubblewrap cannot run Privoxy here, so it starts directly: ")
             + (output.isEmpty() ? probe.errorString() : output));
    return false;
}

} // namespace

PrivoxyCommand::PrivoxyCommand(QString wrapper, QString executable, QString folder, QString templates)
    : m_wrapper(std::move(wrapper))
    , m_executable(std::move(executable))
    , m_folder(std::move(folder))
    , m_templates(std::move(templates))
{
}

QString PrivoxyCommand::FindWrapper(const QString& executable)
{
    // The lock is held during the trial, so a second caller waits for the answer instead of
    // starting its own. An empty answer is kept too: bwrap installed later is noticed only by a
    // new process.
    static QMutex mutex;
    static QHash<QString, QString> found;
    const QMutexLocker lock(&mutex);
    const auto known = found.constFind(executable);
    if (known != found.constEnd()) {
        return *known;
    }
    QString wrapper = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    if (!wrapper.isEmpty()
        && (!QFileInfo(viewRoot()).isDir()
            || !viewWorks(wrapper,
                          viewArguments({}) << QStringLiteral("--") << executable << QStringLiteral("--version")))) {
        wrapper.clear();
    }
    found.insert(executable, wrapper);
    return wrapper;
}

QStringList PrivoxyCommand::Arguments(const QStringList& privoxyArguments) const
{
    if (!Wrapped()) {
        return privoxyArguments;
    }
    // bwrap mounts in the order given, so our folder must come after the tmpfs on ViewRoot, which
    // would otherwise cover it.
    return viewArguments(m_templates) << QStringLiteral("--ro-bind") << m_folder << FolderAsSeen()
                                      << QStringLiteral("--chdir") << FolderAsSeen() << QStringLiteral("--")
                                      << m_executable << privoxyArguments;
}

QString PrivoxyCommand::InView(const QString& folder)
{
    // Under the whole path, so that two of our folders never meet in one place.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist, hence the fallback. Both
    // forms begin with a slash: /srv/px appears as /etc/privoxy/srv/px.
    return viewRoot() + (canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical);
}

QStringList PrivoxyCommand::viewArguments(const QString& templates)
{
    // Only what a program needs to run and to resolve names; the user's files stay out of sight.
    QStringList arguments { QStringLiteral("--die-with-parent"), QStringLiteral("--dev"), QStringLiteral("/dev") };
    for (const char* name : { "usr", "etc", "run", "bin", "sbin", "lib", "lib32", "lib64", "libx32" }) {
        const QFileInfo entry(QLatin1Char('/') + QLatin1String(name));
        // Links are tested first because isDir() follows them: where /bin links to /usr/bin, the
        // view gets the same link. Names the system lacks are skipped.
        if (entry.isSymLink()) {
            arguments << QStringLiteral("--symlink") << entry.symLinkTarget() << entry.filePath();
        } else if (entry.isDir()) {
            arguments << QStringLiteral("--ro-bind") << entry.filePath() << entry.filePath();
        }
    }
    // Has to follow the bind of /etc, which would otherwise cover it.
    arguments << QStringLiteral("--tmpfs") << viewRoot();
    // The system's page templates, which the empty /etc/privoxy would hide.
    if (!templates.isEmpty()) {
        arguments << QStringLiteral("--ro-bind") << templates << templates;
    }
    return arguments;
}
