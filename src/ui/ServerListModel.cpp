/*
 * Presents the server records to a table view through a vector of record indices, one for each
 * row, so sorting rearranges integers and never touches the records. A cell is read by going from
 * its row through RecordAt to the record. Because rows name records by position, they have to be
 * cleared before the records are replaced and rebuilt afterwards; the view does both on the
 * controller's hints.
 */
#include "ui/ServerListModel.h"

#include "control/DisplayTexts.h"
#include "service/ServerList.h"
#include "ui/FlagPictures.h"

#include <algorithm>

ServerListModel::ServerListModel(const ServerList& servers, QObject* parent)
    : QAbstractTableModel(parent)
    , m_servers(servers)
{
}

int ServerListModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ServerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ServerOrder::ColumnCount;
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    // RecordAt turns a row out of range into -1 before the lookup, and a null record gives an
    // empty value instead of being read.
    const ServerInfo* server = m_servers.GetAt(RecordAt(index.row()));
    if (!server || index.parent().isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ServerOrder::IpAddress:
            return server->remoteIp;
        case ServerOrder::Response:
            return DisplayTexts::ResponseTime(server->responseTime);
        case ServerOrder::Comments:
            return server->comment;
        default:
            return {};
        }
    case Qt::DecorationRole:
        // A value holding a QPixmap is what makes ServerListDelegate paint the picture alone and
        // centred; the empty value of the other columns sends them to the default text painting.
        return index.column() == ServerOrder::Country ? QVariant(FlagPictures::ForCountry(server->country))
                                                      : QVariant();
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        // The flag in words, for a screen reader and for the mouse; the other cells speak their text.
        return index.column() == ServerOrder::Country ? QVariant(ServerList::CountryName(server->country)) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    default:
        return {};
    }
}

QVariant ServerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case ServerOrder::Country:
        return QStringLiteral("Country");
    case ServerOrder::IpAddress:
        return QStringLiteral("IP Address");
    case ServerOrder::Response:
        return QStringLiteral("Response");
    case ServerOrder::Comments:
        return QStringLiteral("Comments");
    default:
        return {};
    }
}

void ServerListModel::Rebuild()
{
    beginResetModel();
    m_rows = ServerOrder::ListOrder(m_servers);
    endResetModel();
}

void ServerListModel::RemoveAll()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void ServerListModel::RefreshRows(int first, int last)
{
    // The range is clamped to the rows there are: with 10 rows, -2 to 15 becomes 0 to 9. Without
    // rows last becomes -1 and nothing is sent.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (first <= last) {
        emit dataChanged(index(first, 0), index(last, ServerOrder::ColumnCount - 1), { Qt::DisplayRole });
    }
}

void ServerListModel::SortBy(int column)
{
    // The rows name records by index: a list emptied without ListAboutToLoad has none of them.
    if (column < 0 || column >= ServerOrder::ColumnCount || rowCount() > m_servers.GetCount()) {
        return;
    }
    // Has to go out before anything moves: on this signal the selection model saves its selection
    // as persistent indexes, which are read and remapped below.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> before = m_rows;
    m_order.Click(column, m_servers, m_rows);
    // Inverts the new order, which needs m_rows to hold each index from 0 to its size less 1
    // exactly once. If {0, 1, 2} is sorted to {2, 0, 1}, this becomes {1, 2, 0}: a cell selected
    // in old row 0 showed record 0 and moves to row 1.
    std::vector<int> rowOfRecord(m_rows.size());
    for (size_t row = 0; row < m_rows.size(); ++row) {
        rowOfRecord[static_cast<size_t>(m_rows[row])] = static_cast<int>(row);
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& old : from) {
        to << index(rowOfRecord[static_cast<size_t>(before[static_cast<size_t>(old.row())])], old.column());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ServerListModel::RecordAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[static_cast<size_t>(row)] : -1;
}
