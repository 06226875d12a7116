#include "proxy/FirefoxCommandClient.h"

#include "app/Log.h"
#include "proxy/FirefoxChannelSecret.h"

#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

FirefoxCommandClient::FirefoxCommandClient(std::function<bool()> firefoxRunning, quint16 port)
    : m_firefoxRunning(std::move(firefoxRunning))
    , m_port(port)
{
}

bool FirefoxCommandClient::SendCommandToExt(const QByteArray& command)
{
    return send(command, false);
}

bool FirefoxCommandClient::SendCommandToAnnouncedHost(const QByteArray& command)
{
    return send(command, true);
}

bool FirefoxCommandClient::send(const QByteArray& command, bool hostKnownRunning)
{
    // The host reads up to the first zero byte into a buffer of this size; anything else would be cut or merged.
    if (command.size() + 1 > CommandLimit || command.contains('\0')) {
        LogError(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() command refused, too long or with a "
                                "zero byte, length:%1")
                     .arg(command.size()));
        return false;
    }
    if (!hostKnownRunning && !m_firefoxRunning()) {
        LogInfo(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() ff is not running"));
        return false;
    }
    LogInfo(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() ff running"));
    QString secretError;
    const std::optional<QByteArray> secret =
        FirefoxChannelSecret::LoadOrCreate(FirefoxChannelSecret::Path(), secretError);
    if (!secret) {
        LogError(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() ") + secretError);
        return false;
    }

    // Blocking, but only on loopback and briefly: the host accepts at once or is not there (refused at once).
    // The bool result stays true to what happened, and one command is out before the next one starts.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    if (!socket.waitForConnected(TimeLimitMs)) {
        LogErrorCode(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() socket connect failed"),
                     static_cast<int>(socket.error()));
        socket.abort();
        return false;
    }
    const QString commandText = QString::fromLocal8Bit(command);
    LogInfo(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() sending command") + commandText);
    QByteArray wire = *secret;
    wire += '\n';
    wire += command;
    wire += '\0';
    socket.write(wire);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(TimeLimitMs)) {
            LogErrorCode(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() socket send data failed")
                             + commandText,
                         static_cast<int>(socket.error()));
            socket.abort();
            return false;
        }
    }
    socket.disconnectFromHost();
    return true;
}
