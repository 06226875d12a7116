/*
 * Decides whether this process should go on starting, using a lock file and a local socket in one
 * folder. IsFirst tries the lock: the process that gets it listens on the socket, and one that
 * does not connects there and sends a short message, which the first emits as ActivationRequested.
 * The object must live as long as the program runs, since its end releases the lock and closes the
 * socket.
 */
#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// Applies to connecting and again to writing, so a later start can wait about 1000 ms in all.
constexpr int AnswerTimeoutMs = 500;
const QByteArray ComeForward = "come forward\n";

QString defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        return runtime;
    }
    // Never a shared folder such as /tmp, where another user could hold our names first.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                        + QStringLiteral("/sarvelo-vezedevu/runtime");
    QDir().mkpath(own);
    QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return own;
}

} // namespace

// The lock's path is built from m_folder, which must therefore stay declared before m_lock.
SingleInstance::SingleInstance(QString folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
    , m_lock(QDir(m_folder).filePath(QString::fromUtf16(Name) + QStringLiteral(".lock")))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::IsFirst()
{
    const QString socket = QDir(m_folder).filePath(QString::fromUtf16(Name));
    // A lock whose holder has died is stale and taken over.
    if (!m_lock.tryLock(0)) {
        if (askFirstToComeForward()) {
            return false;
        }
        // The lock's holder does not answer: start all the same, as if first.
        return true;
    }
    // A first instance that crashed can leave its socket file behind, and listening would then
    // fail on Unix. Removing it has to wait until the lock is held.
    QLocalServer::removeServer(socket);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                if (peer->readAll().startsWith(ComeForward.trimmed())) {
                    Q_EMIT ActivationRequested();
                }
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    m_server->listen(socket);
    return true;
}

bool SingleInstance::askFirstToComeForward() const
{
    QLocalSocket first;
    first.connectToServer(QDir(m_folder).filePath(QString::fromUtf16(Name)));
    if (!first.waitForConnected(AnswerTimeoutMs)) {
        return false;
    }
    first.write(ComeForward);
    // The first sends no reply, so true means only that the message was written.
    return first.waitForBytesWritten(AnswerTimeoutMs);
}
