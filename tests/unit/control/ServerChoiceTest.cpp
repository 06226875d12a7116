/*
 * Checks how the tool strip picks a server for the entries of its choice box and how the timed
 * switch moves on to another one. A test loads its own list, selects a choice and calls OnConnect
 * or ChangeProxy; connectedTo then completes the attempt and gives the address reached. Some picks
 * are random, so they are repeated often enough for a wrong one to show. Choices are positions in
 * the box: 0 to 2 are the fixed entries and the countries follow from 3.
 */
#include "unit/control/ControllerFixture.h"

#include <set>

namespace {

class ServerChoiceTest : public ControllerFixture
{
protected:
    // Replaces the servers loaded by the base fixture. Response times go to the list's lines by
    // position, so there must not be more of them than servers.
    void load(const QByteArray& list, const std::vector<int32_t>& responseTimes = {})
    {
        m_controller->Servers().Clear();
        m_controller->Servers().Load(list);
        for (size_t i = 0; i < responseTimes.size(); ++i) {
            m_controller->Servers().GetAt(static_cast<int>(i))->responseTime = responseTimes[i];
        }
    }

    ToolStripLogic& toolStrip() { return m_windowLogic.ToolStrip(); }

    // Brings up the attempt under way, if there is one, before reading the server; without an
    // attempt it gives the server as it stands.
    QString connectedTo()
    {
        if (attempting() != nullptr) {
            comeUp();
        }
        return m_controller->CurrentServer().destIp;
    }
};

TEST_F(ServerChoiceTest, TheChoiceBoxHasTheFixedEntriesThenTheCountriesByName)
{
    // US is listed twice but gives one entry. The lower-case "at" finds no country name, so it is
    // shown as Unknown and sorted under that text.
    load("s1;r1;1;22;;;US;;0\r\ns2;r2;1;22;;;at;;0\r\ns3;r3;1;22;;;DE;;0\r\ns4;r4;1;22;;;US;;0\r\n");
    QStringList texts;
    for (const auto& entry : toolStrip().ChoiceEntries()) {
        texts << entry.text + QLatin1Char('=') + entry.value;
    }
    EXPECT_EQ(
        texts,
        (QStringList {
            "Last Session=1", "Nearest Place=2", "Any Country=3", "Germany=DE", "United States=US", "Unknown=at" }));
}

TEST_F(ServerChoiceTest, TheFirstShowPicksTheRuleAndStartsTheStoredInterval)
{
    // The setting is a position in the list of intervals, not a number of minutes: 3 gives 300 s
    // here, while 1 gives 60 s and 8 gives 3600 s in the tests below.
    m_settings.switchTimer = 3;
    toolStrip().Initialize();
    EXPECT_EQ(toolStrip().SelectedChoice(), ToolStripLogic::NearestPlace) << "no server used yet";
    EXPECT_EQ(toolStrip().SwitchCountdown(), 300);
    EXPECT_TRUE(toolStrip().SwitchEnabled());

    m_settings.SetLastProxy(
        { QStringLiteral("10.0.0.1"), QStringLiteral("192.168.1.1"), 3128, 22, QStringLiteral("DE") });
    toolStrip().Initialize();
    EXPECT_EQ(toolStrip().SelectedChoice(), ToolStripLogic::LastSession);
}

TEST_F(ServerChoiceTest, AnyCountryNeverPicksTheCurrentServerWhenThereIsAnother)
{
    load("A;rA;1;22;;;DE;;0\r\nB;rB;1;22;;;NL;;0\r\n");
    toolStrip().SelectChoice(ToolStripLogic::AnyCountry);
    connectTo(0);
    // One change could reach the other server by luck; twenty in a row hardly could.
    for (int i = 0; i < 20; ++i) {
        toolStrip().ChangeProxy();
        // Read before the new tunnel comes up, while CurrentServer is still the old one, so the
        // expected server is the other of the two.
        const QString expected = m_controller->CurrentServer().destIp == QLatin1String("A") ? "B" : "A";
        EXPECT_EQ(connectedTo(), expected);
    }
}

TEST_F(ServerChoiceTest, ASingleServerIsReconnected)
{
    load("A;rA;1;22;;;DE;;0\r\n");
    // The 3 is the first country entry, Germany, the only country in this list.
    for (int choice : { int(ToolStripLogic::AnyCountry), int(ToolStripLogic::NearestPlace), 3 }) {
        SCOPED_TRACE(choice);
        toolStrip().SelectChoice(choice);
        toolStrip().OnConnect();
        EXPECT_EQ(connectedTo(), QStringLiteral("A"));
        toolStrip().ChangeProxy();
        EXPECT_EQ(connectedTo(), QStringLiteral("A"));
        // OnConnect disconnects when a connection is up, so the next choice has to start from a
        // disconnected controller.
        m_controller->Disconnect(false);
    }
}

TEST_F(ServerChoiceTest, NearestPlaceTakesOneOfTheFastest)
{
    // B and C share the lowest time, 80. The -1 of D means not measured and must not win as the
    // smallest number.
    load("A;rA;1;22;;;DE;;0\r\nB;rB;1;22;;;DE;;0\r\nC;rC;1;22;;;DE;;0\r\nD;rD;1;22;;;DE;;0\r\n", { 120, 80, 80, -1 });
    std::set<QString> picked;
    // If both are equally likely, the chance that 40 draws miss one of them is 1 in 2 to the power
    // of 39.
    for (int i = 0; i < 40; ++i) {
        picked.insert(m_controller->Servers().GetLowestPingServer(nullptr)->destIp);
    }
    EXPECT_EQ(picked, (std::set<QString> { QStringLiteral("B"), QStringLiteral("C") }));

    // Connected to one of the two fastest: the change takes the other.
    toolStrip().SelectChoice(ToolStripLogic::NearestPlace);
    connectTo(1);
    toolStrip().ChangeProxy();
    EXPECT_EQ(connectedTo(), QStringLiteral("C"));

    // The only fastest one is kept.
    load("A;rA;1;22;;;DE;;0\r\nB;rB;1;22;;;DE;;0\r\n", { 30, 80 });
    // C, still connected, is not in the new list. The first change goes to A, whose 30 is the only
    // lowest time; the second finds no equal and connects to A again.
    toolStrip().ChangeProxy();
    EXPECT_EQ(connectedTo(), QStringLiteral("A"));
    toolStrip().ChangeProxy();
    EXPECT_EQ(connectedTo(), QStringLiteral("A"));
}

// When no server has a time the pick falls back to the whole list, so both have to turn up in the
// 40 draws.
TEST_F(ServerChoiceTest, WithoutMeasurementsNearestIsAnyServer)
{
    load("A;rA;1;22;;;DE;;0\r\nB;rB;1;22;;;DE;;0\r\n", { -1, -1 });
    std::set<QString> picked;
    for (int i = 0; i < 40; ++i) {
        picked.insert(m_controller->Servers().GetLowestPingServer(nullptr)->destIp);
    }
    EXPECT_EQ(picked.size(), 2u);
}

TEST_F(ServerChoiceTest, ACountryWithOneServerKeepsIt)
{
    load("A;rA;1;22;;;DE;;0\r\nB;rB;1;22;;;NL;;0\r\nC;rC;1;22;;;NL;;0\r\n");
    const auto entries = toolStrip().ChoiceEntries();
    toolStrip().SelectChoice(3); // Germany
    ASSERT_EQ(entries[3].value, QStringLiteral("DE"));
    toolStrip().OnConnect();
    EXPECT_EQ(connectedTo(), QStringLiteral("A"));
    toolStrip().ChangeProxy();
    EXPECT_EQ(connectedTo(), QStringLiteral("A"));

    toolStrip().SelectChoice(4); // Netherlands: the other one of the two
    // The first call ends the connection to A, the second connects by the new choice.
    toolStrip().OnConnect();
    toolStrip().OnConnect();
    const QString first = connectedTo();
    // The Netherlands have only B and C, so whichever came first, the change has to give the
    // other.
    toolStrip().ChangeProxy();
    EXPECT_NE(connectedTo(), first);
}

TEST_F(ServerChoiceTest, EveryServerTheSameAsTheCurrentOneStillEnds)
{
    load("A;same;1;22;;;DE;;0\r\nB;same;1;22;;;DE;;0\r\n");
    const ServerInfo current = *m_controller->Servers().GetAt(0);
    // Both lines share their second field, so no server differs from the current one in it. The
    // search must still finish and give a server, not null.
    EXPECT_NE(m_controller->Servers().GetRandomServer(&current), nullptr);
}

TEST_F(ServerChoiceTest, LastSessionWithAServerNoLongerListed)
{
    // No server in the list has this address, so the choice ends in a message and not in an
    // attempt.
    m_settings.SetLastProxy({ QStringLiteral("gone"), QStringLiteral("r"), 1, 22, QStringLiteral("DE") });
    toolStrip().SelectChoice(ToolStripLogic::LastSession);
    toolStrip().OnConnect();
    EXPECT_EQ(m_ui.shown, QStringList { QStringLiteral("Error: Can't connect to your last proxy") });

    m_settings.SetLastProxy({ QStringLiteral("empty"), QString(), 0, 0, QString() });
    toolStrip().OnConnect();
    EXPECT_TRUE(m_tunnel->running) << "\"empty\" means the nearest";
}

TEST_F(ServerChoiceTest, TheSwitchChangesServerAfterOneIntervalWithoutTouchingTheBrowsers)
{
    load("A;rA;1;22;;;DE;;0\r\nB;rB;1;22;;;NL;;0\r\n");
    toolStrip().SelectChoice(ToolStripLogic::AnyCountry);
    toolStrip().OnSwitchSelChange(1); // one minute, chosen while disconnected
    EXPECT_EQ(m_settings.switchTimer, 1);
    EXPECT_FALSE(m_timers.IsRunning(TimerId::SecondTick)) << "no countdown while disconnected";

    toolStrip().OnConnect();
    const QString first = connectedTo();
    ASSERT_TRUE(m_timers.IsRunning(TimerId::SecondTick));
    // 59 ticks bring the countdown from 60 to 1 with the server unchanged; the 60th, fired below,
    // makes the change and the countdown starts again at 60.
    for (int second = 1; second < 60; ++second) {
        m_timers.Fire(TimerId::SecondTick);
    }
    EXPECT_EQ(m_controller->CurrentServer().destIp, first);
    EXPECT_EQ(toolStrip().SwitchText(), QStringLiteral("Proxy switch in: 00:01 (m:s)"));
    m_timers.Fire(TimerId::SecondTick);
    EXPECT_NE(connectedTo(), first);
    EXPECT_EQ(toolStrip().SwitchCountdown(), 60);
    // The only call is the one from the first connection. The browsers stay on the same local
    // address while the tunnel behind it is replaced.
    EXPECT_EQ(m_browsers->calls, QStringList { QStringLiteral("set 1 0 1 127.0.0.1:8318") });
    EXPECT_EQ(m_controller->ConnectionSeconds(), 0) << "the new connection's clock";
    // The total runs on across the change, while the connection's own clock starts again.
    EXPECT_EQ(m_controller->TotalSeconds(), 60);
}

TEST_F(ServerChoiceTest, TheCountdownReads)
{
    const std::vector<std::pair<int, const char*>> cases {
        { 0, "Proxy switch in: never" },
        { 3599, "Proxy switch in: 59:59 (m:s)" },
        { 3600, "Proxy switch in: 60:00 (m:s)" }, // whole minutes: an hour is not "00:00"
        { 75, "Proxy switch in: 01:15 (m:s)" },
    };
    toolStrip().OnSwitchSelChange(8);
    EXPECT_EQ(toolStrip().SwitchInterval(), 3600);
    for (const auto& [countdown, text] : cases) {
        // A new object for each case, so the ticks start from 3600: reaching 75 takes 3525 of
        // them. The case of 0 selects no interval and so reads "never".
        ToolStripLogic logic(*m_controller);
        if (countdown > 0) {
            logic.OnSwitchSelChange(8);
            for (int tick = 3600; tick > countdown; --tick) {
                logic.SwitchTick();
            }
        }
        EXPECT_EQ(logic.SwitchText(), QString::fromLatin1(text));
    }
}

} // namespace
