/*
 * Prints a line to standard output when a server list has loaded and when rows change, each with
 * the time in milliseconds since 1970 and a count.
 */
#include "ui/WorkReport.h"

#include "service/ServerList.h"

#include <QAbstractItemModel>
#include <QDateTime>

#include <cstdio>

WorkReport::WorkReport(const ServerList& servers, const QAbstractItemModel& rows)
    : m_servers(servers)
    , m_rows(rows)
{
    connect(&rows, &QAbstractItemModel::modelReset, this, &WorkReport::listLoaded);
    connect(&rows, &QAbstractItemModel::dataChanged, this, &WorkReport::responseTimesApplied);
}

void WorkReport::listLoaded()
{
    // The rows are also reset, to none, just before a list replaces the old one.
    if (m_rows.rowCount() == 0) {
        return;
    }
    std::printf(
        "list-loaded %lld %d\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), m_servers.GetCount());
    // Output to a pipe is buffered in blocks, so without the flush a reader would get the line
    // late.
    std::fflush(stdout);
}

void WorkReport::responseTimesApplied()
{
    int measured = 0;
    for (int i = 0; i < m_servers.GetCount(); ++i) {
        // Zero counts as measured; only negative times are left out.
        if (m_servers.GetAt(i)->responseTime >= 0) {
            ++measured;
        }
    }
    std::printf("ping-done %lld %d\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), measured);
    std::fflush(stdout);
}
