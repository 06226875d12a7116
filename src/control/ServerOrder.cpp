/*
 * Sorts vectors of row indices by one column of the server list and remembers a direction per
 * column. Click flips the direction and passes it to Sort, which checks the rows and tells sortBy
 * which field to compare. The list is only read, and it must not change while a sort runs.
 */
#include "control/ServerOrder.h"

#include "service/ServerList.h"

#include <algorithm>
#include <numeric>
#include <type_traits>
#include <utility>

namespace {

bool isColumn(int column)
{
    return column >= 0 && column < ServerOrder::ColumnCount;
}

// The keys are gathered once: a sort compares each row about log2(n) times.
// Texts compare by their UTF-16 code units, case-sensitively, as QString's operator< does.
template <typename Key>
void sortBy(Key key, bool ascending, const ServerList& servers, std::vector<int>& rows)
{
    using Value = std::remove_cvref_t<decltype(key(std::declval<const ServerInfo&>()))>;
    // Pointers into the records, indexed by record number and not by place in rows, so key has to
    // return a reference to a member, not a temporary.
    std::vector<const Value*> keys(static_cast<size_t>(servers.GetCount()));
    for (size_t record = 0; record < keys.size(); ++record) {
        keys[record] = &key(*servers.GetAt(static_cast<int>(record)));
    }
    const auto keyOf = [&keys](int record) -> const Value& { return *keys[static_cast<size_t>(record)]; };
    if (ascending) {
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keyOf(a) < keyOf(b); });
    } else {
        // Swapping the operands, instead of reversing the result, keeps equal keys in their
        // earlier order: response times 30, -1, 30 give rows 0, 2, 1 here and 1, 0, 2 ascending.
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return keyOf(b) < keyOf(a); });
    }
}

} // namespace

void ServerOrder::Click(int column, const ServerList& servers, std::vector<int>& rows)
{
    if (!isColumn(column)) {
        return;
    }
    uint8_t& direction = m_directions[static_cast<size_t>(column)];
    // Directions start at 1, so a column's first click sorts descending and its second ascending.
    direction = direction == 0 ? 1 : 0;
    Sort(column, direction == 1, servers, rows);
}

uint8_t ServerOrder::Direction(int column) const
{
    return isColumn(column) ? m_directions[static_cast<size_t>(column)] : 1;
}

void ServerOrder::Sort(int column, bool ascending, const ServerList& servers, std::vector<int>& rows)
{
    // Rows kept across a change of the list would name records it no longer has.
    const int count = servers.GetCount();
    if (std::any_of(rows.begin(), rows.end(), [count](int row) { return row < 0 || row >= count; })) {
        return;
    }
    switch (column) {
    case Country:
        sortBy([](const ServerInfo& s) -> const QString& { return s.country; }, ascending, servers, rows);
        break;
    case IpAddress:
        // Text order: an address beginning with 10 comes before one beginning with 9.
        sortBy([](const ServerInfo& s) -> const QString& { return s.destIp; }, ascending, servers, rows);
        break;
    case Response:
        sortBy([](const ServerInfo& s) -> const int32_t& { return s.responseTime; }, ascending, servers, rows);
        break;
    case Comments:
        sortBy([](const ServerInfo& s) -> const QString& { return s.comment; }, ascending, servers, rows);
        break;
    default:
        break;
    }
}

std::vector<int> ServerOrder::ListOrder(const ServerList& servers)
{
    // A negative count would become a huge size when cast, so it is raised to 0 first.
    std::vector<int> rows(static_cast<size_t>(std::max(servers.GetCount(), 0)));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}
