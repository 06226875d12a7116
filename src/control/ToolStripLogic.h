#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class ConnectionController;

/**
 * What the tool strip's connection controls do, without drawing them: the choice of server
 * (last, nearest, any, or one country), the automatic switch interval and its countdown, and
 * the Connect button. A front end shows the entries and reports the user's choices.
 */
class ToolStripLogic final
{
public:
    enum FixedChoice {
        LastSession = 0,
        NearestPlace = 1,
        AnyCountry = 2,
    };

    struct ChoiceEntry {
        QString text;
        QString value; // the country code; "1", "2", "3" for the fixed entries
        int bitmap = 0;
    };

    explicit ToolStripLogic(ConnectionController& controller);

    /** The first show: the remembered choice and the stored switch interval. */
    void Initialize();

    /** The fixed entries, then one per country of the list, by name. */
    std::vector<ChoiceEntry> ChoiceEntries() const;
    /** The index to select after the entries were (re)filled. */
    int SelectedChoice() const;
    void SelectChoice(int index);

    static QStringList SwitchEntries();
    int SelectedSwitch() const;
    void OnSwitchSelChange(int index);

    /** The Connect/Disconnect button. */
    void OnConnect();
    /** Change Proxy, also the automatic switch. */
    void ChangeProxy();
    /** One second while connected: counts down and switches when the time has come. */
    void SwitchTick();

    int SwitchInterval() const { return m_switchInterval; }
    int SwitchCountdown() const { return m_switchCountdown; }
    bool SwitchEnabled() const { return m_switchEnabled; }
    /** "Proxy switch in: mm:ss (m:s)", or "never". */
    QString SwitchText() const;

private:
    QString choiceValue(int index) const;

    ConnectionController& m_controller;
    int m_rememberedChoice = LastSession;
    int m_switchInterval = 0; // seconds
    int m_switchCountdown = 0; // seconds
    bool m_switchEnabled = false;
};
