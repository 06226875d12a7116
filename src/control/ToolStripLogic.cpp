/*
 * Turns the user's picks of a server and of a switch interval into calls on the connection
 * controller. A server pick is kept as an index into a list that is rebuilt on each request from
 * the controller's flags, so the index is checked against the list again before it is used. A
 * switch pick becomes a number of seconds, which SwitchTick counts down until it calls ChangeProxy
 * and starts over. Initialize has to run before the first tick if the stored interval is to count.
 */
#include "control/ToolStripLogic.h"

#include "app/SettingsManager.h"
#include "control/ConnectionController.h"
#include "control/DisplayTexts.h"

#include <algorithm>

namespace {

constexpr int LastSessionBitmap = 177;
constexpr int PlaceBitmap = 176;

} // namespace

ToolStripLogic::ToolStripLogic(ConnectionController& controller)
    : m_controller(controller)
{
}

void ToolStripLogic::Initialize()
{
    SettingsManager& settings = m_controller.Settings();
    m_rememberedChoice = settings.GetLastProxy().destIp.isEmpty() ? NearestPlace : LastSession;
    const int stored = settings.switchTimer;
    // Index 0 means no switching, which is how the members start out, so it needs no call; an
    // index past the end of the list is passed over too.
    if (stored > 0 && stored < SwitchEntries().size()) {
        OnSwitchSelChange(stored);
    }
}

std::vector<ToolStripLogic::ChoiceEntry> ToolStripLogic::ChoiceEntries() const
{
    // The order matches FixedChoice, so an index into the list can be compared with the enum;
    // countries start at index 3.
    std::vector<ChoiceEntry> entries {
        { QStringLiteral("Last Session"), QStringLiteral("1"), LastSessionBitmap },
        { QStringLiteral("Nearest Place"), QStringLiteral("2"), PlaceBitmap },
        { QStringLiteral("Any Country"), QStringLiteral("3"), PlaceBitmap },
    };
    std::vector<ChoiceEntry> countries;
    for (const auto& [code, flag] : m_controller.Servers().Flags()) {
        countries.push_back({ ServerList::CountryName(code), code, flag });
    }
    // The countries are sorted before they join the list, so the fixed entries keep their places
    // at the top.
    std::stable_sort(countries.begin(), countries.end(), [](const ChoiceEntry& a, const ChoiceEntry& b) {
        return QString::compare(a.text, b.text, Qt::CaseSensitive) < 0;
    });
    entries.insert(entries.end(), countries.begin(), countries.end());
    return entries;
}

int ToolStripLogic::SelectedChoice() const
{
    // A list that got shorter falls back to Last Session: with two countries there are five
    // entries, so a remembered 6 gives 0. The remembered index stays as it was and counts again
    // once the list is long enough.
    return m_rememberedChoice < static_cast<int>(ChoiceEntries().size()) ? m_rememberedChoice : LastSession;
}

void ToolStripLogic::SelectChoice(int index)
{
    m_rememberedChoice = index;
}

QString ToolStripLogic::choiceValue(int index) const
{
    const std::vector<ChoiceEntry> entries = ChoiceEntries();
    return index >= 0 && index < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(index)].value
                                                                  : QString();
}

QStringList ToolStripLogic::SwitchEntries()
{
    QStringList entries {
        QStringLiteral(" 0"), QStringLiteral(" 1"), QStringLiteral(" 2"), QStringLiteral(" 5"), QStringLiteral(" 10")
    };
    // Adds 15, 30, 45 and 60, which makes nine entries with indexes 0 to 8.
    for (int minutes = 15; minutes <= 60; minutes += 15) {
        entries << QStringLiteral(" %1").arg(minutes);
    }
    return entries;
}

int ToolStripLogic::SelectedSwitch() const
{
    return m_controller.Settings().switchTimer;
}

void ToolStripLogic::OnSwitchSelChange(int index)
{
    // The setting holds the index into SwitchEntries, not the minutes, so reordering the entries
    // changes what a stored value means.
    m_controller.Settings().switchTimer = index;
    if (index > 0 && index < SwitchEntries().size()) {
        QString minutes = SwitchEntries().at(index);
        // Index 3 is " 5", which gives 5 * 60 = 300 seconds.
        m_switchInterval = m_switchCountdown =
            static_cast<int>(minutes.replace(QLatin1Char(','), QLatin1Char('.')).toDouble() * 60);
        m_switchEnabled = true;
    } else {
        m_switchInterval = m_switchCountdown = 0;
        m_switchEnabled = false;
    }
}

void ToolStripLogic::OnConnect()
{
    if (m_controller.IsConnected()) {
        m_controller.Disconnect(false);
        return;
    }
    // The button says "Disconnect" while an attempt runs or waits to retry: it stops the attempt.
    if (m_controller.IsAttempting()) {
        m_controller.StopAttempt();
        return;
    }
    const int choice = SelectedChoice();
    bool connected = false;
    switch (choice) {
    case LastSession:
        connected = m_controller.ConnectLast();
        break;
    case NearestPlace:
        connected = m_controller.ConnectLowestPing(nullptr);
        break;
    case AnyCountry:
        connected = m_controller.ConnectRandom(nullptr);
        break;
    default: {
        const QString country = choiceValue(choice);
        connected = country.isEmpty() ? m_controller.ConnectLowestPing(nullptr)
                                      : m_controller.ConnectRandomByCountry(country, nullptr);
    }
    }
    // A new connection gets the full interval; a failed attempt leaves the countdown where it was.
    if (connected) {
        m_switchCountdown = m_switchInterval;
    }
}

void ToolStripLogic::ChangeProxy()
{
    const ServerInfo current = m_controller.CurrentServer();
    switch (SelectedChoice()) {
    case LastSession:
        // Going back to the last server would be no change, so this choice takes a random one, and
        // does nothing without a connection.
        if (m_controller.IsConnected()) {
            m_controller.ConnectRandom(&current);
        }
        break;
    case NearestPlace:
        m_controller.ConnectLowestPing(&current);
        break;
    case AnyCountry:
        m_controller.ConnectRandom(&current);
        break;
    default:
        m_controller.ConnectRandomByCountry(choiceValue(SelectedChoice()), &current);
    }
}

void ToolStripLogic::SwitchTick()
{
    if (!m_switchEnabled) {
        return;
    }
    // The switch comes on the tick that finds 1, so an interval of 300 takes 299 ticks down and
    // switches on the 300th. The countdown thus does not reach 0 while switching is on, and
    // SwitchText can read 0 as "never".
    if (m_switchCountdown > 1) {
        --m_switchCountdown;
        return;
    }
    ChangeProxy();
    // Restarted whatever came of the change, so the next try is a full interval away.
    m_switchCountdown = m_switchInterval;
}

QString ToolStripLogic::SwitchText() const
{
    if (m_switchCountdown == 0) {
        return QStringLiteral("Proxy switch in: never");
    }
    return QStringLiteral("Proxy switch in: %1 (m:s)").arg(DisplayTexts::Countdown(m_switchCountdown));
}
