/*
 * Shows the servers as a table without a visible selection, remembers the record the user chose
 * and hands it to the controller on a double click or Enter. The controller's news arrives through
 * OnUpdate, which refills, empties or redraws the rows, or puts a text and a retry button over
 * them. The choice is kept as a record index, not a row, so sorting leaves it intact, but it has
 * to be dropped before the records are replaced. Column widths follow from the window's width, and
 * a user's own resizing lasts only until the mouse button is released.
 */
#include "ui/ServerListView.h"

#include "app/StringTable.h"
#include "control/ConnectionController.h"
#include "ui/FlagPictures.h"
#include "ui/FocusFrame.h"
#include "ui/ServerListDelegate.h"
#include "ui/ServerListModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

ServerListView::ServerListView(ConnectionController& controller, QWidget* parent)
    : QTableView(parent)
    , m_controller(controller)
    , m_model(new ServerListModel(controller.Servers(), this))
{
    setModel(m_model);
    setItemDelegate(new ServerListDelegate(this));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    // Tab leaves the list for the next control rather than moving from cell to cell.
    setTabKeyNavigation(false);
    setAccessibleName(QStringLiteral("Proxy servers"));
    // The table fills a selected row's background before any delegate draws: the highlight must
    // be the background itself for rows to show no selection.
    QPalette colours = palette();
    // All three groups are needed: the list is painted with the Inactive colours while another
    // window is in front.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        colours.setColor(group, QPalette::Highlight, colours.color(group, QPalette::Base));
        colours.setColor(group, QPalette::HighlightedText, colours.color(group, QPalette::Text));
    }
    setPalette(colours);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Taller than the flag by six pixels, so that the centred picture keeps clear of the grid
    // lines.
    rows->setDefaultSectionSize(FlagPictures::FlagHeight + 6);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    columns->setSectionsClickable(true);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignCenter);
    columns->setMinimumSectionSize(0);
    // A header is a scroll area and gets its mouse events on its viewport, so the filter has to
    // sit there.
    columns->viewport()->installEventFilter(this);
    connect(columns, &QHeaderView::sectionClicked, this, [this](int column) { m_model->SortBy(column); });
    // The signal comes for widths set by code as well; m_settingWidths tells those from a drag.
    connect(columns, &QHeaderView::sectionResized, this, [this] {
        if (!m_settingWidths) {
            m_resizedByUser = true;
        }
    });
    // This selection model was created by setModel above, so the connection has to come after it.
    // Setting another model would bring a new selection model without this connection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ServerListView::onSelectionChanged);

    m_tryAgain = new QPushButton(QStringLiteral("Try again"), viewport());
    m_tryAgain->adjustSize();
    m_tryAgain->hide();
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { m_controller.Service().StartExchange(true); });
}

void ServerListView::showWaitingText(const QString& text, bool offerTryAgain)
{
    m_waitingText = text;
    m_tryAgain->setVisible(offerTryAgain);
    if (offerTryAgain) {
        // WaitingTextArea is in the view's coordinates, while the button is a child of the
        // viewport, which starts below the header. With the viewport at (1, 25) the area shifts by
        // (-1, -25). paintEvent shifts the text likewise, which keeps the button just under it.
        const QRect area = WaitingTextArea.translated(-viewport()->geometry().topLeft());
        m_tryAgain->move(area.center().x() - m_tryAgain->width() / 2, area.bottom() + 4);
    }
    // No model data changes with the text, so nothing else would ask for this repaint.
    viewport()->update();
}

void ServerListView::OnUpdate(UpdateHint hint)
{
    switch (hint) {
    case UpdateHint::ListLoaded:
        showWaitingText({}, false);
        m_model->Rebuild();
        break;
    case UpdateHint::ListAboutToLoad:
        // The row indices name records that are about to go.
        m_selectedRecord = -1;
        m_model->RemoveAll();
        break;
    case UpdateHint::ResponseTimesChanged:
        redrawVisibleRows();
        break;
    // This hint and the failed download change only the text and the button; rows stay until
    // ListAboutToLoad removes them.
    case UpdateHint::WaitingForList:
        showWaitingText(QStringLiteral("Downloading data from the main server, please wait..."), false);
        break;
    case UpdateHint::ListDownloadFailed:
        showWaitingText(Texts::ListDownloadFailed, true);
        break;
    case UpdateHint::StateChanged:
        break;
    }
}

std::array<int, 4> ServerListView::ColumnWidths(int clientWidth)
{
    const int w = clientWidth - WidthTakenElsewhere;
    // The shares add up to w less 2, or slightly less where the divisions round down: w = 400
    // gives 46, 100, 60 and 192, together 398. For w = 16 the first would be -2 and is raised to 0
    // below.
    std::array<int, 4> widths { w / 8 - 4, w / 4, w / 8 + 10, w / 2 - 8 };
    // A window narrower than the panes beside the list leaves nothing, not negative widths.
    for (int& width : widths) {
        width = std::max(width, 0);
    }
    return widths;
}

void ServerListView::SetWindowWidth(int clientWidth)
{
    m_clientWidth = clientWidth;
    applyColumnWidths();
}

void ServerListView::applyColumnWidths()
{
    if (m_clientWidth < 0) {
        return;
    }
    // setColumnWidth emits sectionResized before it returns; without the flag these changes would
    // count as the user's.
    m_settingWidths = true;
    const std::array<int, 4> widths = ColumnWidths(m_clientWidth);
    for (size_t column = 0; column < widths.size(); ++column) {
        setColumnWidth(static_cast<int>(column), widths[column]);
    }
    m_settingWidths = false;
}

bool ServerListView::eventFilter(QObject* watched, QEvent* event)
{
    // Qt tells when a divider moves, not when the drag ends: the mouse button's release ends it.
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Only a resize between press and release counts, so a plain click that sorts does not
            // set the widths again.
            m_resizedByUser = false;
        } else if (event->type() == QEvent::MouseButtonRelease && m_resizedByUser) {
            m_resizedByUser = false;
            // Puts the columns back to the widths computed for the window, undoing the drag.
            applyColumnWidths();
        }
    }
    // The event is passed on in every case; the header still needs it for sorting and dragging.
    return QTableView::eventFilter(watched, event);
}

void ServerListView::onSelectionChanged()
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // An emptied selection keeps the last record chosen. A model reset clears the selection
    // without this signal, which is why OnUpdate resets m_selectedRecord itself.
    if (!rows.isEmpty()) {
        m_selectedRecord = m_model->RecordAt(rows.first().row());
    }
}

void ServerListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        connectToSelected();
    }
}

void ServerListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        // The framed row is the one meant; the first Tab into the list makes it current, not selected.
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // A held key repeats its press: the repeats are swallowed here, so one long press asks for
        // one connection.
        if (!event->isAutoRepeat()) {
            connectToSelected();
        }
        return;
    }
    QTableView::keyPressEvent(event);
}

void ServerListView::connectToSelected()
{
    // The record is looked up anew for each request, as no pointer to it is kept while lists come
    // and go; without a record nothing happens.
    if (const ServerInfo* server = m_controller.Servers().GetAt(m_selectedRecord)) {
        m_controller.Connect(server);
    }
}

// The view redraws the current cell alone on these; the frame goes round the whole row.
void ServerListView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void ServerListView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void ServerListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
}

void ServerListView::redrawVisibleRows()
{
    // rowAt takes viewport coordinates and gives -1 where no row lies, so a negative result at the
    // top means there is nothing to redraw.
    const int first = rowAt(0);
    if (first < 0) {
        return;
    }
    const int last = rowAt(viewport()->height() - 1);
    // A negative last means the rows end above the bottom edge: with 5 rows in a view that has
    // space for 20, rows 0 to 4 are refreshed.
    m_model->RefreshRows(first, last < 0 ? m_model->rowCount() - 1 : last);
}

void ServerListView::paintEvent(QPaintEvent* event)
{
    // The cells are painted first, so that the frame and the waiting text lie on top of them.
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    const QModelIndex current = currentIndex();
    if (hasFocus() && current.isValid()) {
        // Rows show no selection: the keyboard's place needs a mark of its own, inside the grid
        // lines, and closed at the view's edge where the last column runs on out of sight.
        const QRect row = visualRect(current.siblingAtColumn(0))
                              .united(visualRect(current.siblingAtColumn(model()->columnCount() - 1)))
                              .intersected(viewport()->rect());
        FocusFrame::Draw(painter, row.adjusted(1, 1, -1, -1), palette().color(QPalette::Text));
    }
    if (m_waitingText.isEmpty()) {
        return;
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    const QRect area = WaitingTextArea.translated(-viewport()->geometry().topLeft());
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_waitingText);
}
