#pragma once

#include <array>
#include <cstdint>
#include <vector>

class ServerList;

/**
 * The server list's row order: a click on a column's header flips that column's direction and
 * sorts the rows by it. Rows are indices of the list's records; the records stay where they are.
 */
class ServerOrder final
{
public:
    enum Column {
        Country = 0, // by country code
        IpAddress = 1, // by destIp, although the column shows remoteIp
        Response = 2, // by response time as a signed number: "Unknown" (-1) is the lowest
        Comments = 3,
    };
    static constexpr int ColumnCount = 4;

    /** Flips the column's direction, then sorts: ascending when it is now 1, descending when 0. */
    void Click(int column, const ServerList& servers, std::vector<int>& rows);
    /** The column's direction: 1 before its first click. */
    uint8_t Direction(int column) const;

    /** Sorts the rows by a column, keeping the order of equal keys; leaves rows that name no record alone. */
    static void Sort(int column, bool ascending, const ServerList& servers, std::vector<int>& rows);
    /** The rows in the list's order. */
    static std::vector<int> ListOrder(const ServerList& servers);

private:
    std::array<uint8_t, ColumnCount> m_directions { 1, 1, 1, 1 };
};
