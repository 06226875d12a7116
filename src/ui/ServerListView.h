#pragma once

#include "control/IControllerViews.h"

#include <QTableView>

#include <array>

class ConnectionController;
class QPushButton;
class ServerListModel;

/**
 * The server list pane: one row per server with its flag, address, response time and comment.
 * A click on a header sorts, selecting a row chooses its server, a double-click connects to it,
 * as Enter does to the current row, which dots frame while the list has the keyboard's focus.
 */
class ServerListView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerListView)

public:
    /** What the main window's client width leaves for the list's columns. */
    static constexpr int WidthTakenElsewhere = 260;
    /** Where the waiting text is centred, in the view's coordinates. */
    static constexpr QRect WaitingTextArea { QPoint(0, 40), QPoint(515, 69) };

    ServerListView(ConnectionController& controller, QWidget* parent);

    void OnUpdate(UpdateHint hint);
    /** The main window's client width, from which the columns' widths follow. */
    void SetWindowWidth(int clientWidth);

    /** The four columns' widths for a main window's client width. */
    static std::array<int, 4> ColumnWidths(int clientWidth);
    /**
     * "Downloading data from the main server, please wait..." while the list is awaited, what
     * failed when it could not be had, else empty.
     */
    QString WaitingText() const { return m_waitingText; }
    /** Shown with the failure: starts another download. */
    QPushButton& TryAgainButton() { return *m_tryAgain; }
    /** @return the record whose server a double-click connects to, or -1 */
    int SelectedRecord() const { return m_selectedRecord; }
    ServerListModel& Model() { return *m_model; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyColumnWidths();
    void connectToSelected();
    void onSelectionChanged();
    void redrawVisibleRows();
    void showWaitingText(const QString& text, bool offerTryAgain);

    ConnectionController& m_controller;
    ServerListModel* m_model;
    QString m_waitingText;
    QPushButton* m_tryAgain = nullptr;
    int m_selectedRecord = -1;
    int m_clientWidth = -1; // not known yet
    bool m_settingWidths = false;
    bool m_resizedByUser = false;
};
