#pragma once

#include <QHostAddress>
#include <QTcpServer>

/** A port on 127.0.0.1 that nothing listens on now, for a server of the test's own. */
inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
