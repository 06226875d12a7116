/*
 * Drives the settings dialog through its widgets, as a user would, and compares the form it hands
 * back with the one it was filled with. Qt Test runs init before and cleanup after every data row,
 * so rows share no dialog. A test opens the dialog on the host, finds widgets by name, edits them
 * and ends the dialog; the host's outcome then tells how often it finished, with which result and
 * which form. One table ties check box names to flags and serves the single-box, cancel and OK
 * tests alike.
 */
#include "ui/SettingsDialog.h"

#include "gui/DialogHost.h"
#include "gui/GuiTestMain.h"
#include "support/OpenWindows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <iterator>
#include <memory>
#include <optional>

namespace {

// The pointer to member lets one test body read and write whichever flag a row names. The proxy's
// own box has no row, because its state comes from the number proxyType and not from a bool.
struct CheckBoxField {
    const char* name;
    // Compared exactly, so the leading blank and the double blank in the Firefox row count. It is
    // read as Latin-1.
    const char* text;
    bool SettingsForm::*field;
};

// Every check box of the form's flags, with the text it shows.
const CheckBoxField CheckBoxes[] = {
    { "autoRun", " Start Sarvelo Vezedevu when I log in", &SettingsForm::autoRun },
    { "checkUpdates", " Automatically check if update is available", &SettingsForm::checkUpdates },
    { "setIeProxy", " Enable proxy in the system proxy settings", &SettingsForm::setIeProxy },
    { "setFfProxy", " Enable proxy  in Firefox", &SettingsForm::setFfProxy },
    { "askOnExit", " Always ask before exiting Sarvelo Vezedevu", &SettingsForm::askOnExit },
    { "hideToTray", " Hide to the tray as an icon when minimised", &SettingsForm::hideToTray },
    { "logExtended", " Create Extended Error Log", &SettingsForm::logExtended },
    { "useLocalProxy", " Start Local Proxy on Port 8318", &SettingsForm::useLocalProxy },
    { "setDialupProxy", " Enable proxy for Dialup and Broadband", &SettingsForm::setDialupProxy },
    { "useAlternativeSshPort", " Use alternative SSH port", &SettingsForm::useAlternativeSshPort },
};

// The common starting point. It passes the dialog's checks as it stands, so a test that changes
// one field knows that a different result comes from that field.
SettingsForm someForm()
{
    SettingsForm form;
    form.autoRun = true;
    // withoutATrayHidingToItIsNotOffered needs this flag on, to see that it survives while its box
    // is hidden.
    form.hideToTray = true;
    // Differs from every port the tests enter, so an edit that is not taken shows up.
    form.localPort = 8123;
    // The address must not be empty: OK turns the type to 0 without one, and the returned form
    // would no longer equal the expected one.
    form.proxy = {
        1, QStringLiteral("proxy.example"), QStringLiteral("3128"), QStringLiteral("bob"), QStringLiteral("pw")
    };
    return form;
}

} // namespace

class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name. A slot ending in _data fills the table for the slot of
    // the same name without that ending.
    void init();
    void cleanup();

    void checkBoxesShowAndEditTheirFlags_data();
    void checkBoxesShowAndEditTheirFlags();
    void proxyEditsFollowTheBox_data();
    void proxyEditsFollowTheBox();
    void proxyWithoutAddressIsOff_data();
    void proxyWithoutAddressIsOff();
    void portEditsTakeDigitsOnly_data();
    void portEditsTakeDigitsOnly();
    void badLocalPortIsRefused_data();
    void badLocalPortIsRefused();
    void localPortsInRange_data();
    void localPortsInRange();
    void cancelLeavesTheFormAsItWas_data();
    void cancelLeavesTheFormAsItWas();
    void okTakesEveryEdit();
    void theLocalProxyBoxSaysWhoMayUseIt();
    void withoutATrayHidingToItIsNotOffered();

private:
    void open(const SettingsForm& filledIn);
    QLineEdit* edit(const char* name) const { return m_host->Edit(name); }
    QCheckBox* checkBox(const char* name) const { return m_host->CheckBox(name); }
    QPushButton* button(const char* name) const { return m_host->Button(name); }
    bool proxyEditsEnabled(bool enabled) const;

    // Holds a value only between init and cleanup. The helpers use operator->, which does not
    // check for an empty optional, so call them only from a running test.
    std::optional<DialogHost<SettingsDialog, SettingsForm>> m_host;
};

void SettingsDialogTest::init()
{
    // A new host brings a new outcome, and the tests count on finished starting at 0.
    m_host.emplace();
}

void SettingsDialogTest::cleanup()
{
    // Runs after a failed row too, where QVERIFY or QCOMPARE has left the test early with the
    // dialog still open.
    m_host.reset();
}

void SettingsDialogTest::open(const SettingsForm& filledIn)
{
    // The lambda tells the host how to read a form from this type of dialog. The constructor's
    // third argument keeps its default here.
    m_host->Open(new SettingsDialog(filledIn, m_host->Parent()), [](SettingsDialog& dialog) { return dialog.Form(); });
}

void SettingsDialogTest::withoutATrayHidingToItIsNotOffered()
{
    SettingsForm filledIn = someForm();
    // Bypasses open, because the third argument must be false to stand for a session without a
    // tray.
    m_host->Open(new SettingsDialog(filledIn, m_host->Parent(), false),
                 [](SettingsDialog& dialog) { return dialog.Form(); });
    // The box must be hidden but still exist, since the pointer is used without a check.
    QVERIFY(!checkBox("hideToTray")->isVisible());
    button("ok")->click();
    QCOMPARE(m_host->outcome.finished, 1);
    QVERIFY2(m_host->outcome.form.hideToTray, "the setting keeps its value for a session with a tray");
}

// Takes the wanted state because the four edits could disagree. In a mixed state the answer is
// false for both true and false, so a negated call does not prove the opposite state.
bool SettingsDialogTest::proxyEditsEnabled(bool enabled) const
{
    for (const char* name : { "proxyHost", "proxyPort", "proxyUser", "proxyPassword" }) {
        if (edit(name)->isEnabled() != enabled) {
            // Prints the state found, which is the opposite of the wanted one: "proxyHost is
            // disabled" when enabled was asked for.
            qWarning("%s is %s", name, enabled ? "disabled" : "enabled");
            return false;
        }
    }
    return true;
}

void SettingsDialogTest::checkBoxesShowAndEditTheirFlags_data()
{
    // Rows carry an index into CheckBoxes, as an int needs no metatype registration while the
    // struct would.
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("value");

    // Ten boxes in both starting states give 20 rows, so ticking and clearing are each tried for
    // every flag.
    for (int i = 0; i < static_cast<int>(std::size(CheckBoxes)); ++i) {
        QTest::addRow("%s off", CheckBoxes[i].name) << i << false;
        QTest::addRow("%s on", CheckBoxes[i].name) << i << true;
    }
}

void SettingsDialogTest::checkBoxesShowAndEditTheirFlags()
{
    QFETCH(int, index);
    QFETCH(bool, value);
    const CheckBoxField& field = CheckBoxes[index];
    SettingsForm filledIn = someForm();
    // The dot binds tighter than .*, so field.field is read first and then picks the flag in
    // filledIn.
    filledIn.*field.field = value;
    open(filledIn);

    QCheckBox* box = checkBox(field.name);
    QVERIFY(box);
    QCOMPARE(ShownText(box), QString::fromLatin1(field.text));
    QCOMPARE(box->isChecked(), value);
    box->click();
    button("ok")->click();
    QCOMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.result, static_cast<int>(QDialog::Accepted));
    SettingsForm expected = filledIn;
    expected.*field.field = !value;
    // Comparing the whole form also catches a box wired to a second flag. In the row "autoRun off"
    // only autoRun may differ from filledIn, and it must be true.
    QCOMPARE(m_host->outcome.form, expected);
}

void SettingsDialogTest::proxyEditsFollowTheBox_data()
{
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<bool>("enabledAtOpening");

    QTest::newRow("off at opening") << 0 << false;
    QTest::newRow("on at opening") << 1 << true;
    QTest::newRow("any type above 0 is on") << 4 << true;
}

void SettingsDialogTest::proxyEditsFollowTheBox()
{
    QFETCH(int, proxyType);
    QFETCH(bool, enabledAtOpening);
    SettingsForm form = someForm();
    form.proxy.proxyType = proxyType;
    open(form);

    QCOMPARE(checkBox("useProxy")->isChecked(), enabledAtOpening);
    QVERIFY(proxyEditsEnabled(enabledAtOpening));
    // Two clicks lead away from the opening state and back, so each row sees the edits change in
    // both directions.
    checkBox("useProxy")->click();
    QVERIFY(proxyEditsEnabled(!enabledAtOpening));
    checkBox("useProxy")->click();
    QVERIFY(proxyEditsEnabled(enabledAtOpening));
    // The local port does not depend on the proxy box.
    QVERIFY(edit("localPort")->isEnabled());
}

// The type comes back as 0 when the box is cleared or the address is empty. Otherwise a type above
// 0 is kept, and 0 becomes 1: ticked with an address, 2 stays 2.
void SettingsDialogTest::proxyWithoutAddressIsOff_data()
{
    QTest::addColumn<int>("filledInType");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("takenType");

    QTest::newRow("ticked without address") << 0 << true << "" << 0;
    QTest::newRow("ticked without address, on before") << 1 << true << "" << 0;
    QTest::newRow("ticked with address") << 0 << true << "proxy.example" << 1;
    QTest::newRow("ticked with address keeps its type") << 2 << true << "proxy.example" << 2;
    QTest::newRow("cleared with address") << 2 << false << "proxy.example" << 0;
    QTest::newRow("cleared without address") << 1 << false << "" << 0;
}

void SettingsDialogTest::proxyWithoutAddressIsOff()
{
    QFETCH(int, filledInType);
    QFETCH(bool, ticked);
    QFETCH(QString, address);
    QFETCH(int, takenType);
    SettingsForm form = someForm();
    form.proxy.proxyType = filledInType;
    open(form);
    // setChecked gives the wanted state from any start. A click would toggle, and clear the box in
    // the row that opens with type 1 and wants it ticked.
    checkBox("useProxy")->setChecked(ticked);
    // Works on a disabled edit too, which the row "cleared with address" needs.
    edit("proxyHost")->setText(address);

    button("ok")->click();
    QCOMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.result, static_cast<int>(QDialog::Accepted));
    QCOMPARE(m_host->outcome.form.proxy.proxyType, takenType);
    // Switching the proxy off changes only the type; address and port are kept for the next time
    // it is switched on.
    QCOMPARE(m_host->outcome.form.proxy.host, address);
    QCOMPARE(m_host->outcome.form.proxy.port, form.proxy.port);
}

void SettingsDialogTest::portEditsTakeDigitsOnly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("local port, letters") << "localPort"
                                         << "80a8b0"
                                         << "8080";
    // The minus key is dropped like a letter, so typing cannot produce a negative port.
    QTest::newRow("local port, sign") << "localPort"
                                      << "-12"
                                      << "12";
    QTest::newRow("proxy port, letters") << "proxyPort"
                                         << "3x1y2z8"
                                         << "3128";
    QTest::newRow("proxy port, blanks") << "proxyPort"
                                        << " 31 28"
                                        << "3128";
}

void SettingsDialogTest::portEditsTakeDigitsOnly()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    open(someForm());
    // The temporary byte array lives until the end of this statement, so the pointer is good for
    // the call but must not be stored.
    QLineEdit* port = edit(name.toLatin1().constData());
    // Without this the keys would add to the port already shown, such as 8123.
    port->clear();

    // Sends real key events, so the edit's input limits apply. setText would bypass a validator.
    QTest::keyClicks(port, typed);
    QCOMPARE(port->text(), shown);
}

void SettingsDialogTest::badLocalPortIsRefused_data()
{
    QTest::addColumn<QString>("port");

    QTest::newRow("empty") << "";
    // The largest 32-bit int is 2147483647, so this is the first value that does not fit. The next
    // row does not fit 64 bits either.
    QTest::newRow("one past the largest") << "2147483648";
    QTest::newRow("far too large") << "99999999999999999999999";
    // Text that did not come through the keyboard is checked all the same.
    QTest::newRow("not a number") << "80a";
    QTest::newRow("negative") << "-1";
    QTest::newRow("blank") << " ";
}

void SettingsDialogTest::badLocalPortIsRefused()
{
    QFETCH(QString, port);
    const SettingsForm filledIn = someForm();
    open(filledIn);
    edit("localPort")->setText(port);

    button("ok")->click();
    // The test gets here only if the dialog shows the box without a nested event loop; otherwise
    // the click on OK would not return. The wait allows the box to appear a little later.
    QTRY_COMPARE(VisibleMessageBoxes().size(), 1);
    QMessageBox* box = VisibleMessageBoxes().constFirst();
    QCOMPARE(box->text(), QStringLiteral("The local port must be a whole number from 0 to 2147483647."));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->parentWidget(), m_host->Shown());
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(VisibleMessageBoxes().isEmpty());
    QVERIFY(m_host->Shown()->isVisible());
    QCOMPARE(m_host->outcome.finished, 0);
    // The refused text must not leak into the form: localPort still reads 8123.
    QCOMPARE(m_host->Shown()->Form(), filledIn);

    // Put right, it is taken.
    edit("localPort")->setText(QStringLiteral("8081"));
    button("ok")->click();
    QCOMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.form.localPort, 8081);
}

void SettingsDialogTest::localPortsInRange_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("taken");

    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    // Read as decimal; leading zeros do not make it octal.
    QTest::newRow("leading zeros") << "00080" << 80;
    // The upper limit is that of int and not 65535, so 70000 is taken.
    QTest::newRow("above the port range") << "70000" << 70000;
}

void SettingsDialogTest::localPortsInRange()
{
    QFETCH(QString, port);
    QFETCH(int, taken);
    open(someForm());
    edit("localPort")->setText(port);

    button("ok")->click();
    QCOMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.result, static_cast<int>(QDialog::Accepted));
    QCOMPARE(m_host->outcome.form.localPort, taken);
    QVERIFY(VisibleMessageBoxes().isEmpty());
}

void SettingsDialogTest::cancelLeavesTheFormAsItWas_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("window closed") << "close";
}

void SettingsDialogTest::cancelLeavesTheFormAsItWas()
{
    QFETCH(QString, how);
    const SettingsForm filledIn = someForm();
    open(filledIn);
    // Changes every flag in the table, so even a single edit taken in spite of cancelling breaks
    // the comparison with filledIn.
    for (const CheckBoxField& field : CheckBoxes) {
        checkBox(field.name)->click();
    }
    checkBox("useProxy")->click();
    // A valid port, so it is the cancelling that keeps it out and not the range check.
    edit("localPort")->setText(QStringLiteral("9"));
    edit("proxyHost")->setText(QStringLiteral("other.example"));

    if (how == QLatin1String("cancel")) {
        button("cancel")->click();
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(m_host->Shown(), Qt::Key_Escape);
    } else {
        m_host->Shown()->close();
    }
    QCOMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.result, static_cast<int>(QDialog::Rejected));
    QCOMPARE(m_host->outcome.form, filledIn);
    // The dialog may go away some time after it finishes, hence the wait. Widgets found in it must
    // not be used from here on.
    QTRY_VERIFY(!m_host->Shown());
}

void SettingsDialogTest::okTakesEveryEdit()
{
    const SettingsForm filledIn = someForm();
    open(filledIn);
    QCOMPARE(m_host->Shown()->windowTitle(), QStringLiteral("Sarvelo Vezedevu"));
    QCOMPARE(m_host->Shown()->windowModality(), Qt::WindowModal);
    QCOMPARE(edit("localPort")->text(), QStringLiteral("8123"));
    QCOMPARE(edit("proxyHost")->text(), filledIn.proxy.host);
    QCOMPARE(edit("proxyPort")->text(), filledIn.proxy.port);
    QCOMPARE(edit("proxyUser")->text(), filledIn.proxy.user);
    QCOMPARE(edit("proxyPassword")->text(), filledIn.proxy.password);
    QCOMPARE(edit("proxyPassword")->echoMode(), QLineEdit::Password);
    // The Return key further down relies on this: QDialog passes it to the default button.
    QVERIFY(button("ok")->isDefault());

    SettingsForm expected = filledIn;
    for (const CheckBoxField& field : CheckBoxes) {
        checkBox(field.name)->click();
        // Derived from filledIn, as each box was clicked once: autoRun goes from true to false,
        // checkUpdates to its opposite.
        expected.*field.field = !(filledIn.*field.field);
    }
    edit("localPort")->setText(QStringLiteral("9090"));
    edit("proxyHost")->setText(QStringLiteral("other.example"));
    edit("proxyPort")->setText(QStringLiteral("8081"));
    edit("proxyUser")->setText(QStringLiteral("carol"));
    // The blank inside must come back unchanged.
    edit("proxyPassword")->setText(QStringLiteral("pass word"));
    expected.localPort = 9090;
    // The type stays 1 because the proxy box is not touched and the new address is not empty.
    expected.proxy = {
        1, QStringLiteral("other.example"), QStringLiteral("8081"), QStringLiteral("carol"), QStringLiteral("pass word")
    };

    QTest::keyClick(m_host->Shown(), Qt::Key_Return);
    QCOMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.result, static_cast<int>(QDialog::Accepted));
    QCOMPARE(m_host->outcome.form, expected);
    QTRY_VERIFY(!m_host->Shown());
}

void SettingsDialogTest::theLocalProxyBoxSaysWhoMayUseIt()
{
    open(someForm());
    const QLabel* note = m_host->Shown()->findChild<QLabel*>(QStringLiteral("useLocalProxyNote"));
    QVERIFY(note);
    // The height check at the end uses the label's laid-out size, so the dialog has to be shown
    // first.
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(),
             QStringLiteral("Local proxy: computers of your local network may use it too, for web pages only."));
    // Two lines that fit between the boxes above and the port below.
    QVERIFY(note->heightForWidth(note->width()) <= note->height());
}

// The include after this brings in moc's code for the class. It is needed because Q_OBJECT stands
// in a .cpp file, and must follow the class definition.
SVO_GUI_TEST(SettingsDialogTest)
#include "SettingsDialogTest.moc"
