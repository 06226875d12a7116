/*
 * Opens each question and message of GuiUserInterface over a real main window and checks which
 * dialog appears, what it says and what its callback receives. A test calls a method of m_ui,
 * fetches the resulting dialog from the window's children through theOpenDialog, then reads it or
 * presses a button. The answers come back through callbacks, which questionsReachTheirDialogs
 * turns into text so that one table can hold the expected results of bool, enum and form questions
 * alike. Window, stub service and user interface are made anew in init and taken down in cleanup,
 * so no dialog is carried from one data row to the next.
 */
#include "ui/GuiUserInterface.h"

#include "gui/GuiTestMain.h"
#include "platform/PlatformTexts.h"
#include "support/OpenWindows.h"
#include "support/StubHttpService.h"
#include "ui/ListErrorDialog.h"
#include "ui/LoginDialog.h"
#include "ui/SettingsDialog.h"
#include "ui/TunnelDownDialog.h"
#include "ui/UpdateDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <map>
#include <memory>

namespace {

// Turns an answer into the text that the "answer" column of the data table holds, as in Retry to
// "Retry".
QString toText(IUserInterface::TunnelDownAnswer answer)
{
    switch (answer) {
    case IUserInterface::TunnelDownAnswer::Retry:
        return QStringLiteral("Retry");
    case IUserInterface::TunnelDownAnswer::UpdateList:
        return QStringLiteral("UpdateList");
    case IUserInterface::TunnelDownAnswer::Exit:
        return QStringLiteral("Exit");
    }
    // Reached only by a value outside the three cases. The empty text matches no row, so such an
    // answer fails the comparison.
    return {};
}

// The overload behind recordBool: the yes-or-no questions are compared as "true" and "false".
QString toText(bool answer)
{
    return answer ? QStringLiteral("true") : QStringLiteral("false");
}

// The form that AskCredentials starts from. The spaces around the name are deliberate input: the
// row "credentials, OK" expects "user alice", so the name has to come back trimmed.
LoginForm someLogin()
{
    LoginForm form;
    form.username = QStringLiteral(" alice ");
    form.password = QStringLiteral("secret");
    return form;
}

// The port is set to a recognisable value, which must survive the way through the dialog: 8123
// goes in and "port 8123" is expected after OK.
SettingsForm someSettings()
{
    SettingsForm form;
    form.localPort = 8123;
    return form;
}

} // namespace

// Qt Test finds the private slots by name: init and cleanup run around each test function, and
// around each row where there is a data table. A slot ending in _data fills the table for the slot
// of the same name without that ending.
class GuiUserInterfaceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void questionsReachTheirDialogs_data();
    void questionsReachTheirDialogs();
    void messagesShowTheirTexts_data();
    void messagesShowTheirTexts();
    void openVpnWarning();
    void certificateQuestion();
    void closeMainWindow();
    void firefoxExtensionQuestions_data();
    void firefoxExtensionQuestions();

private:
    // Gives null both when no dialog is visible and when more than one is, so callers check the
    // result before using it.
    QDialog* theOpenDialog() const;

    // Declared before the window and the user interface, so that even without cleanup the members
    // are destroyed in the order user interface, window, service.
    std::unique_ptr<StubHttpService> m_service;
    // The parent of the dialogs, and so also their owner: a dialog still open at the end of a test
    // goes with it.
    std::unique_ptr<QWidget> m_window;
    // Holds a plain pointer to m_window, so it is created after the window and reset before it.
    std::unique_ptr<GuiUserInterface> m_ui;
    // One entry for each callback run by questionsReachTheirDialogs. Being a list and not a single
    // value, it shows a callback that is run twice.
    QStringList m_answers;
};

void GuiUserInterfaceTest::init()
{
    m_service = std::make_unique<StubHttpService>();
    // If this fails, init returns here and Qt Test skips the test function; the members not yet
    // made stay null, which cleanup's resets accept.
    QVERIFY(m_service->IsListening());
    m_window = std::make_unique<QWidget>();
    m_window->resize(640, 480);
    // The window has to be on screen: theOpenDialog looks for visible children, and
    // closeMainWindow checks that it goes from visible to hidden.
    m_window->show();
    // The login check gets the address of the local stub, so the credentials rows do not depend on
    // a server elsewhere.
    m_ui = std::make_unique<GuiUserInterface>(m_window.get(),
                                              LoginCheck::Service { m_service->BaseUrl(), QStringLiteral("key"), {} });
    // The test object is shared by all rows, so answers of the row before would otherwise still be
    // in the list.
    m_answers.clear();
}

void GuiUserInterfaceTest::cleanup()
{
    // Users go before what they use: the user interface before its window, the window with its
    // remaining dialogs before the service.
    m_ui.reset();
    m_window.reset();
    m_service.reset();
    // Closed dialogs are deleted by a posted event. Delivering these events now keeps leftovers
    // from reaching into the next row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The one dialog of the main window on screen.
QDialog* GuiUserInterfaceTest::theOpenDialog() const
{
    QDialog* open = nullptr;
    // Only direct children count, so a dialog opened by another dialog is not found here.
    for (QDialog* dialog : m_window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        // A dialog that was closed but still awaits its deletion is a child too; being hidden, it
        // is passed over.
        if (dialog->isVisible()) {
            // A second visible dialog makes the result ambiguous. With two open, the first is
            // stored, the second leads here, and the caller's check for null fails.
            if (open) {
                return nullptr;
            }
            open = dialog;
        }
    }
    return open;
}

// Each row names the question to ask, the class of the dialog expected, the button to press and
// the text the callback must record. Rows with an empty button close the window instead, which
// pins down the answer that counts as the default.
void GuiUserInterfaceTest::questionsReachTheirDialogs_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("dialogClass");
    QTest::addColumn<QString>("button"); // empty: the window is closed
    QTest::addColumn<QString>("answer");

    QTest::newRow("tunnel down, Retry") << "tunnel down"
                                        << "TunnelDownDialog"
                                        << "Retry"
                                        << "Retry";
    // The button is looked up by its label, with the space, while the answer is the text toText
    // gives for the enum value, without it.
    QTest::newRow("tunnel down, Update List") << "tunnel down"
                                              << "TunnelDownDialog"
                                              << "Update List"
                                              << "UpdateList";
    QTest::newRow("tunnel down, Exit") << "tunnel down"
                                       << "TunnelDownDialog"
                                       << "Exit"
                                       << "Exit";
    // Closing the window has to count as Exit, not as Retry: a question left undecided must not
    // start another attempt.
    QTest::newRow("tunnel down, closed") << "tunnel down"
                                         << "TunnelDownDialog"
                                         << ""
                                         << "Exit";
    QTest::newRow("list error, Retry") << "list error"
                                       << "ListErrorDialog"
                                       << "Retry"
                                       << "true";
    QTest::newRow("list error, Exit") << "list error"
                                      << "ListErrorDialog"
                                      << "Exit"
                                      << "false";
    // Closing gives false, the same answer as Exit.
    QTest::newRow("list error, closed") << "list error"
                                        << "ListErrorDialog"
                                        << ""
                                        << "false";
    QTest::newRow("certificate, Yes") << "certificate"
                                      << "QMessageBox"
                                      << "Yes"
                                      << "true";
    QTest::newRow("certificate, No") << "certificate"
                                     << "QMessageBox"
                                     << "No"
                                     << "false";
    // A QMessageBox can only be closed when it has an escape button. With Yes and No alone, Qt
    // takes No unless another is set, which fits the false expected here.
    QTest::newRow("certificate, closed") << "certificate"
                                         << "QMessageBox"
                                         << ""
                                         << "false";
    QTest::newRow("update, Yes") << "update"
                                 << "UpdateDialog"
                                 << "Yes"
                                 << "true";
    QTest::newRow("update, No") << "update"
                                << "UpdateDialog"
                                << "No"
                                << "false";
    QTest::newRow("update, closed") << "update"
                                    << "UpdateDialog"
                                    << ""
                                    << "false";
    QTest::newRow("openvpn, Yes") << "openvpn"
                                  << "QMessageBox"
                                  << "Yes"
                                  << "true";
    QTest::newRow("openvpn, No") << "openvpn"
                                 << "QMessageBox"
                                 << "No"
                                 << "false";
    // Three buttons share a bool answer: only Yes gives true, while No, Cancel and closing all
    // give false.
    QTest::newRow("openvpn, Cancel") << "openvpn"
                                     << "QMessageBox"
                                     << "Cancel"
                                     << "false";
    QTest::newRow("openvpn, closed") << "openvpn"
                                     << "QMessageBox"
                                     << ""
                                     << "false";
    // A message has no answer to hand over. "closed" is the text the test's own callback records,
    // so the row checks only that the callback runs.
    QTest::newRow("message, OK") << "message"
                                 << "QMessageBox"
                                 << "OK"
                                 << "closed";
    QTest::newRow("message, closed") << "message"
                                     << "QMessageBox"
                                     << ""
                                     << "closed";
    QTest::newRow("error, OK") << "error"
                               << "QMessageBox"
                               << "OK"
                               << "closed";
    QTest::newRow("settings, OK") << "settings"
                                  << "SettingsDialog"
                                  << "OK"
                                  << "port 8123";
    // Cancel and closing hand over an empty optional, recorded as "nothing", so the caller can
    // tell them from a form accepted unchanged.
    QTest::newRow("settings, Cancel") << "settings"
                                      << "SettingsDialog"
                                      << "Cancel"
                                      << "nothing";
    QTest::newRow("settings, closed") << "settings"
                                      << "SettingsDialog"
                                      << ""
                                      << "nothing";
    // The form is already filled in by someLogin, so OK can be pressed without typing.
    QTest::newRow("credentials, OK") << "credentials"
                                     << "LoginDialog"
                                     << "OK"
                                     << "user alice";
    QTest::newRow("credentials, Cancel") << "credentials"
                                         << "LoginDialog"
                                         << "Cancel"
                                         << "nothing";
    QTest::newRow("credentials, closed") << "credentials"
                                         << "LoginDialog"
                                         << ""
                                         << "nothing";
    QTest::newRow("extension removal, Yes") << "extension removal"
                                            << "QMessageBox"
                                            << "Yes"
                                            << "true";
    QTest::newRow("extension removal, No") << "extension removal"
                                           << "QMessageBox"
                                           << "No"
                                           << "false";
    QTest::newRow("extension removal, closed") << "extension removal"
                                               << "QMessageBox"
                                               << ""
                                               << "false";
    // Here OK stands for true; Cancel and closing both give false.
    QTest::newRow("close Firefox, OK") << "close firefox"
                                       << "QMessageBox"
                                       << "OK"
                                       << "true";
    QTest::newRow("close Firefox, Cancel") << "close firefox"
                                           << "QMessageBox"
                                           << "Cancel"
                                           << "false";
    QTest::newRow("close Firefox, closed") << "close firefox"
                                           << "QMessageBox"
                                           << ""
                                           << "false";
    QTest::newRow("read-only file, Yes") << "read-only"
                                         << "QMessageBox"
                                         << "Yes"
                                         << "Yes";
    QTest::newRow("read-only file, No") << "read-only"
                                        << "QMessageBox"
                                        << "No"
                                        << "No";
    QTest::newRow("read-only file, Cancel") << "read-only"
                                            << "QMessageBox"
                                            << "Cancel"
                                            << "Cancel";
    // This question has three answers, so closing must be told apart from No: it counts as Cancel.
    QTest::newRow("read-only file, closed") << "read-only"
                                            << "QMessageBox"
                                            << ""
                                            << "Cancel";
}

void GuiUserInterfaceTest::questionsReachTheirDialogs()
{
    QFETCH(QString, question);
    QFETCH(QString, dialogClass);
    QFETCH(QString, button);
    QFETCH(QString, answer);
    // The callbacks copy this lambda, which holds nothing but the test object. They stay valid
    // even if a failed check leaves the function while the dialog is still open.
    const auto record = [this](const QString& text) { m_answers << text; };
    const auto recordBool = [record](bool value) { record(toText(value)); };
    if (question == QLatin1String("tunnel down")) {
        // The call returns with the dialog open; the callback runs later, once a button is pressed
        // or the window closed.
        m_ui->AskTunnelDown([record](IUserInterface::TunnelDownAnswer value) { record(toText(value)); });
    } else if (question == QLatin1String("list error")) {
        m_ui->AskListError(recordBool);
    } else if (question == QLatin1String("certificate")) {
        m_ui->AskCertificateRetry(recordBool);
    } else if (question == QLatin1String("update")) {
        m_ui->OfferUpdate(recordBool);
    } else if (question == QLatin1String("openvpn")) {
        m_ui->AskOpenVpnLaunch(recordBool);
    } else if (question == QLatin1String("message")) {
        m_ui->ShowMessage(StringId::ConnectionFailed, StringId::ConnectionErrorCaption, [record] {
            record(QStringLiteral("closed"));
        });
    } else if (question == QLatin1String("error")) {
        m_ui->ShowText(
            QStringLiteral("text"), QStringLiteral("caption"), [record] { record(QStringLiteral("closed")); });
    } else if (question == QLatin1String("settings")) {
        m_ui->AskSettings(someSettings(), [record](std::optional<SettingsForm> form) {
            // The optional is tested before it is read, as it is empty after Cancel. With OK the
            // port 8123 from someSettings gives "port 8123".
            record(form ? QStringLiteral("port %1").arg(form->localPort) : QStringLiteral("nothing"));
        });
    } else if (question == QLatin1String("credentials")) {
        m_ui->AskCredentials(someLogin(), [record](std::optional<LoginForm> form) {
            record(form ? QStringLiteral("user ") + form->username : QStringLiteral("nothing"));
        });
    } else if (question == QLatin1String("extension removal")) {
        m_ui->AskExtensionRemoval(recordBool);
    } else if (question == QLatin1String("close firefox")) {
        // Only the Install wording is opened here, since the table is about answers;
        // firefoxExtensionQuestions compares the texts of both tasks.
        m_ui->AskCloseFirefox(IFirefoxExtensionDialogs::Task::Install, recordBool);
    } else if (question == QLatin1String("read-only")) {
        m_ui->AskDeleteReadOnly(QStringLiteral("install.rdf"), [record](DirectoryRemover::Answer value) {
            record(value == DirectoryRemover::Answer::Yes  ? QStringLiteral("Yes")
                   : value == DirectoryRemover::Answer::No ? QStringLiteral("No")
                                                           : QStringLiteral("Cancel"));
        });
    } else {
        // A misspelt question in the table ends the row here with a clear message, not later with
        // a missing dialog.
        QFAIL("no such question");
    }

    // It is open, window-modal over the main window, and nothing is answered yet.
    QPointer<QDialog> dialog = theOpenDialog();
    QVERIFY(dialog);
    // The meta object gives the class of the object itself, so a plain message box reads
    // "QMessageBox" and a dialog class with its own Q_OBJECT reads its own name.
    QCOMPARE(QString::fromLatin1(dialog->metaObject()->className()), dialogClass);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // The main window owns the dialogs, so without this attribute every question asked would leave
    // a hidden dialog behind until the window goes.
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(m_answers.isEmpty());

    if (button.isEmpty()) {
        dialog->close();
    } else {
        // A message box's buttons are named by the platform's theme: they are found by role.
        const std::map<QString, QMessageBox::StandardButton> standard { { QStringLiteral("OK"), QMessageBox::Ok },
                                                                        { QStringLiteral("Yes"), QMessageBox::Yes },
                                                                        { QStringLiteral("No"), QMessageBox::No },
                                                                        { QStringLiteral("Cancel"),
                                                                          QMessageBox::Cancel } };
        // Null for the program's own dialog classes, whose buttons are then found by their text.
        auto* box = qobject_cast<QMessageBox*>(dialog);
        // at() throws for a name missing from the map, so a new message box row needs its button
        // listed above. A listed button that the box does not have gives null, caught by the next
        // check.
        QAbstractButton* pressed = box ? box->button(standard.at(button)) : ButtonWithText(dialog, button);
        QVERIFY2(pressed, qPrintable(button));
        pressed->click();
    }
    // Retries while running the event loop, so the answer may come at once or only after further
    // events.
    QTRY_COMPARE(m_answers, QStringList { answer });
    // Deletion on close is deferred to the event loop, so it cannot be checked directly after the
    // click.
    QTRY_VERIFY(dialog.isNull());
    // Leaves time for a late second callback. If one came, the list would hold two entries, such
    // as "Retry" twice, and no longer equal the single answer.
    QTest::qWait(50);
    QCOMPARE(m_answers, QStringList { answer });
}

void GuiUserInterfaceTest::messagesShowTheirTexts_data()
{
    // Picks the way in: true goes through ShowMessage and its string identifiers, false through
    // ShowText with the row's own words.
    QTest::addColumn<bool>("fromTable");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");

    // Here text and caption are only the expected result; the call itself passes the two
    // identifiers.
    QTest::newRow("string table") << true << "Connection to server wasn't successful, can't validate access key"
                                  << "Connection error";
    // The tags are there to be shown literally: as rich text the word would turn bold and the tags
    // vanish.
    QTest::newRow("own text") << false << "Privoxy <b>failed</b> to start"
                              << "Local proxy";
}

void GuiUserInterfaceTest::messagesShowTheirTexts()
{
    QFETCH(bool, fromTable);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    int closed = 0;
    if (fromTable) {
        m_ui->ShowMessage(StringId::ConnectionFailed, StringId::ConnectionErrorCaption, [&closed] { ++closed; });
    } else {
        m_ui->ShowText(text, caption, [&closed] { ++closed; });
    }

    auto* box = qobject_cast<QMessageBox*>(theOpenDialog());
    QVERIFY(box);
    QCOMPARE(box->text(), text);
    // text() returns the same string whatever the format, so the comparison above would not notice
    // markup being interpreted.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->windowTitle(), caption);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    // Zero before the click and one after it: the callback belongs to the closing of the box, not
    // to its opening.
    QCOMPARE(closed, 0);
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE(closed, 1);

    // Without a callback it simply closes.
    m_ui->ShowText(text, caption, {});
    // The first box may still await deletion, but it is hidden by now, so the new one is the only
    // dialog found.
    box = qobject_cast<QMessageBox*>(theOpenDialog());
    QVERIFY(box);
    // With no callback to count, the deletion of the box is the sign that it has closed.
    QPointer<QMessageBox> guard = box;
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(guard.isNull());
}

void GuiUserInterfaceTest::openVpnWarning()
{
    // The answer is of no interest here. The box stays open to be read, and cleanup removes it
    // together with its parent window.
    m_ui->AskOpenVpnLaunch([](bool) {});

    auto* box = qobject_cast<QMessageBox*>(theOpenDialog());
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Power-Users Warning"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    // This system's words: the system's OpenVPN and the administrator's password.
    QCOMPARE(box->text(), PlatformTexts::Current().openVpnWarning);
    QVERIFY(box->text().contains(QLatin1String("administrator's")));
    QVERIFY(!box->text().contains(QLatin1String("Windows")));
    QCOMPARE(box->standardButtons(),
             QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
    // Pressing Enter without reading must not start OpenVPN, so the preselected button is No.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    // Its lines are shown as they are, none broken in two.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // This is the object name Qt gives to the label inside a QMessageBox that carries the text.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    // The left side is the height needed at the label's real width, the right side that of the
    // text with only its own line breaks. A line wrapped for lack of width would make the left
    // side larger.
    QCOMPARE(label->heightForWidth(label->width()), label->fontMetrics().size(0, box->text()).height());
    // Saves a picture of the warning only on request; an unset variable and an empty one both skip
    // it.
    if (const QByteArray folder = qgetenv("SVO_DIALOG_SCREENSHOTS"); !folder.isEmpty()) {
        box->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/OpenVpnWarning.png"));
    }
}

void GuiUserInterfaceTest::certificateQuestion()
{
    m_ui->AskCertificateRetry([](bool) {});

    auto* box = qobject_cast<QMessageBox*>(theOpenDialog());
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Cannot download certificate for connection! Retry?"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Downloading error"));
    // Compares the whole set, so an additional button fails as much as a missing one.
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
}

void GuiUserInterfaceTest::closeMainWindow()
{
    QVERIFY(m_window->isVisible());
    // The result is checked right after the call, without running the event loop, so the window
    // must be hidden before CloseMainWindow returns. Closing does not delete it: m_window still
    // owns it.
    m_ui->CloseMainWindow();
    QVERIFY(!m_window->isVisible());
}

// Defines the function that runs this class and registers it under the class's name. It creates a
// QApplication, as the dialogs are widgets.
SVO_GUI_TEST(GuiUserInterfaceTest)
#include "GuiUserInterfaceTest.moc"

void GuiUserInterfaceTest::firefoxExtensionQuestions_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    // Button sets are carried as int and compared as int; the default button is cast back to its
    // enum before use.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton"); // NoButton: the platform's choice

    // The only row with a fixed default: removal must be chosen on purpose, so No is preselected.
    QTest::newRow("removal") << "removal"
                             << "Firefox extension uninstallation"
                             << "Are you sure you want to uninstall the Mozilla Firefox extension?"
                             << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
    QTest::newRow("close before install") << "close install"
                                          << "Extension install error"
                                          << "Please close Firefox before extension install!"
                                          << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::NoButton);
    // Differs from the row above in caption and text alone, which shows that the Task argument
    // selects the wording.
    QTest::newRow("close before removal") << "close removal"
                                          << "Firefox extension uninstallation"
                                          << "Please close Firefox before extension uninstall!"
                                          << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::NoButton);
    QTest::newRow("read-only file") << "read-only"
                                    << "Warning"
                                    << "install.rdf is read olny. Do you want delete it?"
                                    << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                                    << int(QMessageBox::NoButton);
}

// Checks wording and buttons only; what each button answers is covered by
// questionsReachTheirDialogs. The callbacks are therefore empty and the box is left for cleanup.
void GuiUserInterfaceTest::firefoxExtensionQuestions()
{
    QFETCH(QString, question);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    if (question == QLatin1String("removal")) {
        m_ui->AskExtensionRemoval([](bool) {});
    } else if (question == QLatin1String("close install")) {
        m_ui->AskCloseFirefox(IFirefoxExtensionDialogs::Task::Install, [](bool) {});
    } else if (question == QLatin1String("close removal")) {
        m_ui->AskCloseFirefox(IFirefoxExtensionDialogs::Task::Removal, [](bool) {});
    } else {
        // Takes whatever question is not named above, so a new row needs its own branch before
        // this one.
        m_ui->AskDeleteReadOnly(QStringLiteral("install.rdf"), [](DirectoryRemover::Answer) {});
    }
    auto* box = qobject_cast<QMessageBox*>(theOpenDialog());
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), caption);
    QCOMPARE(box->text(), text);
    // The read-only question includes a file name, which must appear as it is even if it contains
    // characters that look like markup.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(int(box->standardButtons()), buttons);
    // NoButton means that the row makes no demand, so the default is then not compared.
    if (defaultButton != QMessageBox::NoButton) {
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::StandardButton(defaultButton)));
    }
}
