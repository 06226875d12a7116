#pragma once

#include "control/IControllerViews.h"

#include <QPushButton>
#include <QTimer>
#include <QWidget>

class ConnectionController;
class ToolStripLogic;

/**
 * The panel on the right: whether the protection is on, and while connected the server's place,
 * address and response time, the connection's times and the next switch; the encryption switch
 * and the account button. What it draws is its accessible name (the heading) and description
 * (the lines under it) too, for screen readers.
 */
class ConnectionPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionPanel)

public:
    static constexpr int Width = 260;

    ConnectionPanel(ConnectionController& controller, ToolStripLogic& toolStrip, QWidget* parent);

    void OnUpdate(UpdateHint hint);
    /** The line the panel shows on top: "Sarvelo Active", "Connecting...", "Sarvelo Inactive!" or none yet. */
    QString Heading() const;
    /** What the panel shows, in words and line by line: the heading, then what is drawn under it. */
    QStringList Lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void placeButtons();
    void describe();
    void drawConnected(QPainter& painter);
    void drawInactive(QPainter& painter);

    ConnectionController& m_controller;
    ToolStripLogic& m_toolStrip;
    QPushButton m_encryption;
    QPushButton m_account;
    // Redraws the times every second while connected; the controller counts them.
    QTimer m_clock;
    bool m_listSeen = false;
};
