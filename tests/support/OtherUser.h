#pragma once

#include <QProcess>
#include <QString>

/**
 * A second user of this machine, for tests of what another user can do to us: a system user
 * made on first use (root only) and kept, as the sandbox keeps its puser. Tests that start at
 * once take turns: useradd refuses to run twice at the same time.
 * @return its name, or nothing when it could not be made
 */
inline QString OtherUser()
{
    const QString name = QStringLiteral("svo-other");
    const int made = QProcess::execute(
        QStringLiteral("flock"),
        { QStringLiteral("/run/svo-other-user.lock"),
          QStringLiteral("sh"),
          QStringLiteral("-c"),
          QStringLiteral("id %1 >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin %1")
              .arg(name) });
    return made == 0 ? name : QString();
}

/** The arguments that run a program as that user, with no groups of ours: setpriv's. */
inline QStringList AsUser(const QString& user, const QStringList& command)
{
    return QStringList {
        QStringLiteral("--reuid"), user, QStringLiteral("--regid"), user, QStringLiteral("--clear-groups")
    } + command;
}
