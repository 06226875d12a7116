/*
 * Finds who listens on a TCP port by reading the kernel's socket tables. OnPort runs Add over the
 * IPv4 and the IPv6 table into one map, and HeldByThisUser compares the owners in it with the
 * effective user id.
 */
#include "platform/linux/TcpListeners.h"

#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <unistd.h>

void TcpListeners::Add(const QByteArray& table, uint16_t port, Owners& owners)
{
    QFile file(QString::fromLatin1(table));
    // A table that cannot be opened adds nothing, and owners keeps what it had.
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    constexpr int LocalAddress = 1;
    constexpr int State = 3;
    constexpr int Uid = 7;
    constexpr int Inode = 9;
    // Files in /proc report no size, and QFile's line reading stops after its first buffer.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // after the column titles
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // State 0A is a listening socket. The size test comes first because the text after the
        // last newline splits into a single empty field.
        if (fields.size() <= Inode || fields[State] != "0A") {
            continue;
        }
        const QByteArray& local = fields[LocalAddress];
        bool ok = false;
        // The port is the hexadecimal part after the last colon: "0100007F:1F90" is port 8080. A
        // failed conversion yields 0, so ok keeps it from matching port 0.
        if (local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16) == port && ok) {
            owners.emplace(fields[Inode], fields[Uid].toUInt());
        }
    }
}

TcpListeners::Owners TcpListeners::OnPort(uint16_t port)
{
    Owners owners;
    Add("/proc/self/net/tcp", port, owners);
    Add("/proc/self/net/tcp6", port, owners);
    return owners;
}

bool TcpListeners::HeldByThisUser(uint16_t port)
{
    const Owners owners = OnPort(port);
    // all_of is true for an empty range, so a port without listeners is ruled out first.
    return !owners.empty()
           && std::all_of(owners.begin(), owners.end(), [](const auto& owner) { return owner.second == geteuid(); });
}
