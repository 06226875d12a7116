/*
 * Tests the server list's view with a controller from a harness: the look of rows and flags,
 * sorting, selection, keyboard use, column widths and the texts shown while there is no list. Most
 * tests load records into the controller's list through show() and then tell the view with an
 * UpdateHint. Rows and records are numbered separately: a sort moves the rows while the records
 * stay in place, so a choice made in the view has to be turned back into a record before a
 * connection starts. Clicks and keys go to the view itself, and a connection shows up as a start
 * noted by the harness's tunnel.
 */
#include "ui/ServerListView.h"

#include "gui/GuiTestMain.h"
#include "gui/Screenshots.h"
#include "gui/ViewControllerHarness.h"
#include "ui/FlagPictures.h"
#include "ui/ServerListModel.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Every column orders these four differently; the comment names the record.
const QByteArray FourServers = "10.0.0.2;9.9.9.1;3128;22;;;US;beta;0\r\n"
                               "10.0.0.10;9.9.9.3;3128;22;;;DE;Alpha;0\r\n"
                               "10.0.0.1;9.9.9.2;3128;22;;;at;alpha;0\r\n"
                               "192.168.0.1;1.1.1.1;3128;22;;;NL;Beta;0\r\n";
// In the order of the records above: beta 120, Alpha -1, alpha 35, Beta 900. The -1 means not
// measured and sorts below every real time.
const int32_t FourResponseTimes[] = { 120, -1, 35, 900 };

} // namespace

class ServerListViewTest final : public QObject
{
    Q_OBJECT

private:
    // The controller's own records, not a copy: the tests write times straight into them, then
    // send the view a hint so that it shows them.
    ServerList& servers() { return m_harness->controller->Servers(); }

    // The times go in after the records are loaded and before the view hears of them, so its first
    // rows already show them. There must be no more times than records; records without one keep
    // what loading gave them.
    void show(const QByteArray& list, const std::vector<int32_t>& responseTimes = {})
    {
        m_harness->load(list);
        for (size_t i = 0; i < responseTimes.size(); ++i) {
            servers().GetAt(static_cast<int>(i))->responseTime = responseTimes[i];
        }
        m_view->OnUpdate(UpdateHint::ListLoaded);
    }

    QString cell(int row, int column) const
    {
        return m_view->model()->index(row, column).data(Qt::DisplayRole).toString();
    }

    /** The comments from top to bottom: the records in the rows' order. */
    QStringList comments() const
    {
        QStringList texts;
        for (int row = 0; row < m_view->model()->rowCount(); ++row) {
            texts << cell(row, ServerOrder::Comments);
        }
        return texts;
    }

    // Takes a row as displayed, not a record: after a sort the same number points at another
    // server. The row must be scrolled into view, or the point hits nothing.
    QPoint rowCentre(int row) const { return m_view->visualRect(m_view->model()->index(row, 1)).center(); }
    /** A row's cells, as far as the view shows them. */
    QRect rowRect(int row) const
    {
        return m_view->visualRect(m_view->model()->index(row, 0))
            .united(m_view->visualRect(m_view->model()->index(row, 3)))
            .intersected(m_view->viewport()->rect());
    }

    /** The view as the window with the keyboard: focus goes where it is given. */
    void activate()
    {
        QApplication::setActiveWindow(m_view.get());
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }

    /** Whether a line of pixels is dotted: every other pixel in the colour. */
    static bool dotted(const QImage& image, QPoint from, QPoint step, int length, QRgb colour)
    {
        // Compares each pixel with its neighbour; exactly one of the two must have the colour. On,
        // off, on, off passes, and so does off, on, off, on, since the first dot may fall on
        // either; two equal neighbours end the search.
        for (int i = 0; i + 1 < length; ++i) {
            const QPoint at = from + step * i;
            if ((image.pixel(at) == colour) == (image.pixel(at + step) == colour)) {
                return false;
            }
        }
        // A line of one pixel or none has no pair to compare, so it counts as not dotted and an
        // empty frame cannot pass.
        return length > 1;
    }
    // A point near the lower edge that lies under the last row as long as the list is short, as
    // with the four test records.
    QPoint belowTheRows() const { return { 50, m_view->viewport()->height() - 5 }; }

    // Clicks the middle of the section, away from its edges, where a press would take hold of the
    // divider and not sort. The position is relative to the header's viewport, which is the widget
    // that receives the click.
    void clickHeader(int column)
    {
        QHeaderView* header = m_view->horizontalHeader();
        const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    }

    static void sendMouse(QWidget* target, QEvent::Type type, const QPoint& position, Qt::MouseButtons held)
    {
        // A move event is caused by no button, so the pressed ones are passed in held alone. For a
        // release, held is what remains down afterwards, which is nothing.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(
            type, QPointF(position), QPointF(target->mapToGlobal(position)), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    /** The pixels of a rectangle of the view that differ from the list's background. */
    QRect drawnWithin(const QImage& image, const QRect& area) const
    {
        const QRgb background = m_view->palette().color(QPalette::Base).rgb();
        QRect drawn;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixel(x, y) != background) {
                    // Grows the rectangle to take in each differing pixel: (4, 3) and (9, 7) give
                    // a rectangle from one to the other, 6 by 5. If nothing is drawn it stays
                    // empty. The area has to lie inside the image and use its coordinates.
                    drawn |= QRect(x, y, 1, 1);
                }
            }
        }
        return drawn;
    }

private slots:
    // Runs before each test and each data row, so every one starts with an empty list and a new
    // view. The harness comes first because the view is built on its controller. The width given
    // for the window sets the columns and is separate from the view's own size.
    void init()
    {
        m_harness = std::make_unique<ViewControllerHarness>();
        m_view = std::make_unique<ServerListView>(*m_harness->controller, nullptr);
        m_view->resize(700, 300);
        m_view->SetWindowWidth(1000);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // The view goes first, since it refers to the controller that the harness owns.
    void cleanup()
    {
        m_view.reset();
        m_harness.reset();
    }

    void theListLooksAsItShould()
    {
        show(FourServers);
        const QStringList headers { "Country", "IP Address", "Response", "Comments" };
        QCOMPARE(m_view->model()->columnCount(), 4);
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(m_view->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
            QCOMPARE(m_view->model()->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                     Qt::Alignment(Qt::AlignCenter));
        }
        // The row height follows from the flag's height plus 6 pixels; with the flags 11 high this
        // gives the 17 expected on the next line.
        QCOMPARE(m_view->rowHeight(0), FlagPictures::FlagHeight + 6);
        QCOMPARE(m_view->rowHeight(3), 17);
        QCOMPARE(m_view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(m_view->showGrid());
        QCOMPARE(m_view->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(!m_view->verticalHeader()->isVisible());
        QCOMPARE(m_view->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(m_view->font().pointSize(), 8);
    }

    // The limit lies between 0 and 1: zero and negative times both read "Unknown", and 1 is the
    // smallest value shown as a time. Large values stay in milliseconds and are not turned into
    // seconds.
    void theCellsShowTheRecord_data()
    {
        QTest::addColumn<int32_t>("responseTime");
        QTest::addColumn<QString>("response");
        QTest::newRow("never measured") << int32_t(-1) << "Unknown";
        QTest::newRow("no time at all") << int32_t(0) << "Unknown";
        QTest::newRow("one millisecond") << int32_t(1) << "1 ms";
        QTest::newRow("measured") << int32_t(250) << "250 ms";
        QTest::newRow("slow") << int32_t(12000) << "12000 ms";
    }

    void theCellsShowTheRecord()
    {
        QFETCH(int32_t, responseTime);
        QFETCH(QString, response);
        show("10.0.0.7;192.168.7.7;3128;22;;;DE;Frankfurt 2;0\r\n", { responseTime });
        // The country cell has no display text; it carries the flag as a picture and the country's
        // name for screen readers and the tool tip.
        QCOMPARE(cell(0, ServerOrder::Country), QString());
        QCOMPARE(cell(0, ServerOrder::IpAddress), QStringLiteral("192.168.7.7"));
        QCOMPARE(cell(0, ServerOrder::Response), response);
        QCOMPARE(cell(0, ServerOrder::Comments), QStringLiteral("Frankfurt 2"));

        // A later ping pass: the same row shows the new time.
        servers().GetAt(0)->responseTime = 77;
        // Only this hint is sent, with no new ListLoaded, so the row must read the changed record
        // without being rebuilt.
        m_view->OnUpdate(UpdateHint::ResponseTimesChanged);
        QCOMPARE(cell(0, ServerOrder::Response), QStringLiteral("77 ms"));
    }

    // Name and flag are looked up separately: "IN" is known by name but has no flag of its own,
    // while "at" in lower case matches neither, as codes are compared with their case.
    void theCountryCellShowsTheFlagCentred_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("name");
        QTest::newRow("Germany") << "DE" << 290 << "Germany";
        QTest::newRow("United Kingdom") << "UK" << 285 << "United Kingdom";
        QTest::newRow("lower-case at") << "at" << ServerList::UnknownFlag << "Unknown";
        QTest::newRow("India") << "IN" << ServerList::UnknownFlag << "India";
        QTest::newRow("not a country") << "XX" << ServerList::UnknownFlag << "Unknown";
    }

    void theCountryCellShowsTheFlagCentred()
    {
        QFETCH(QString, country);
        QFETCH(int, flag);
        QFETCH(QString, name);
        show(QStringLiteral("10.0.0.1;10.1.1.1;3128;22;;;%1;c;0\r\n").arg(country).toUtf8());
        const QModelIndex index = m_view->model()->index(0, ServerOrder::Country);
        const QPixmap shown = index.data(Qt::DecorationRole).value<QPixmap>();
        QVERIFY(!shown.isNull());
        // Compared as images, because QPixmap has no comparison by content.
        QCOMPARE(shown.toImage(), FlagPictures::ForResource(flag).toImage());

        const QImage image = m_view->viewport()->grab().toImage();
        const QRect cellRect = m_view->visualRect(index);
        // Measures what was really painted, as the right picture in the model could still be drawn
        // in the wrong place or size. Halving drops an odd pixel: in a cell 16 high, a flag of 11
        // begins (16 - 11) / 2 = 2 pixels down.
        const QRect drawn = drawnWithin(image, cellRect);
        QCOMPARE(drawn.size(), QSize(16, 11));
        QCOMPARE(drawn.left() - cellRect.left(), (cellRect.width() - 16) / 2);
        QCOMPARE(drawn.top() - cellRect.top(), (cellRect.height() - 11) / 2);

        // In words, the flag is its country's name: for a screen reader, and under the mouse.
        QCOMPARE(index.data(Qt::AccessibleTextRole).toString(), name);
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), name);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(m_view.get());
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface* flagCell = table->tableInterface()->cellAt(0, ServerOrder::Country);
        QVERIFY(flagCell);
        QCOMPARE(flagCell->text(QAccessible::Name), name);
        QCOMPARE(table->tableInterface()->cellAt(0, ServerOrder::IpAddress)->text(QAccessible::Name),
                 QStringLiteral("10.1.1.1"));
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Proxy servers"));
    }

    void headerClicksSortAndFlip_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("firstClick");
        QTest::addColumn<QStringList>("secondClick");
        // The first click sorts downwards and the second upwards. Codes are compared by character,
        // where small letters come after capitals, so downwards gives at, US, NL, DE: the records
        // alpha, beta, Beta, Alpha.
        QTest::newRow("Country by code") << int(ServerOrder::Country)
                                         << QStringList { "alpha", "beta", "Beta", "Alpha" }
                                         << QStringList { "Alpha", "Beta", "beta", "alpha" };
        QTest::newRow("IP Address by destIp")
            << int(ServerOrder::IpAddress) << QStringList { "Beta", "beta", "Alpha", "alpha" }
            << QStringList { "alpha", "Alpha", "beta", "Beta" };
        // Downwards the times run 900, 120, 35, -1, so a server that was never measured comes last
        // on the first click and first on the second.
        QTest::newRow("Response, slowest first")
            << int(ServerOrder::Response) << QStringList { "Beta", "beta", "alpha", "Alpha" }
            << QStringList { "Alpha", "alpha", "beta", "Beta" };
        QTest::newRow("Comments by character code")
            << int(ServerOrder::Comments) << QStringList { "beta", "alpha", "Beta", "Alpha" }
            << QStringList { "Alpha", "Beta", "alpha", "beta" };
    }

    void headerClicksSortAndFlip()
    {
        QFETCH(int, column);
        QFETCH(QStringList, firstClick);
        QFETCH(QStringList, secondClick);
        show(FourServers, std::vector<int32_t>(std::begin(FourResponseTimes), std::end(FourResponseTimes)));
        // Before any click the rows stand in the order of the list, which is none of the sorted
        // orders expected below.
        QCOMPARE(comments(), (QStringList { "beta", "Alpha", "alpha", "Beta" }));

        clickHeader(column);
        QCOMPARE(comments(), firstClick);
        clickHeader(column);
        QCOMPARE(comments(), secondClick);
        // A third click gives the first order again: the header switches between two directions
        // and has no step back to the unsorted list.
        clickHeader(column);
        QCOMPARE(comments(), firstClick);
        QCOMPARE(servers().GetAt(0)->comment, QStringLiteral("beta")); // the records stay in their order
    }

    void theWaitingTextShowsUntilTheListIsLoaded()
    {
        const QString waiting = QStringLiteral("Downloading data from the main server, please wait...");
        const QRect area(4, 40, 508, 30); // inside the view's frame
        // Grabs the whole view, header and frame included, so the area is in the view's
        // coordinates and not in those of its viewport.
        const auto drawnText = [&] { return drawnWithin(m_view->grab().toImage(), area); };
        QVERIFY(drawnText().isEmpty());

        m_view->OnUpdate(UpdateHint::WaitingForList);
        QCOMPARE(m_view->WaitingText(), waiting);
        const QRect drawn = drawnText();
        QVERIFY(!drawn.isEmpty());
        // A text centred over the pixels 0 to 515 has left and right edges that add up to 515,
        // such as 100 and 415. The allowance of 4 on the sum lets it sit up to 2 pixels off the
        // middle.
        QVERIFY2(std::abs(drawn.left() + drawn.right() - 515) <= 4, "centred between 0 and 516");
        // Letters do not fill the full height of their line, so the first painted pixel may lie a
        // few below the rectangle's top at 40.
        QVERIFY2(drawn.top() >= 40 && drawn.top() <= 46, "from the rectangle's top");
        saveScreenshot(m_view->grab(), QStringLiteral("server-list-waiting"));

        // A change of connection state must leave the text alone; the loaded list is what clears
        // it.
        m_view->OnUpdate(UpdateHint::StateChanged);
        QCOMPARE(m_view->WaitingText(), waiting);
        m_view->OnUpdate(UpdateHint::ListLoaded);
        QCOMPARE(m_view->WaitingText(), QString());
        QVERIFY(drawnText().isEmpty());
    }

    void aListThatCannotBeHadSaysSoAndOffersToTryAgain()
    {
        m_view->OnUpdate(UpdateHint::WaitingForList);
        // isHidden() asks about the button's own state, so the answer does not depend on whether
        // the view around it is on screen.
        QVERIFY(m_view->TryAgainButton().isHidden());
        m_view->OnUpdate(UpdateHint::ListDownloadFailed);
        QCOMPARE(m_view->WaitingText(), QStringLiteral("Can't download updated list of proxy servers."));
        QVERIFY(!m_view->TryAgainButton().isHidden());
        const QRect button = m_view->TryAgainButton().geometry();
        // The text's rectangle starts at 40 and is 30 high, so its last line is 69 in the view's
        // coordinates. Taking off the viewport's offset turns this into the coordinates of the
        // button's geometry.
        QVERIFY2(button.top() > 69 - m_view->viewport()->y(), "under the text");
        saveScreenshot(m_view->grab(), QStringLiteral("server-list-download-failed"));

        // The view has sent nothing before this click, so a count of one shows that the button
        // asks for the list, and asks once.
        QTest::mouseClick(&m_view->TryAgainButton(), Qt::LeftButton);
        QCOMPARE(m_harness->exchange->requests.size(), size_t(1));
        // The download's start brings the waiting text back, and the list its rows.
        m_view->OnUpdate(UpdateHint::WaitingForList);
        QVERIFY(m_view->TryAgainButton().isHidden());
        show(FourServers);
        QCOMPARE(m_view->WaitingText(), QString());
        QVERIFY(m_view->TryAgainButton().isHidden());
    }

    void aNewListReplacesTheRows()
    {
        show(FourServers);
        // Sorted downwards by comment, "beta" is on top, so row 0 holds record 0 and the selection
        // below has a known record to lose.
        clickHeader(ServerOrder::Comments);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(0));
        QCOMPARE(m_view->SelectedRecord(), 0);

        // This hint has to come before the records are replaced. It empties the model and drops
        // the selection, so no row is left that points at a record about to go; ListLoaded then
        // builds the rows anew.
        m_view->OnUpdate(UpdateHint::ListAboutToLoad);
        QCOMPARE(m_view->model()->rowCount(), 0);
        QCOMPARE(m_view->SelectedRecord(), -1);
        m_harness->load("10.0.0.8;r8;3128;22;;;SE;second;0\r\n10.0.0.9;r9;3128;22;;;NO;first;0\r\n");
        m_view->grab(); // a paint between the two hints reads no record
        m_view->OnUpdate(UpdateHint::ListLoaded);
        QCOMPARE(comments(), (QStringList { "second", "first" })); // rebuilt in the list order
    }

    void aPingPassRedrawsTheVisibleRowsOnly()
    {
        QByteArray list;
        for (int i = 0; i < 100; ++i) {
            list += QStringLiteral("10.0.1.%1;r;3128;22;;;DE;%1;0\r\n").arg(i).toUtf8();
        }
        show(list);
        // The spies are made after the list is shown, so the signals of loading are not counted. A
        // reset or a new layout during a ping pass would mean that the rows were rebuilt and not
        // just redrawn.
        QSignalSpy changed(m_view->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(m_view->model(), &QAbstractItemModel::modelReset);
        QSignalSpy laidOut(m_view->model(), &QAbstractItemModel::layoutChanged);

        m_view->OnUpdate(UpdateHint::StateChanged);
        QCOMPARE(changed.count() + reset.count() + laidOut.count(), 0);

        for (const int scrolledTo : { 0, 60 }) {
            m_view->verticalScrollBar()->setValue(scrolledTo);
            // Cleared for each scroll position, so the count and the rows read below belong to
            // this pass alone.
            changed.clear();
            // All hundred records change, yet a single dataChanged is expected that covers no more
            // than the rows on screen.
            for (int i = 0; i < servers().GetCount(); ++i) {
                servers().GetAt(i)->responseTime = 42;
            }
            m_view->OnUpdate(UpdateHint::ResponseTimesChanged);
            QCOMPARE(changed.count(), 1);
            const QModelIndex first = changed.first().at(0).toModelIndex();
            const QModelIndex last = changed.first().at(1).toModelIndex();
            // The range must begin at the row under the viewport's top pixel and end at the one
            // under its bottom pixel, whatever the scroll position.
            QCOMPARE(first.row(), m_view->rowAt(0));
            QCOMPARE(last.row(), m_view->rowAt(m_view->viewport()->height() - 1));
            // With rows 17 high, a view of 300 has room for about 18, so a range of 20 or more
            // would reach past the screen.
            QVERIFY(last.row() - first.row() < 20);
            QCOMPARE(first.column(), 0);
            QCOMPARE(last.column(), 3);
            QCOMPARE(cell(first.row(), ServerOrder::Response), QStringLiteral("42 ms"));
        }
        QCOMPARE(reset.count(), 0);
    }

    void aDoubleClickConnectsToTheSelectedServer()
    {
        show(FourServers);
        // The first click selects the row and must not connect. In an unsorted list row 2 is
        // record 2, whose first two fields are the destIp and remoteIp that the tunnel receives.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(2));
        QCOMPARE(m_view->SelectedRecord(), 2);
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(2));
        QCOMPARE(m_harness->tunnel->started.size(), size_t(1));
        QCOMPARE(m_harness->tunnel->started.front().destIp, QStringLiteral("10.0.0.1"));
        QCOMPARE(m_harness->tunnel->started.front().remoteIp, QStringLiteral("9.9.9.2"));
    }

    void theSelectionFollowsItsRecordThroughASort()
    {
        show(FourServers, std::vector<int32_t>(std::begin(FourResponseTimes), std::end(FourResponseTimes)));
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(3));
        QCOMPARE(m_view->SelectedRecord(), 3);
        // "Beta" moves from row 3 to row 0. Its record number stays 3, so SelectedRecord() must
        // not change although the selected row does.
        clickHeader(ServerOrder::Response); // "Beta" (900 ms) comes first
        QCOMPARE(m_view->SelectedRecord(), 3);
        const QModelIndexList selected = m_view->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 0);

        // Connecting from row 0 must reach record 3, 192.168.0.1. A view that took the row for the
        // record would start 10.0.0.2.
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(0));
        QCOMPARE(m_harness->tunnel->started.size(), size_t(1));
        QCOMPARE(m_harness->tunnel->started.front().destIp, QStringLiteral("192.168.0.1"));
    }

    void aDoubleClickWithoutASelectionDoesNothing_data()
    {
        QTest::addColumn<bool>("selectFirst");
        QTest::newRow("no row selected yet") << false;
        QTest::newRow("the selection went with the old list") << true;
    }

    void aDoubleClickWithoutASelectionDoesNothing()
    {
        QFETCH(bool, selectFirst);
        show(FourServers);
        // Selects a row and then sends the two hints of a reload without loading anything: the
        // same records come back, but the selection must not.
        if (selectFirst) {
            QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(1));
            QCOMPARE(m_view->SelectedRecord(), 1);
            m_view->OnUpdate(UpdateHint::ListAboutToLoad);
            m_view->OnUpdate(UpdateHint::ListLoaded);
        }
        // Makes sure that the point really misses every row; otherwise the double click would test
        // something else.
        QVERIFY(!m_view->indexAt(belowTheRows()).isValid());
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, belowTheRows());
        QCOMPARE(m_view->SelectedRecord(), -1);
        QVERIFY(m_harness->tunnel->started.empty());
        QVERIFY(!m_harness->controller->IsBusy());
    }

    void enterConnectsToTheCurrentRow_data()
    {
        QTest::addColumn<int>("clicked"); // -1: none
        QTest::addColumn<bool>("tabbedIn");
        QTest::addColumn<int>("downs");
        QTest::addColumn<bool>("reloaded");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("destIp"); // empty: no connection
        QTest::newRow("Return on a clicked row") << 2 << false << 0 << false << int(Qt::Key_Return) << "10.0.0.1";
        QTest::newRow("Return on the row Tab came to") << -1 << true << 0 << false << int(Qt::Key_Return) << "10.0.0.2";
        // Tab makes row 0 current, and three Down keys lead to row 3, which is 192.168.0.1. In the
        // same way one Down from clicked row 1 gives row 2, which is 10.0.0.1.
        QTest::newRow("keypad Enter after the arrows")
            << -1 << true << 3 << false << int(Qt::Key_Enter) << "192.168.0.1";
        QTest::newRow("the arrows from a clicked row") << 1 << false << 1 << false << int(Qt::Key_Enter) << "10.0.0.1";
        QTest::newRow("no row since a new list") << 1 << false << 0 << true << int(Qt::Key_Return) << QString();
    }

    void enterConnectsToTheCurrentRow()
    {
        QFETCH(int, clicked);
        QFETCH(bool, tabbedIn);
        QFETCH(int, downs);
        QFETCH(bool, reloaded);
        QFETCH(int, key);
        QFETCH(QString, destIp);
        show(FourServers);
        activate();
        if (clicked >= 0) {
            QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(clicked));
        }
        if (tabbedIn) {
            m_view->clearFocus(); // as if on another control before
            // Coming in by Tab with no current row makes the first one current, so Return works
            // without an arrow key or a click before it.
            m_view->setFocus(Qt::TabFocusReason);
            QVERIFY(m_view->hasFocus());
        }
        for (int i = 0; i < downs; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        }
        if (reloaded) {
            m_view->OnUpdate(UpdateHint::ListAboutToLoad);
            m_view->OnUpdate(UpdateHint::ListLoaded);
        }
        // The keypad's Enter arrives with the keypad modifier set, so it is sent that way here;
        // both keys must connect.
        QTest::keyClick(
            m_view.get(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::KeyboardModifiers {});
        if (destIp.isEmpty()) {
            QVERIFY(m_harness->tunnel->started.empty());
            QVERIFY(!m_harness->controller->IsBusy());
            return;
        }
        QCOMPARE(m_harness->tunnel->started.size(), size_t(1));
        QCOMPARE(m_harness->tunnel->started.front().destIp, destIp);
        // The arrows move the current row, and the selected record has to follow it, so that Enter
        // and a double click mean the same server.
        QCOMPARE(m_view->SelectedRecord(), m_view->Model().RecordAt(m_view->currentIndex().row()));
    }

    void theCurrentRowIsFramedWhileTheListHasTheKeyboard()
    {
        show(FourServers);
        activate();
        const QRgb text = m_view->palette().color(QPalette::Text).rgb();
        const auto grab = [this] { return m_view->viewport()->grab().toImage(); };
        const auto framed = [&](const QImage& image, int row) {
            // The frame runs one pixel inside the row's visible edge, and all four sides must be
            // dotted in the text colour.
            const QRect frame = rowRect(row).adjusted(1, 1, -1, -1);
            return dotted(image, frame.topLeft(), QPoint(1, 0), frame.width(), text)
                   && dotted(image, frame.bottomLeft(), QPoint(1, 0), frame.width(), text)
                   && dotted(image, frame.topLeft(), QPoint(0, 1), frame.height(), text)
                   && dotted(image, frame.topRight(), QPoint(0, 1), frame.height(), text);
        };
        m_view->clearFocus(); // as if on another control before
        // The picture without the keyboard serves as the measure for all later ones: whatever
        // differs from it has to be the frame.
        const QImage unfocused = grab();
        QVERIFY(!framed(unfocused, 0));

        m_view->setFocus(Qt::TabFocusReason);
        QCOMPARE(m_view->currentIndex().row(), 0);
        QImage focused = grab();
        QVERIFY(framed(focused, 0));
        // The frame alone: the row's cells and the other rows look as before.
        QCOMPARE(focused.copy(rowRect(0).adjusted(2, 2, -2, -2)), unfocused.copy(rowRect(0).adjusted(2, 2, -2, -2)));
        QCOMPARE(focused.copy(rowRect(1)), unfocused.copy(rowRect(1)));

        // Down moves the frame to row 1; Right changes the current cell but must leave the frame
        // around the whole row. Row 0 then has to look as it did without focus.
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QTest::keyClick(m_view.get(), Qt::Key_Right); // another cell of the same row
        focused = grab();
        QVERIFY(framed(focused, 1));
        QCOMPARE(focused.copy(rowRect(0)), unfocused.copy(rowRect(0)));
        saveScreenshot(m_view->grab(), QStringLiteral("server-list-focused-row"));

        m_view->clearFocus();
        // Without the keyboard the frame must vanish with no trace, although the view has had a
        // current row in the meantime.
        QCOMPARE(grab(), unfocused);
    }

    void rowsAreDrawnWithoutASelectionHighlight()
    {
        show(FourServers);
        const QImage before = m_view->viewport()->grab().toImage();
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(1));
        // Confirms that the row is selected, so the missing highlight below cannot come from a
        // click that selected nothing.
        QCOMPARE(m_view->selectionModel()->selectedRows().size(), 1);
        m_view->clearFocus(); // the keyboard's frame has a test of its own
        const QImage after = m_view->viewport()->grab().toImage();
        const QRgb highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight).rgb();
        const QRect row = m_view->visualRect(m_view->model()->index(1, 0))
                              .united(m_view->visualRect(m_view->model()->index(1, 3)))
                              .intersected(m_view->viewport()->rect());
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                QVERIFY(after.pixel(x, y) != highlight);
            }
        }
        // Stricter than the search for one colour: selecting must not alter a single pixel of the
        // row, neither text nor background.
        QCOMPARE(after.copy(row), before.copy(row));
    }

    // Widths are in column order, the divider is the column whose right edge is dragged, and a
    // negative drag goes left. In the first row, Response grows from 102 to 142 during the drag
    // and falls back to 102 on release.
    void columnWidthsFollowTheWindowAndSnapBack_data()
    {
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("divider");
        QTest::addColumn<int>("drag");
        QTest::newRow("1000 wide, Response's divider right") << 1000 << QList<int> { 88, 185, 102, 362 } << 2 << 40;
        QTest::newRow("1000 wide, Country's divider left") << 1000 << QList<int> { 88, 185, 102, 362 } << 0 << -30;
        QTest::newRow("777 wide, IP Address's divider right") << 777 << QList<int> { 60, 129, 74, 250 } << 1 << 25;
        QTest::newRow("700 wide, Comments' divider left") << 700 << QList<int> { 51, 110, 65, 212 } << 3 << -50;
    }

    void columnWidthsFollowTheWindowAndSnapBack()
    {
        QFETCH(int, clientWidth);
        QFETCH(QList<int>, widths);
        QFETCH(int, divider);
        QFETCH(int, drag);
        show(FourServers);
        m_view->SetWindowWidth(clientWidth);
        const auto columnWidths = [this] {
            QList<int> result;
            for (int column = 0; column < 4; ++column) {
                result << m_view->columnWidth(column);
            }
            return result;
        };
        QCOMPARE(columnWidths(), widths);
        // The static calculation must give the same widths as those applied to the view, so the
        // two cannot drift apart.
        const std::array<int, 4> computed = ServerListView::ColumnWidths(clientWidth);
        QCOMPARE(QList<int>(computed.begin(), computed.end()), widths);

        QHeaderView* header = m_view->horizontalHeader();
        QWidget* target = header->viewport();
        // The last pixel of the section, where the header takes a press as a grip on the divider
        // and not as a click that sorts.
        const QPoint grip(header->sectionViewportPosition(divider) + header->sectionSize(divider) - 1,
                          header->height() / 2);
        sendMouse(target, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        sendMouse(target, QEvent::MouseMove, grip + QPoint(drag / 2, 0), Qt::LeftButton);
        sendMouse(target, QEvent::MouseMove, grip + QPoint(drag, 0), Qt::LeftButton);
        // While the button is held the column follows the mouse; the return to the computed widths
        // belongs to the release.
        QCOMPARE(m_view->columnWidth(divider), widths[divider] + drag);
        sendMouse(target, QEvent::MouseButtonRelease, grip + QPoint(drag, 0), Qt::NoButton);
        QCOMPARE(columnWidths(), widths);
    }

    // Mostly for a person to look at: the rows mix flags, a code that is not recognised, and times
    // of -1, 0 and 1 around the limit for "Unknown". The only check is that the picture has the
    // view's size.
    void picture()
    {
        show("10.0.0.2;185.12.40.7;3128;22;;;DE;Frankfurt;0\r\n"
             "10.0.0.3;185.12.41.9;3128;22;;;UK;London;0\r\n"
             "10.0.0.4;185.12.42.3;3128;22;;;US;New York;0\r\n"
             "10.0.0.5;185.12.43.1;3128;22;;;JP;Tokyo;0\r\n"
             "10.0.0.6;185.12.44.5;3128;22;;;at;lower-case code;0\r\n"
             "10.0.0.7;185.12.45.2;3128;22;;;SE;Stockholm;0\r\n",
             { 48, 61, -1, 230, 0, 1 });
        m_view->resize(m_view->width(), 160);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rowCentre(1));
        const QPixmap shot = m_view->grab();
        QCOMPARE(shot.size(), m_view->size());
        saveScreenshot(shot, QStringLiteral("server-list"));
    }

private:
    std::unique_ptr<ViewControllerHarness> m_harness;
    // Declared after the harness, so even without cleanup() it would be destroyed before the
    // controller it refers to.
    std::unique_ptr<ServerListView> m_view;
};

SVO_GUI_TEST(ServerListViewTest)
#include "ServerListViewTest.moc"
