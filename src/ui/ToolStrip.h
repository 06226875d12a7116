#pragma once

#include "control/IControllerViews.h"
#include "ui/CountryComboBox.h"
#include "ui/HoverButton.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class ConnectionController;
class ToolStripLogic;

/**
 * The strip along the top: the buttons for settings, update, help, Firefox and OpenVPN, and the
 * connection's controls: which server, how often to switch, and Connect.
 */
class ToolStrip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolStrip)

public:
    static constexpr int Height = 72;

    ToolStrip(ConnectionController& controller, ToolStripLogic& logic, QWidget* parent);

    /** The first show: the remembered choice, the stored interval. */
    void Initialize();
    void OnUpdate(UpdateHint hint);

    QPushButton& ConnectButton() { return m_connect; }
    QPushButton& FirefoxButton() { return m_firefox; }
    CountryComboBox& ChoiceBox() { return m_choice; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* makeLabel(const QString& text, const QRect& place);
    /** The Firefox button offers removal while the extension is installed, else the install. */
    void showFirefoxExtension();

    ConnectionController& m_controller;
    ToolStripLogic& m_logic;
    HoverButton m_settings;
    HoverButton m_update;
    HoverButton m_help;
    HoverButton m_firefox;
    HoverButton m_openVpn;
    CountryComboBox m_choice;
    QComboBox m_switch;
    QPushButton m_connect;
    bool m_initialized = false;
};
