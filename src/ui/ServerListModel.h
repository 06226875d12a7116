#pragma once

#include "control/ServerOrder.h"

#include <QAbstractTableModel>

#include <vector>

class ServerList;

/**
 * The server list's rows over the controller's records: Country (the flag alone; its name for
 * screen readers and as tool tip), IP Address (remoteIp), Response and Comments, all centred.
 * Rows are record indices in the order the user sorted them; the records are the list's own and
 * are only read.
 */
class ServerListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerListModel)

public:
    ServerListModel(const ServerList& servers, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /** One row per record, in the list's order. */
    void Rebuild();
    /** No rows: the records are about to be replaced. */
    void RemoveAll();
    /** The rows' texts changed, e.g. their response times. */
    void RefreshRows(int first, int last);
    /** A click on a column's header: flips its direction and sorts by it; selections follow their records. */
    void SortBy(int column);
    /** @return the record shown in a row, or -1 */
    int RecordAt(int row) const;

private:
    const ServerList& m_servers;
    ServerOrder m_order;
    std::vector<int> m_rows;
};
