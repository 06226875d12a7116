/*
 * Checks that clicking a column sorts a vector of row numbers and leaves the server records where
 * they are. Each test fills m_servers through add(), takes the starting rows from
 * ServerOrder::ListOrder and passes both to Click, which rewrites the rows in place. A ServerOrder
 * remembers a direction for each column, so the result depends on the earlier clicks on the same
 * object. The last test repeats this with 5000 generated records and reports how long each click
 * takes.
 */
#include "control/ServerOrder.h"

#include "control/DisplayTexts.h"
#include "service/ServerList.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>

namespace {

// Only the fields that the columns sort by or that the tests read back are parameters. Both ports
// are the same in every record, so they cannot influence an order.
ServerInfo server(const QString& country,
                  const QString& destIp,
                  const QString& remoteIp,
                  int32_t responseTime,
                  const QString& comment)
{
    ServerInfo info;
    info.destIp = destIp;
    info.remoteIp = remoteIp;
    info.port = 3128;
    info.sshPort = 22;
    info.country = country;
    info.comment = comment;
    info.responseTime = responseTime;
    return info;
}

class ServerOrderTest : public testing::Test
{
protected:
    void add(const ServerInfo& info) { m_servers.Add(info); }

    /** What a row shows in a column, to read an order as the user sees it. */
    QStringList shown(const std::vector<int>& rows, int column) const
    {
        // Every row must be a valid index into m_servers, because the result of GetAt is
        // dereferenced without a check.
        QStringList texts;
        for (const int row : rows) {
            const ServerInfo& info = *m_servers.GetAt(row);
            // The address text joins remoteIp to destIp although the order ignores remoteIp, so
            // that two rows with the same destIp can still be told apart. Country has no branch of
            // its own and would show the comment.
            texts << (column == ServerOrder::Response    ? DisplayTexts::ResponseTime(info.responseTime)
                      : column == ServerOrder::IpAddress ? info.destIp + QLatin1Char('/') + info.remoteIp
                                                         : info.comment);
        }
        return texts;
    }

    /** Whether a's key is at most b's. */
    static bool inOrder(int column, const ServerInfo& a, const ServerInfo& b)
    {
        // The comparison is not strict: for equal keys it holds both ways round. Callers get a
        // strict "less" by also asking for the reverse to be false, as the 5000 server test does.
        switch (column) {
        case ServerOrder::Country:
            return a.country <= b.country;
        case ServerOrder::IpAddress:
            return a.destIp <= b.destIp;
        case ServerOrder::Response:
            return a.responseTime <= b.responseTime;
        default:
            return a.comment <= b.comment;
        }
    }

    // The folder has to be declared before the list, since members are initialised in declaration
    // order and the list's path is taken from m_dir.
    TempDir m_dir;
    ServerList m_servers { m_dir.file("sshhostkeys") };
    ServerOrder m_order;
};

// Keys chosen so that every column orders the four records differently, and so that an order by
// character codes differs from one that ignores case or reads numbers.
TEST_F(ServerOrderTest, EachColumnSortsByItsKeyDescendingFirstThenAscending)
{
    add(server("US", "10.0.0.2", "9.9.9.1", 120, "beta"));
    add(server("DE", "10.0.0.10", "9.9.9.3", -1, "Alpha"));
    add(server("at", "10.0.0.1", "9.9.9.2", 35, "alpha"));
    add(server("NL", "192.168.0.1", "1.1.1.1", 900, "Beta"));

    struct Case {
        const char* name;
        int column;
        std::vector<int> ascending;
    };
    const Case cases[] = {
        { "Country: by code, upper case before lower", ServerOrder::Country, { 1, 3, 0, 2 } },
        { "IP Address: destIp as text, not remoteIp", ServerOrder::IpAddress, { 2, 1, 0, 3 } },
        { "Response: signed, Unknown lowest", ServerOrder::Response, { 1, 2, 0, 3 } },
        { "Comments: upper case before lower", ServerOrder::Comments, { 1, 3, 2, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own ServerOrder and fresh rows, so its first click really is the
        // first and no earlier case's order shows through.
        ServerOrder order;
        std::vector<int> rows = ServerOrder::ListOrder(m_servers);
        // Reversing the ascending order gives the descending one only because no two records here
        // share a key. Equal keys keep their relative order in both directions, so with ties the
        // two would not mirror each other.
        std::vector<int> descending(c.ascending.rbegin(), c.ascending.rend());

        order.Click(c.column, m_servers, rows);
        EXPECT_EQ(rows, descending) << "first click";
        EXPECT_EQ(order.Direction(c.column), 0);
        order.Click(c.column, m_servers, rows);
        EXPECT_EQ(rows, c.ascending) << "second click";
        EXPECT_EQ(order.Direction(c.column), 1);
        // The direction alternates rather than stopping at ascending: the third click gives the
        // first click's order again.
        order.Click(c.column, m_servers, rows);
        EXPECT_EQ(rows, descending) << "third click";
    }
}

TEST_F(ServerOrderTest, EachColumnKeepsItsOwnDirection)
{
    // Every key of the second record is higher than the first's, so in any column { 1, 0 } means
    // descending and { 0, 1 } ascending.
    add(server("DE", "10.0.0.1", "r1", 10, "a"));
    add(server("NL", "10.0.0.2", "r2", 20, "b"));
    std::vector<int> rows = ServerOrder::ListOrder(m_servers);
    // Direction reads 1, the value for ascending, before any click. The first click flips it to 0,
    // which is why a column starts with descending.
    for (int column = 0; column < ServerOrder::ColumnCount; ++column) {
        EXPECT_EQ(m_order.Direction(column), 1) << column;
    }

    m_order.Click(ServerOrder::Country, m_servers, rows);
    EXPECT_EQ(rows, (std::vector<int> { 1, 0 }));
    // With one direction shared by all columns, this click would flip it back to ascending and
    // give { 0, 1 }.
    m_order.Click(ServerOrder::Response, m_servers, rows);
    EXPECT_EQ(rows, (std::vector<int> { 1, 0 })) << "a column's first click sorts descending";
    EXPECT_EQ(m_order.Direction(ServerOrder::Country), 0);
    EXPECT_EQ(m_order.Direction(ServerOrder::IpAddress), 1);
    EXPECT_EQ(m_order.Direction(ServerOrder::Response), 0);
    EXPECT_EQ(m_order.Direction(ServerOrder::Comments), 1);

    // The click on Response in between has not disturbed Country's direction, which goes on from 0
    // to 1.
    m_order.Click(ServerOrder::Country, m_servers, rows);
    EXPECT_EQ(rows, (std::vector<int> { 0, 1 })) << "Country's second click";
    m_order.Click(ServerOrder::Comments, m_servers, rows);
    EXPECT_EQ(rows, (std::vector<int> { 1, 0 })) << "Comments' first click";

    m_order.Click(7, m_servers, rows);
    m_order.Click(-1, m_servers, rows);
    EXPECT_EQ(rows, (std::vector<int> { 1, 0 })) << "no such column";

    // There are two records, so row 2 does not exist. The click must leave the whole vector as it
    // was, not sort the part that is valid.
    std::vector<int> stale { 2, 1, 0 };
    m_order.Click(ServerOrder::IpAddress, m_servers, stale);
    EXPECT_EQ(stale, (std::vector<int> { 2, 1, 0 })) << "a row that names no record";
}

TEST_F(ServerOrderTest, ResponseFirstShowsTheSlowestWithUnknownLastThenUnknownAndTheFastestFirst)
{
    // The two -1 entries and the 0 all read "Unknown" on screen but are different keys. Adding 2
    // keeps the number in the address text positive, for example 1 for -1.
    for (const int32_t time : { 50, -1, 800, 5, -1, 0, 120 }) {
        add(server("DE", QStringLiteral("10.0.0.%1").arg(time + 2), "r", time, QString()));
    }
    std::vector<int> rows = ServerOrder::ListOrder(m_servers);

    m_order.Click(ServerOrder::Response, m_servers, rows);
    EXPECT_EQ(shown(rows, ServerOrder::Response),
              (QStringList { "800 ms", "120 ms", "50 ms", "5 ms", "Unknown", "Unknown", "Unknown" }));
    // The shown text is the same for 0 and -1, so the raw value is needed to tell which of them
    // came last.
    EXPECT_EQ(m_servers.GetAt(rows.back())->responseTime, -1) << "never measured is lower than 0 ms";

    m_order.Click(ServerOrder::Response, m_servers, rows);
    EXPECT_EQ(shown(rows, ServerOrder::Response),
              (QStringList { "Unknown", "Unknown", "Unknown", "5 ms", "50 ms", "120 ms", "800 ms" }));
}

TEST_F(ServerOrderTest, TheIpAddressColumnSortsByDestIpAndLeavesEqualOnesInTheirOrder)
{
    add(server("DE", "10.0.0.5", "2.2.2.2", 1, "first"));
    add(server("DE", "10.0.0.4", "3.3.3.3", 1, "second"));
    add(server("DE", "10.0.0.5", "1.1.1.1", 1, "third"));
    std::vector<int> rows = ServerOrder::ListOrder(m_servers);

    m_order.Click(ServerOrder::IpAddress, m_servers, rows);
    EXPECT_EQ(shown(rows, ServerOrder::IpAddress),
              (QStringList { "10.0.0.5/2.2.2.2", "10.0.0.5/1.1.1.1", "10.0.0.4/3.3.3.3" }));
    m_order.Click(ServerOrder::IpAddress, m_servers, rows);
    EXPECT_EQ(shown(rows, ServerOrder::IpAddress),
              (QStringList { "10.0.0.4/3.3.3.3", "10.0.0.5/2.2.2.2", "10.0.0.5/1.1.1.1" }));
}

TEST_F(ServerOrderTest, SortingMovesRowsAndLeavesTheRecordsAlone)
{
    add(server("US", "10.0.0.3", "r3", 30, "c"));
    add(server("DE", "10.0.0.1", "r1", 10, "a"));
    add(server("NL", "10.0.0.2", "r2", 20, "b"));
    std::vector<ServerInfo> before;
    for (int i = 0; i < m_servers.GetCount(); ++i) {
        before.push_back(*m_servers.GetAt(i));
    }
    // The address is kept as well as the values, to notice a record that was moved or allocated
    // anew.
    const ServerInfo* first = m_servers.GetAt(0);

    std::vector<int> rows = ServerOrder::ListOrder(m_servers);
    // Columns 2 and 0 come twice, so both directions are run for them.
    for (const int column : { 0, 1, 2, 3, 2, 0 }) {
        m_order.Click(column, m_servers, rows);
        // Sorting a copy must give the list order again, which fails if a click loses or doubles a
        // row. The rows themselves stay as clicked for the next round.
        std::vector<int> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, ServerOrder::ListOrder(m_servers)) << "rows are a permutation of the records";
    }
    EXPECT_EQ(m_servers.GetAt(0), first);
    for (int i = 0; i < m_servers.GetCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_servers.GetAt(i)->destIp, before[static_cast<size_t>(i)].destIp);
        EXPECT_EQ(m_servers.GetAt(i)->comment, before[static_cast<size_t>(i)].comment);
        EXPECT_EQ(m_servers.GetAt(i)->responseTime, before[static_cast<size_t>(i)].responseTime);
    }
}

// Times are reported, not asserted: they depend on the machine and the sanitizers.
TEST_F(ServerOrderTest, FiveThousandServersSortPerColumn)
{
    // The fixed seed makes the generator give the same numbers on every run.
    std::mt19937 random(20261201);
    const auto& countries = ServerList::Countries();
    for (int i = 0; i < 5000; ++i) {
        const auto& country = countries[random() % countries.size()].first;
        // The remainder is 0 to 1199 and is made signed before 1 is taken off, so times run from
        // -1 to 1198 and a remainder of 0 does not wrap round to a huge unsigned number.
        add(server(country,
                   QStringLiteral("10.%1.%2.%3").arg(random() % 256).arg(random() % 256).arg(random() % 256),
                   QStringLiteral("172.16.%1.%2").arg(random() % 256).arg(random() % 256),
                   static_cast<int32_t>(random() % 1200) - 1,
                   QStringLiteral("Server %1 %2").arg(random() % 100000).arg(country)));
    }
    std::vector<int> rows = ServerOrder::ListOrder(m_servers);
    // Indexed by column number, so the names must stand in the order of the columns.
    const char* names[] = { "Country", "IP Address", "Response", "Comments" };
    for (int column = 0; column < ServerOrder::ColumnCount; ++column) {
        SCOPED_TRACE(names[column]);
        for (int click = 1; click <= 2; ++click) {
            const auto start = std::chrono::steady_clock::now();
            m_order.Click(column, m_servers, rows);
            const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
            std::cout << "5000 servers, " << names[column] << (click == 1 ? " descending: " : " ascending: ")
                      << elapsed.count() << " ms\n";
            RecordProperty(std::string(names[column]) + (click == 1 ? " descending ms" : " ascending ms"),
                           std::to_string(elapsed.count()));

            ASSERT_EQ(rows.size(), 5000u);
            for (size_t i = 1; i < rows.size(); ++i) {
                const ServerInfo& a = *m_servers.GetAt(rows[i - 1]);
                const ServerInfo& b = *m_servers.GetAt(rows[i]);
                // Neighbours are wrong when they are strictly the other way round. Descending, a =
                // 10 before b = 20 fails, since a is at most b and b is not at most a; 20 before
                // 20 passes.
                const bool outOfOrder = click == 1 ? inOrder(column, a, b) && !inOrder(column, b, a)
                                                   : inOrder(column, b, a) && !inOrder(column, a, b);
                ASSERT_FALSE(outOfOrder) << "row " << i;
            }
        }
    }
}

} // namespace
