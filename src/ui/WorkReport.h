#pragma once

#include <QObject>

class QAbstractItemModel;
class ServerList;

// For bench/gui: prints "list-loaded <milliseconds since the epoch> <servers>" when a list has been
// loaded into the server list's rows, and "ping-done <milliseconds since the epoch> <servers with a
// response time>" when a ping pass's results have been applied, so that the costs of a long list can
// be read. It listens to the list's rows, which the views rebuild on a loaded list and refresh on
// applied response times (those the window shows: the window must be on screen).
class WorkReport final : public QObject
{
public:
    WorkReport(const ServerList& servers, const QAbstractItemModel& rows);

private:
    void listLoaded();
    void responseTimesApplied();

    const ServerList& m_servers;
    const QAbstractItemModel& m_rows;
};
