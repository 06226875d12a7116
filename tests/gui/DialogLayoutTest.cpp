/*
 * Opens seven dialogs in turn over a shown window and checks caption, modality, fixed size, texts,
 * bold labels, default button and the place of each control. textsAndPlaces_data() gives every
 * dialog a row with a factory and the expected values, and textsAndPlaces() runs once for each
 * row. init() makes a fresh parent window before each run and cleanup() destroys it afterwards,
 * taking the dialog along, so a check that leaves the test early needs no tidying of its own.
 * clipped() judges one control and describe() names it for the failure message.
 */
#include "gui/GuiTestMain.h"
#include "support/OpenWindows.h"
#include "ui/ExitDialog.h"
#include "ui/ListErrorDialog.h"
#include "ui/LoginDialog.h"
#include "ui/MinimizeDialog.h"
#include "ui/SettingsDialog.h"
#include "ui/TunnelDownDialog.h"
#include "ui/UpdateDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <functional>
#include <memory>

using DialogFactory = std::function<QDialog*(QWidget* parent)>;
// Test columns travel as QVariant, so the factory type has to be known to Qt's meta-type system
// before addColumn() and QFETCH can use it.
Q_DECLARE_METATYPE(DialogFactory)

namespace {

// Where a control's text would be cut off, or an empty text.
QString clipped(QWidget* control)
{
    // Measured with the control's own font, since a bold label needs more room than the dialog's
    // plain font would suggest.
    const QFontMetrics metrics = control->fontMetrics();
    const QString name = QString::fromLatin1(control->metaObject()->className());
    // A label without text, such as a picture, passes this branch and the ones below, and ends at
    // the empty result.
    if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty()) {
        // Wrapped text may use several lines, so its height at the present width decides. A single
        // line must fit across, and down it needs just the font's height, not the label's full
        // size hint.
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : label->sizeHint().width() <= label->width() && metrics.height() <= label->height();
        return fits ? QString() : name + QStringLiteral(" \"%1\"").arg(label->text());
    }
    // The size hint's width takes in the tick box and its gap as well as the text; the height is
    // judged by the text alone.
    if (auto* checkBox = qobject_cast<QCheckBox*>(control)) {
        const bool fits = checkBox->sizeHint().width() <= checkBox->width() && metrics.height() <= checkBox->height();
        return fits ? QString() : name + QStringLiteral(" \"%1\"").arg(checkBox->text());
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        // A push button is measured by its text plus the style's margin on both sides: a 40 pixel
        // text with a margin of 4 needs a width of 48.
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // TextShowMnemonic measures the text as drawn, so a doubled ampersand counts as one
        // character.
        const QSize text = metrics.size(Qt::TextShowMnemonic, button->text());
        const bool fits = text.width() + 2 * margin <= button->width() && text.height() <= button->height();
        return fits ? QString() : name + QStringLiteral(" \"%1\"").arg(button->text());
    }
    // An edit scrolls its text sideways, so the height alone matters: one line and 4 pixels more.
    // The class name is enough for the message, for there is no fixed text to quote.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return metrics.height() + 4 <= edit->height() ? QString() : name;
    }
    // Other kinds of widget are not judged, and count as fitting.
    return {};
}

// Names a control in the messages about its place: by its text where it has one, else by object
// name, and by class name as the last resort.
QString describe(QWidget* control)
{
    if (auto* label = qobject_cast<QLabel*>(control)) {
        return label->text().isEmpty() ? QStringLiteral("picture") : label->text();
    }
    // QAbstractButton is the common base of check boxes and push buttons, so this one branch
    // serves both.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        return ShownText(button);
    }
    return control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                           : control->objectName();
}

} // namespace

// The test framework calls init() and cleanup() around every data row, not once for the whole
// function, so no row sees the dialog of another.
class DialogLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textsAndPlaces_data();
    void textsAndPlaces();

private:
    // Owns the dialog under test too, as its Qt parent.
    std::unique_ptr<QWidget> m_window;
};

void DialogLayoutTest::init()
{
    // Shown before the dialog is made, for a window-modal dialog has to have a window to block.
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_window->show();
}

void DialogLayoutTest::cleanup()
{
    // Deleting the window deletes its child dialog. What was handed to deleteLater() meanwhile
    // waits for an event loop, so the next line delivers those deletions now, before the next row
    // begins.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void DialogLayoutTest::textsAndPlaces_data()
{
    // The values in each row below must follow the order and the exact types of these columns; a
    // mismatch stops the test at run time, not at compile time.
    QTest::addColumn<DialogFactory>("make");
    QTest::addColumn<QString>("caption");
    // In dialog units, not pixels: textsAndPlaces() multiplies the width by 1.5 and the height by
    // 1.625.
    QTest::addColumn<QSize>("templateSize");
    QTest::addColumn<QStringList>("texts"); // labels and buttons, top to bottom
    QTest::addColumn<QStringList>("bold");
    QTest::addColumn<QString>("defaultButton");

    // The login and the settings dialog share these four labels, in this order.
    const QStringList proxyTexts { QStringLiteral("Internal Proxy Address:"),
                                   QStringLiteral("Internal Proxy Port:"),
                                   QStringLiteral("Internal Proxy Username:"),
                                   QStringLiteral("Internal Proxy Password:") };
    // The texts are compared character by character, so the leading space of a check box's text
    // counts. The list also takes in controls that are hidden when the dialog opens, because the
    // test walks all children and not just the visible ones.
    QTest::newRow("LoginDialog") << DialogFactory([](QWidget* parent) { return new LoginDialog({}, {}, parent); })
                                 << "Sarvelo Vezedevu" << QSize(195, 297)
                                 << QStringList { "Please enter your username:",
                                                  "Please enter your password:",
                                                  " Connect through internal proxy server" }
                                        + proxyTexts
                                        + QStringList { "Checking the account with the service...", "OK", "Cancel" }
                                 << QStringList { "Please enter your username:", "Please enter your password:" }
                                 << "OK";
    // The empty bold list is a check of its own: no label of this dialog may be bold. The two
    // spaces in "proxy  in Firefox" are part of the expected text.
    QTest::newRow("SettingsDialog") << DialogFactory([](QWidget* parent) { return new SettingsDialog({}, parent); })
                                    << "Sarvelo Vezedevu" << QSize(214, 343)
                                    << QStringList { " Start Sarvelo Vezedevu when I log in",
                                                     " Automatically check if update is available",
                                                     " Enable proxy in the system proxy settings",
                                                     " Enable proxy  in Firefox",
                                                     " Always ask before exiting Sarvelo Vezedevu",
                                                     " Hide to the tray as an icon when minimised",
                                                     " Create Extended Error Log",
                                                     " Start Local Proxy on Port 8318",
                                                     " Enable proxy for Dialup and Broadband",
                                                     " Use alternative SSH port",
                                                     "Local proxy: computers of your local network may use "
                                                     "it too, for web pages only.",
                                                     "Local Port:",
                                                     " Connect through internal proxy server" }
                                           + proxyTexts + QStringList { "OK", "Cancel" }
                                    << QStringList() << "OK";
    // The caption and the bold label carry the same sentence; they are compared separately.
    QTest::newRow("TunnelDownDialog") << DialogFactory([](QWidget* parent) { return new TunnelDownDialog(parent); })
                                      << "Connection to the chosen server failed." << QSize(202, 73)
                                      << QStringList { "Connection to the chosen server failed.",
                                                       "What should I do now?",
                                                       "Retry",
                                                       "Update List",
                                                       "Exit" }
                                      << QStringList { "Connection to the chosen server failed." } << "Retry";
    QTest::newRow("UpdateDialog") << DialogFactory([](QWidget* parent) { return new UpdateDialog(parent); })
                                  << "Updated version available" << QSize(221, 69)
                                  << QStringList { "A new version of Sarvelo Vezedevu is available",
                                                   "Do you want to download it now?",
                                                   "Yes",
                                                   "No" }
                                  << QStringList { "A new version of Sarvelo Vezedevu is available" } << "Yes";
    QTest::newRow("ListErrorDialog") << DialogFactory([](QWidget* parent) { return new ListErrorDialog(parent); })
                                     << "Error" << QSize(213, 49)
                                     << QStringList { "Can't download updated list of proxy servers.", "Retry", "Exit" }
                                     << QStringList { "Can't download updated list of proxy servers." } << "Retry";
    // The first argument is the initial state of the check box; this test does not look at it.
    QTest::newRow("ExitDialog") << DialogFactory([](QWidget* parent) { return new ExitDialog(true, parent); })
                                << "Exit confirmation" << QSize(207, 68)
                                << QStringList { "  Are you sure you want to exit Sarvelo?",
                                                 " Always ask me before exiting Sarvelo.",
                                                 "OK",
                                                 "Cancel" }
                                << QStringList { "  Are you sure you want to exit Sarvelo?" } << "OK";
    // The long explanation is one label, so its pieces join to a single entry. Its doubled spaces
    // are expected as they stand.
    QTest::newRow("MinimizeDialog") << DialogFactory([](QWidget* parent) { return new MinimizeDialog(parent); })
                                    << "Minimalize as icon or window?" << QSize(186, 95)
                                    << QStringList { "Minimalize to taskbar notification area as icon?",
                                                     "If you click \"No\", the application window will be  "
                                                     "minimalized to taskbar the standard way. You can  change this "
                                                     "behaviour in Settings at any time.",
                                                     "Yes",
                                                     "No" }
                                    << QStringList { "Minimalize to taskbar notification area as icon?" } << "Yes";
}

void DialogLayoutTest::textsAndPlaces()
{
    QFETCH(DialogFactory, make);
    QFETCH(QString, caption);
    QFETCH(QSize, templateSize);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, bold);
    QFETCH(QString, defaultButton);
    // The factory hands over a bare pointer that nothing here deletes: the parent window owns the
    // dialog until cleanup().
    QDialog* dialog = make(m_window.get());
    dialog->open();
    // Sizes and places are read after the window has really appeared, when the layout work of
    // showing it is done.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    QCOMPARE(dialog->windowTitle(), caption);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->parentWidget(), m_window.get());
    // Never smaller than the template, and not resizable.
    QVERIFY(dialog->width() >= qRound(templateSize.width() * 1.5));
    // At least this size, since a dialog may grow when its texts need more room. A template of 195
    // by 297 gives 292.5 and 482.625, so 293 by 483 pixels at the least.
    QVERIFY(dialog->height() >= qRound(templateSize.height() * 1.625));
    // Equal limits are what makes the size fixed.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());

    // Direct children alone, so that the inner widgets a control may have are not taken for
    // controls of the dialog. They come in the order of the dialog's child list, which is why the
    // dialogs must create their controls from top to bottom.
    const QList<QWidget*> controls = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QStringList shown;
    for (QWidget* control : controls) {
        if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty()) {
            shown << label->text();
            // Checked both ways: a label in the list must be bold, and one outside it must not be.
            QCOMPARE(label->font().bold(), bold.contains(label->text()));
            if (label->font().bold()) {
                // bold() is already true for a demi-bold font, so the weight is pinned as well.
                QCOMPARE(label->font().weight(), QFont::Bold);
                // A font sized in pixels would report -1 here, so this also demands a size given
                // in points.
                QCOMPARE(label->font().pointSize(), 8);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            shown << ShownText(button);
        }
    }
    QCOMPARE(shown, texts);
    // The pointer is tested before use: a missing button fails the check instead of crashing the
    // program.
    auto* defaultPush = ButtonWithText<QPushButton>(dialog, defaultButton);
    QVERIFY(defaultPush && defaultPush->isDefault());
    // Looks at every push button at any depth, so that a second default button cannot go
    // unnoticed.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        QCOMPARE(button->isDefault(), button == defaultPush);
    }

    // Nothing is cut off, nothing overlaps, everything is inside; hidden controls count too.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* control = controls.at(i);
        const QString cut = clipped(control);
        QVERIFY2(cut.isEmpty(), qPrintable(cut + QStringLiteral(" is clipped")));
        QVERIFY2(dialog->rect().contains(control->geometry()), qPrintable(describe(control)));
        // Starting after i compares each pair once and no control with itself. Controls that
        // merely touch pass: one covering x 0 to 9 and the next from 10 share no pixel.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!control->geometry().intersects(controls.at(j)->geometry()),
                     qPrintable(describe(control) + QStringLiteral(" overlaps ") + describe(controls.at(j))));
        }
    }

    // Pictures are saved just when the variable names a folder, one for each row, such as
    // LoginDialog.png. The folder must exist already, or the save fails and the test with it.
    if (const QByteArray folder = qgetenv("SVO_DIALOG_SCREENSHOTS"); !folder.isEmpty()) {
        QVERIFY(dialog->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/')
                                    + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png")));
    }
}

SVO_GUI_TEST(DialogLayoutTest)
#include "DialogLayoutTest.moc"
