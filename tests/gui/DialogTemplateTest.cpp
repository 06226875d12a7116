/*
 * Checks how DialogTemplate turns places given in dialog units into pixels, and how it stretches a
 * dialog whose texts need more room. ToPixels() is tested alone with worked values first; the
 * other tests add controls to a layout, call Apply(), and then read geometry and texts from the
 * real widgets. All of them use the dialog that init() makes anew with a tiny font, so that the
 * text sizes cause no stretching unless a test wants it.
 */
#include "ui/DialogTemplate.h"

#include "gui/GuiTestMain.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

class DialogTemplateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void unitsToPixels_data();
    void unitsToPixels();
    void placesAtTheTemplatesPixels();
    void aWideTextStretchesTheDialogEvenly();
    void aLongWrappedTextStretchesItDown();
    void ampersandsAreShown();

private:
    // Replaced in init(), which destroys the dialog of the test before.
    std::unique_ptr<QDialog> m_dialog;
};

void DialogTemplateTest::init()
{
    m_dialog = std::make_unique<QDialog>();
    // Small enough for every place below: the template's own pixels apply.
    QFont font = m_dialog->font();
    // Set before a control exists, so that the controls made later inherit it.
    font.setPixelSize(8);
    m_dialog->setFont(font);
}

void DialogTemplateTest::unitsToPixels_data()
{
    QTest::addColumn<QRect>("du");
    QTest::addColumn<double>("stretchX");
    QTest::addColumn<double>("stretchY");
    QTest::addColumn<QRect>("pixels");

    // One unit is 1.5 pixels across and 1.625 down, rounded to the nearest: 41 gives 61.5, so 62,
    // and 269 gives 437.125, so 437. The size 50 by 14 gives 75 by 22.75, so 75 by 23.
    QTest::newRow("button") << QRect(41, 269, 50, 14) << 1.0 << 1.0 << QRect(62, 437, 75, 23);
    QTest::newRow("picture") << QRect(12, 187, 175, 71) << 1.0 << 1.0 << QRect(18, 304, 263, 115);
    QTest::newRow("whole dialog") << QRect(0, 0, 195, 297) << 1.0 << 1.0 << QRect(0, 0, 293, 483);
    // The stretch multiplies position and size alike: with 2.0 across, 10 becomes 30 and 20
    // becomes 60, while the vertical values stay as they were.
    QTest::newRow("stretched across") << QRect(10, 10, 20, 8) << 2.0 << 1.0 << QRect(30, 16, 60, 13);
    // 10 * 1.625 * 1.5 is 24.375, so 24, and 8 * 1.625 * 1.5 is 19.5, which rounds up to 20.
    QTest::newRow("stretched down") << QRect(10, 10, 20, 8) << 1.0 << 1.5 << QRect(15, 24, 30, 20);
}

void DialogTemplateTest::unitsToPixels()
{
    QFETCH(QRect, du);
    QFETCH(double, stretchX);
    QFETCH(double, stretchY);
    QFETCH(QRect, pixels);

    QCOMPARE(DialogTemplate::ToPixels(du, stretchX, stretchY), pixels);
}

void DialogTemplateTest::placesAtTheTemplatesPixels()
{
    DialogTemplate layout(m_dialog.get(), QStringLiteral("Caption"), QSize(195, 100));
    QLabel* label = layout.Label(QStringLiteral("Name:"), QRect(12, 10, 40, 8));
    QLineEdit* edit = layout.Edit(QRect(60, 7, 69, 14));
    QCheckBox* box = layout.CheckBox(QStringLiteral(" Remember"), QRect(12, 30, 80, 10));
    QPushButton* ok = layout.DefaultButton(QStringLiteral("OK"), QRect(41, 80, 50, 14));
    // The geometry is read after this call, once all controls and their texts are known.
    layout.Apply();

    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Caption"));
    QCOMPARE(m_dialog->windowModality(), Qt::WindowModal);
    // 195 * 1.5 is 292.5 and 100 * 1.625 is 162.5; both halves round up.
    QCOMPARE(m_dialog->size(), QSize(293, 163));
    QCOMPARE(m_dialog->minimumSize(), m_dialog->maximumSize());
    QCOMPARE(label->geometry(), QRect(18, 16, 60, 13));
    QCOMPARE(edit->geometry(), QRect(90, 11, 104, 23));
    QCOMPARE(box->geometry(), QRect(18, 49, 120, 16));
    QCOMPARE(ok->geometry(), QRect(62, 130, 75, 23));
    QVERIFY(ok->isDefault());
}

void DialogTemplateTest::aWideTextStretchesTheDialogEvenly()
{
    DialogTemplate layout(m_dialog.get(), QStringLiteral("Caption"), QSize(100, 60));
    QLabel* label =
        layout.Label(QStringLiteral("A text far wider than its place in the template"), QRect(10, 10, 20, 8));
    QPushButton* ok = layout.Button(QStringLiteral("OK"), QRect(40, 30, 50, 14));
    layout.Apply();

    // The stretch is the width the text wants over the width its place has. The place is 20 units,
    // or 30 pixels, so a text of 90 pixels would give 3.
    const double stretch = label->sizeHint().width() / (20 * DialogTemplate::PixelsPerUnitX);
    // Makes sure that the text really is too wide; otherwise the comparisons below would prove
    // nothing.
    QVERIFY(stretch > 1.5);
    QCOMPARE(label->geometry(), DialogTemplate::ToPixels(QRect(10, 10, 20, 8), stretch, 1.0));
    QVERIFY(label->width() >= label->sizeHint().width());
    // The button had room enough, yet it moves and widens by the same factor, which keeps the
    // proportions of the dialog.
    QCOMPARE(ok->geometry(), DialogTemplate::ToPixels(QRect(40, 30, 50, 14), stretch, 1.0));
    QCOMPARE(m_dialog->size(), DialogTemplate::ToPixels(QRect(0, 0, 100, 60), stretch, 1.0).size());
}

void DialogTemplateTest::aLongWrappedTextStretchesItDown()
{
    DialogTemplate layout(m_dialog.get(), QStringLiteral("Caption"), QSize(100, 60));
    QString words;
    for (int i = 0; i < 12; ++i) {
        words += QStringLiteral("several words ");
    }
    QLabel* label = layout.WrappedLabel(words, QRect(10, 10, 80, 16));
    QPushButton* ok = layout.Button(QStringLiteral("OK"), QRect(40, 30, 50, 14));
    layout.Apply();

    // Wrapped text asks for more lines, not for more width, so the horizontal scale stays at 1.
    QCOMPARE(label->width(), DialogTemplate::ToPixels(QRect(10, 10, 80, 16)).width());
    QVERIFY(label->height() > DialogTemplate::ToPixels(QRect(10, 10, 80, 16)).height());
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    // The label's place ends at 26 units and the button starts at 30, so a taller label would run
    // over a button that stayed where it was.
    QVERIFY(!label->geometry().intersects(ok->geometry()));
    QVERIFY(m_dialog->rect().contains(ok->geometry()));
}

void DialogTemplateTest::ampersandsAreShown()
{
    DialogTemplate layout(m_dialog.get(), QStringLiteral("Caption"), QSize(100, 60));
    QCheckBox* box = layout.CheckBox(QStringLiteral(" This & that"), QRect(10, 10, 80, 10));
    QPushButton* button = layout.Button(QStringLiteral("Save & close"), QRect(10, 30, 80, 14));
    QLabel* label = layout.Label(QStringLiteral("Here & there"), QRect(10, 45, 80, 8));
    layout.Apply();

    // A doubled ampersand shows one, and makes no shortcut.
    QCOMPARE(box->text(), QStringLiteral(" This && that"));
    QCOMPARE(button->text(), QStringLiteral("Save && close"));
    // A label takes the ampersand as it is, and plain text keeps its content from being read as
    // markup.
    QCOMPARE(label->text(), QStringLiteral("Here & there"));
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

SVO_GUI_TEST(DialogTemplateTest)
#include "DialogTemplateTest.moc"
