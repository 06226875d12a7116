#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

/** One command of the client: "SvoCommand:" host ":" port; port 0 means no proxy. */
class ProxyCommand final
{
public:
    /** The longest command text the client sends, without its zero byte. */
    static constexpr qsizetype MaxTextBytes = 99;

    /** @return nothing for text that is not such a command, or names no usable proxy */
    static std::optional<ProxyCommand> Parse(QByteArrayView text);

    /** The command for host and port; empty when it would not fit in a message. */
    static QByteArray Text(const QString& host, const QString& port);

    const QString& Host() const { return m_host; }
    quint16 Port() const { return m_port; }
    bool IsOff() const { return m_port == 0; }

private:
    ProxyCommand(QString host, quint16 port);

    QString m_host;
    quint16 m_port = 0;
};
