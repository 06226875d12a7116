/*
 * Tests the country box from its data to its pixels. The data tests fill it with entries and read
 * back the selection, texts, values and pictures. The drawing tests paint one entry into an image,
 * or grab the shown box and its open list, and then look for exact colours and for the flag's
 * pixels. The two helpers that search images do the measuring, so the expected places are plain
 * coordinates.
 */
#include "ui/CountryComboBox.h"

#include "gui/GuiTestMain.h"
#include "gui/Screenshots.h"
#include "gui/ViewControllerHarness.h"
#include "service/ServerList.h"
#include "ui/CountryEntryDelegate.h"
#include "ui/FlagPictures.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>

#include <memory>

namespace {

// The tests rely on these positions: with five entries, 4 is the last valid index and 5 the first
// past the end, and index 3 is Germany with picture 290.
std::vector<ToolStripLogic::ChoiceEntry> someEntries()
{
    return {
        { QStringLiteral("Last Session"), QStringLiteral("1"), 177 },
        { QStringLiteral("Nearest Place"), QStringLiteral("2"), 176 },
        { QStringLiteral("Any Country"), QStringLiteral("3"), 176 },
        { QStringLiteral("Germany"), QStringLiteral("DE"), 290 },
        { QStringLiteral("United Kingdom"), QStringLiteral("UK"), 285 },
    };
}

/** The bounding box of the pixels of one colour. */
QRect pixelsOf(const QImage& image, QRgb colour)
{
    QRect found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour) {
                // Uniting with a null rectangle gives the other one, so the first match starts the
                // box. With no match the result stays QRect(), which callers compare against to
                // say that the colour is absent.
                found |= QRect(x, y, 1, 1);
            }
        }
    }
    return found;
}

/** Where a picture appears in an image, or (-1, -1). Pixels only: a file's colour space does not count. */
QPoint find(const QImage& image, const QImage& picture)
{
    const QImage haystack = image.convertToFormat(QImage::Format_RGB32);
    const QImage needle = picture.convertToFormat(QImage::Format_RGB32);
    const auto matchesAt = [&](int left, int top) {
        for (int y = 0; y < needle.height(); ++y) {
            for (int x = 0; x < needle.width(); ++x) {
                if (haystack.pixel(left + x, top + y) != needle.pixel(x, y)) {
                    return false;
                }
            }
        }
        return true;
    };
    // The bounds keep the whole picture inside the image, so matchesAt never reads past an edge. A
    // picture larger than the image gives no position to try, and so (-1, -1).
    for (int y = 0; y + needle.height() <= haystack.height(); ++y) {
        for (int x = 0; x + needle.width() <= haystack.width(); ++x) {
            if (matchesAt(x, y)) {
                return { x, y };
            }
        }
    }
    return { -1, -1 };
}

} // namespace

class CountryComboBoxTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and each of its data rows, so no row
    // sees the entries or selection of the one before.
    void init() { m_box = std::make_unique<CountryComboBox>(nullptr); }
    void cleanup() { m_box.reset(); }

    void fillSelects_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("current");
        QTest::newRow("the first") << 0 << 0;
        QTest::newRow("a country") << 4 << 4;
        // An index that fits no entry, too high or negative, falls back to the first.
        QTest::newRow("past the end") << 5 << 0;
        QTest::newRow("none") << -1 << 0;
    }

    void fillSelects()
    {
        QFETCH(int, selected);
        QFETCH(int, current);
        // Attached before Fill, so that a signal sent while filling would be counted.
        QSignalSpy changed(m_box.get(), &QComboBox::currentIndexChanged);
        m_box->Fill(someEntries(), selected);
        QCOMPARE(m_box->currentIndex(), current);
        QCOMPARE(changed.count(), 0); // filling is no choice of the user's
    }

    void entriesHaveTheirTextValueAndPicture()
    {
        m_box->Fill(someEntries(), 1);
        QCOMPARE(m_box->count(), 5);
        const std::vector<ToolStripLogic::ChoiceEntry> entries = someEntries();
        for (int i = 0; i < m_box->count(); ++i) {
            const ToolStripLogic::ChoiceEntry& entry = entries[static_cast<size_t>(i)];
            QCOMPARE(m_box->itemText(i), entry.text);
            QCOMPARE(m_box->Value(i), entry.value);
            const QPixmap picture = m_box->itemData(i, Qt::DecorationRole).value<QPixmap>();
            QCOMPARE(picture.size(), FlagPictures::ForResource(entry.bitmap).size());
        }
        QCOMPARE(m_box->Value(5), QString());
        QCOMPARE(m_box->Value(-1), QString());

        // Filling again replaces the entries: the count is 1, not 6.
        m_box->Fill({ { QStringLiteral("Sweden"), QStringLiteral("SE"), 278 } }, 0);
        QCOMPARE(m_box->count(), 1);
        QCOMPARE(m_box->Value(0), QStringLiteral("SE"));
        m_box->Clear();
        QCOMPARE(m_box->count(), 0);
        QCOMPARE(m_box->currentIndex(), -1);
        QCOMPARE(m_box->Value(0), QString());
        // With no entries there is no first one to fall back to, so the index is -1 whatever was
        // asked for.
        m_box->Fill({}, 3);
        QCOMPARE(m_box->currentIndex(), -1);
    }

    void aLowerCaseAtIsAnUnknownCountry()
    {
        ViewControllerHarness harness;
        // Two servers that differ in their country field, one of them in lower case. The box must
        // keep "at" as the entry's value although its text is "Unknown".
        harness.load("10.0.0.1;r1;3128;22;;;at;;0\r\n10.0.0.2;r2;3128;22;;;DE;;0\r\n");
        const std::vector<ToolStripLogic::ChoiceEntry> entries = ToolStripLogic(*harness.controller).ChoiceEntries();
        m_box->Fill(entries, 0);
        const int at = m_box->findData(QStringLiteral("at"));
        QVERIFY(at >= 0);
        QCOMPARE(m_box->itemText(at), QStringLiteral("Unknown"));
        QCOMPARE(entries[static_cast<size_t>(at)].bitmap, 292);

        // The unknown flag, its white question mark see-through.
        const QImage shown =
            m_box->itemData(at, Qt::DecorationRole).value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage flag = FlagPictures::ForResource(292).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown.size(), flag.size());
        int seeThrough = 0;
        for (int y = 0; y < flag.height(); ++y) {
            for (int x = 0; x < flag.width(); ++x) {
                if (flag.pixel(x, y) == qRgb(255, 255, 255)) {
                    QCOMPARE(qAlpha(shown.pixel(x, y)), 0);
                    ++seeThrough;
                } else {
                    QCOMPARE(shown.pixel(x, y), flag.pixel(x, y));
                }
            }
        }
        // Without this, a flag with no pure white pixel would pass the loop with the see-through
        // check never made.
        QVERIFY(seeThrough > 0);
    }

    void anEntryIsDrawnAsItShould_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("plain") << false << false << false;
        QTest::newRow("with the focus") << false << true << false;
        QTest::newRow("the open list's highlighted entry") << true << true << true;
        // Tells the two flags apart: selected chooses the background, highlighted the text colour,
        // so this row expects black text on the highlight colour.
        QTest::newRow("selected, not highlighted") << true << false << false;
    }

    void anEntryIsDrawnAsItShould()
    {
        QFETCH(bool, selected);
        QFETCH(bool, focus);
        QFETCH(bool, highlighted);
        const QRgb red = qRgb(220, 0, 0);
        QPixmap picture(16, 11);
        picture.fill(QColor(red));
        QImage image(220, CountryEntryDelegate::EntryHeight, QImage::Format_ARGB32);
        // A colour the entry does not use: any magenta left after painting is a pixel that
        // PaintEntry failed to cover.
        image.fill(Qt::magenta);
        const QPalette palette = m_box->palette();
        {
            // The painter's scope ends before the image is read, so that painting is finished by
            // then.
            QPainter painter(&image);
            CountryEntryDelegate::PaintEntry(
                painter, image.rect(), palette, picture, QStringLiteral("Germany"), selected, focus, highlighted);
        }
        const QRgb background = palette.color(selected ? QPalette::Highlight : QPalette::Base).rgb();
        QCOMPARE(image.pixel(5, 10), background);
        QCOMPARE(pixelsOf(image, qRgb(255, 0, 255)), QRect());
        // The 16 by 11 picture starts 10 px from the left and is centred in a row 20 px high: (20
        // - 11) / 2 = 4.
        QCOMPARE(pixelsOf(image, red), QRect(10, 4, 16, 11));

        const QRgb textColour = highlighted ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        // The copy starts right of the picture and leaves out the outermost pixels, where the
        // focus frame is drawn. Translating by the same offset turns the result back into the
        // row's coordinates.
        const QRect text = pixelsOf(image.copy(30, 1, 189, 18), textColour).translated(30, 1);
        QVERIFY(!text.isEmpty());
        QVERIFY2(text.left() >= 40 && text.left() <= 42, "the text starts 40 px from the left");
        // Rows run from 0 to 19, so a centred box has top + bottom = 19. A text from 5 to 16 gives
        // 21, which is 2 off and passes; the limit of 4 allows a shift of 2 px.
        QVERIFY2(std::abs(text.top() + text.bottom() - 19) <= 4, "centred vertically");
        const QRgb other = highlighted ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        // The other text colour must be absent, but that can be tested only where neither the
        // focus frame nor a background of that same colour could supply it.
        if (!focus && other != background) {
            QCOMPARE(pixelsOf(image.copy(30, 0, 190, 20), other), QRect());
        }

        int edge = 0;
        for (int x = 0; x < image.width(); ++x) {
            // The middle of the top pixel row is free of text and picture, so a differing pixel
            // there comes from the focus frame.
            edge += image.pixel(x, 0) != background ? 1 : 0;
        }
        QCOMPARE(edge > 0, focus);
    }

    void theListAndTheBoxShowTheEntries()
    {
        m_box->Fill(someEntries(), 3);
        m_box->resize(180, m_box->sizeHint().height());
        m_box->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));
        QVERIFY(m_box->height() >= CountryEntryDelegate::EntryHeight);

        // The closed box: the current entry's flag 10 px into its field, on the window colour.
        const QImage closed = m_box->grab().toImage();
        saveScreenshot(m_box->grab(), QStringLiteral("country-box-closed"));
        const QImage germany = FlagPictures::ForResource(290).toImage();
        QStyleOptionComboBox option;
        option.initFrom(m_box.get());
        option.subControls = QStyle::SC_All;
        option.frame = m_box->hasFrame();
        // The style is asked where the field lies, as its frame and arrow take a share of the box
        // that differs between styles.
        const QRect field =
            m_box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, m_box.get());
        QCOMPARE(find(closed, germany),
                 QPoint(field.left() + CountryEntryDelegate::PictureLeft, field.top() + (field.height() - 11) / 2));

        m_box->showPopup();
        QAbstractItemView* list = m_box->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        for (int i = 0; i < m_box->count(); ++i) {
            QCOMPARE(list->visualRect(m_box->model()->index(i, 0)).height(), CountryEntryDelegate::EntryHeight);
        }
        // Moves the highlight from Germany, the box's current entry, to row 1, so that row 3 can
        // serve as the plain row.
        list->setCurrentIndex(m_box->model()->index(1, 0));
        const QImage open = list->viewport()->grab().toImage();
        saveScreenshot(list->window()->grab(), QStringLiteral("country-box-open"));
        const QRect highlightedRow = list->visualRect(m_box->model()->index(1, 0));
        const QRect plainRow = list->visualRect(m_box->model()->index(3, 0));
        const QRgb highlight = list->palette().color(QPalette::Highlight).rgb();
        QCOMPARE(open.pixel(highlightedRow.left() + 5, highlightedRow.center().y()), highlight);
        // Skipping the first 30 px leaves out the flag, whose own white or black pixels would
        // otherwise pass for text.
        QVERIFY(!pixelsOf(open.copy(highlightedRow.adjusted(30, 1, 0, -1)), qRgb(255, 255, 255)).isEmpty());
        QCOMPARE(open.pixel(plainRow.left() + 5, plainRow.center().y()), list->palette().color(QPalette::Base).rgb());
        QVERIFY(!pixelsOf(open.copy(plainRow.adjusted(30, 1, 0, -1)), qRgb(0, 0, 0)).isEmpty());
        m_box->hidePopup();
    }

private:
    std::unique_ptr<CountryComboBox> m_box;
};

SVO_GUI_TEST(CountryComboBoxTest)
#include "CountryComboBoxTest.moc"
