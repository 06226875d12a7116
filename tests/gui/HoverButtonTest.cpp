/*
 * Checks how a HoverButton is painted and clicked, mostly by grabbing it into an image and reading
 * single pixels. The painting tests first put the button into a state with hover, setDown,
 * setEnabled or setFocus and only then grab it, since an image shows just the state at that
 * moment. Colours are compared exactly, against opaque constants. Where a position depends on the
 * font, a scan gathers the matching pixels into a bounding rectangle and the test checks its
 * limits.
 */
#include "ui/HoverButton.h"

#include "gui/GuiTestMain.h"
#include "gui/Screenshots.h"
#include "ui/FlagPictures.h"

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QRgb Face = qRgb(212, 208, 200);
const QRgb White = qRgb(255, 255, 255);
const QRgb Grey = qRgb(128, 128, 128);
const QRgb Black = qRgb(0, 0, 0);
// Serves only as the fill of the sample picture and differs from the other four colours, so a
// pixel of exactly this value can be put down to the picture.
const QRgb Blue = qRgb(0, 0, 230);

// Sends the event straight to the widget, so the result does not depend on where the real pointer
// is. sendEvent delivers before it returns: the caller can check the new state at once, and the
// event may live on the stack.
void hover(QWidget* widget, bool over)
{
    if (over) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(widget->mapToGlobal(QPoint(5, 5))));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

} // namespace

class HoverButtonTest final : public QObject
{
    Q_OBJECT

private:
    static QPixmap bluePicture()
    {
        QPixmap picture(12, 9);
        picture.fill(QColor(Blue));
        return picture;
    }

    // Without a parent the button is a window of its own and the returned pointer is its sole
    // owner. The fixed size of 90 by 24 is what the sampled positions rely on. It does not wait
    // for the window, so tests that need it active wait themselves.
    std::unique_ptr<HoverButton> make(const QPixmap& picture)
    {
        auto button = std::make_unique<HoverButton>(QStringLiteral("Help"), picture, nullptr);
        button->resize(90, 24);
        button->show();
        return button;
    }

private slots:
    void eachStateHasItsEdges_data()
    {
        QTest::addColumn<bool>("over");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QRgb>("topLeft");
        QTest::addColumn<QRgb>("bottomRight");
        QTest::addColumn<QRgb>("inside");
        QTest::newRow("flat") << false << false << Face << Face << Face;
        QTest::newRow("mouse over: raised inner edge") << true << false << White << Grey << Face;
        QTest::newRow("pressed: sunken frame") << true << true << Black << White << Grey;
        // Same colours as the row above: the pressed look does not depend on the mouse being over
        // the button.
        QTest::newRow("pressed after the mouse left") << false << true << Black << White << Grey;
    }

    void eachStateHasItsEdges()
    {
        QFETCH(bool, over);
        QFETCH(bool, pressed);
        QFETCH(QRgb, topLeft);
        QFETCH(QRgb, bottomRight);
        QFETCH(QRgb, inside);
        const auto button = make(bluePicture());
        hover(button.get(), over);
        QCOMPARE(button->IsHovered(), over);
        button->setDown(pressed);
        const QImage image = button->grab().toImage();
        // At 90 by 24, right is 89 and bottom is 23, so the edges are sampled at (0, 11), (44, 0),
        // (89, 11) and (44, 23). The middle of each edge avoids the corners, where two colours
        // meet, and x = 44 is clear of the picture.
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        QCOMPARE(image.pixel(0, bottom / 2), topLeft);
        QCOMPARE(image.pixel(right / 2, 0), topLeft);
        QCOMPARE(image.pixel(right, bottom / 2), bottomRight);
        QCOMPARE(image.pixel(right / 2, bottom), bottomRight);
        QCOMPARE(image.pixel(1, bottom / 2), inside); // a sunken frame is two lines deep
        // Three pixels in from the right, at x = 86, the face colour has to survive in all four
        // states.
        QCOMPARE(image.pixel(right - 3, bottom / 2), Face);
    }

    void theMouseLeavingEndsTheEdge()
    {
        const auto button = make(QPixmap());
        hover(button.get(), true);
        QCOMPARE(button->grab().toImage().pixel(0, 10), White);
        hover(button.get(), false);
        QVERIFY(!button->IsHovered());
        QCOMPARE(button->grab().toImage().pixel(0, 10), Face);
    }

    void thePictureAndTheTextSitAtTheTopLeft_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<int>("textLeft");
        // A picture 12 wide starting at x = 2 ends at x = 13, so text at 17 leaves three free
        // columns between them.
        QTest::newRow("with a picture") << true << 12 + 5;
        QTest::newRow("without") << false << 2;
    }

    void thePictureAndTheTextSitAtTheTopLeft()
    {
        QFETCH(bool, withPicture);
        QFETCH(int, textLeft);
        const auto button = make(withPicture ? bluePicture() : QPixmap());
        QCOMPARE(button->TextLeft(), textLeft);
        const QImage image = button->grab().toImage();
        QRect picture;
        QRect text;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (pixel == Blue) {
                    picture |= QRect(x, y, 1, 1);
                } else if (pixel != Face) {
                    // The button is flat here, so what is neither face nor picture is taken as
                    // text, including the blended shades of smoothed glyphs.
                    text |= QRect(x, y, 1, 1);
                }
            }
        }
        // Uniting with a null rectangle gives the other operand, so without a picture the result
        // is still QRect() and compares equal.
        QCOMPARE(picture, withPicture ? QRect(2, 0, 12, 9) : QRect());
        QVERIFY(!text.isEmpty());
        // Glyphs need not start exactly at their origin, so two columns of slack are allowed: 17
        // to 19 with the picture, 2 to 4 without.
        QVERIFY2(text.left() >= textLeft && text.left() <= textLeft + 2, qPrintable(QString::number(text.left())));
        QVERIFY2(text.top() >= HoverButton::TextTop && text.top() <= HoverButton::TextTop + 4,
                 qPrintable(QString::number(text.top())));
    }

    void aDisabledButtonLooksSoAndRaisesNoEdge()
    {
        const auto button = make(bluePicture());
        button->setEnabled(false);
        // The enter event is sent although the button is disabled, so it is the button's painting
        // that has to leave the edge out.
        hover(button.get(), true);
        const QImage image = button->grab().toImage();
        QCOMPARE(image.pixel(0, 10), Face);
        bool blue = false;
        bool black = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                blue = blue || image.pixel(x, y) == Blue;
                black = black || image.pixel(x, y) == Black;
            }
        }
        QVERIFY2(!blue && !black, "picture and text are greyed");
    }

    // Saves one screenshot per mouse state at the button's own preferred size. The closing check
    // makes sure that size leaves room for a line of text below TextTop.
    void picture()
    {
        const auto button = std::make_unique<HoverButton>(
            QStringLiteral("Last Session"), FlagPictures::ForResource(FlagPictures::LastSession), nullptr);
        button->resize(button->sizeHint());
        button->show();
        QVERIFY(QTest::qWaitForWindowExposed(button.get()));
        hover(button.get(), false); // a window shown under the pointer may have been entered
        saveScreenshot(button->grab(), QStringLiteral("hover-button-flat"));
        hover(button.get(), true);
        saveScreenshot(button->grab(), QStringLiteral("hover-button-mouse-over"));
        button->setDown(true);
        saveScreenshot(button->grab(), QStringLiteral("hover-button-pressed"));
        QVERIFY(button->height() >= HoverButton::TextTop + button->fontMetrics().height());
    }

    void theKeyboardsFocusShowsAsDotsAroundTheText()
    {
        const auto button = make(bluePicture());
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        // hasFocus is true only in the active window, so activation has to come before setFocus.
        QApplication::setActiveWindow(button.get());
        QVERIFY(QTest::qWaitForWindowActive(button.get()));
        // Activation may already have given the button focus; without this the reference image
        // could contain the dots.
        button->clearFocus();
        const QImage unfocused = button->grab().toImage();

        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        // The bounding rectangle of what differs between the two images, which is what the focus
        // adds.
        QRect changed;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                if (focused.pixel(x, y) != unfocused.pixel(x, y)) {
                    changed |= QRect(x, y, 1, 1);
                }
            }
        }
        // A frame round the text, clear of the picture and of the edges the mouse raises.
        QVERIFY(!changed.isEmpty());
        QVERIFY2(changed.left() >= button->TextLeft() - 2 && changed.left() < button->TextLeft(),
                 qPrintable(QString::number(changed.left())));
        QVERIFY(changed.top() >= 2 && changed.top() < HoverButton::TextTop);
        // QRect's right and bottom are inclusive, so at width 90 the last allowed column is 87,
        // leaving the two outermost for the edges.
        QVERIFY(changed.right() <= focused.width() - 3);
        QVERIFY(changed.bottom() <= focused.height() - 3);
        // Stops one short of the right end because each step also reads x + 1. Two neighbours that
        // are both black, or both not, fail the test.
        for (int x = changed.left(); x < changed.right(); ++x) {
            QVERIFY2((focused.pixel(x, changed.top()) == Black) != (focused.pixel(x + 1, changed.top()) == Black),
                     "dotted: every other pixel");
        }
        saveScreenshot(button->grab(), QStringLiteral("hover-button-focused"));

        button->clearFocus();
        QCOMPARE(button->grab().toImage(), unfocused);
    }

    void theKeyboardPressesIt_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers {};
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers {};
        // A real keypad Enter carries this modifier, so the button has to accept the key with it
        // set.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }

    void theKeyboardPressesIt()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        const auto button = make(bluePicture());
        QApplication::setActiveWindow(button.get());
        QVERIFY(QTest::qWaitForWindowActive(button.get()));
        button->setFocus(Qt::TabFocusReason);
        QSignalSpy clicked(button.get(), &QPushButton::clicked);
        QTest::keyClick(button.get(), Qt::Key(key), modifiers);
        QCOMPARE(clicked.count(), 1);
        // An unrelated key must leave the count at 1, which rules out a button that reacts to just
        // any key.
        QTest::keyClick(button.get(), Qt::Key_A);
        QCOMPARE(clicked.count(), 1);
    }

    void itIsStillAButton()
    {
        const auto button = make(bluePicture());
        QSignalSpy clicked(button.get(), &QPushButton::clicked);
        QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(clicked.count(), 1);
        QVERIFY(button->sizeHint().width() > button->TextLeft());
    }
};

SVO_GUI_TEST(HoverButtonTest)
#include "HoverButtonTest.moc"
