/*
 * Drives a LoginDialog through its widgets and checks what the user sees, what reaches the service
 * and which form comes out. Each test sets up a local stub service where it needs one, opens the
 * dialog on the stub's address with open, fills in the fields and presses OK or closes the window.
 * The check runs through the event loop, so results are awaited with the QTRY macros. When the
 * dialog finishes, the host keeps the result in its outcome, which can still be read after the
 * dialog is gone.
 */
#include "ui/LoginDialog.h"

#include "app/StringTable.h"
#include "gui/DialogHost.h"
#include "gui/GuiTestMain.h"
#include "support/OpenWindows.h"
#include "support/StubHttpService.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

// Lets a QVariant hold the enum, which a test data column of this type requires. It has to stand
// in the global namespace and before the first addColumn that uses it.
Q_DECLARE_METATYPE(StubHttpService::Behaviour)

namespace {

LoginCheck::Service serviceAt(const QString& baseUrl)
{
    return { baseUrl, QStringLiteral("access-key"), QString() };
}

} // namespace

class LoginDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void presetFromTheForm();
    void proxyEditsFollowTheBox_data();
    void proxyEditsFollowTheBox();
    void refusalsKeepTheDialogOpen_data();
    void refusalsKeepTheDialogOpen();
    void acceptedFormIsTrimmed_data();
    void acceptedFormIsTrimmed();
    void proxyWithoutAddressIsOff_data();
    void proxyWithoutAddressIsOff();
    void secondOkWhileCheckingIsRefused();
    void closingDuringCheckCancelsIt_data();
    void closingDuringCheckCancelsIt();

private:
    LoginDialog* open(const LoginForm& filledIn, const QString& baseUrl);
    QLineEdit* edit(const char* name) const { return m_host->Edit(name); }
    QCheckBox* useProxy() const { return m_host->CheckBox("useProxy"); }
    QPushButton* button(const char* name) const { return m_host->Button(name); }
    void typeCredentials(const QString& user, const QString& password) const;

    // Optional so that it can be built anew: init and cleanup run around each data row, not just
    // each test function, so no dialog or outcome carries over to the next row.
    std::optional<DialogHost<LoginDialog, LoginForm>> m_host;
    bool m_proxyBoxTicked = false; // when the dialog finished
};

void LoginDialogTest::init()
{
    m_host.emplace();
    m_proxyBoxTicked = false;
}

// Runs after the test function has returned, so a stub service declared there is already gone when
// the host is destroyed.
void LoginDialogTest::cleanup()
{
    m_host.reset();
}

LoginDialog* LoginDialogTest::open(const LoginForm& filledIn, const QString& baseUrl)
{
    // The callback reads the dialog as it finishes, and the form it returns is what the tests find
    // in outcome.form. The checkbox is copied to a member at the same moment, because the dialog
    // may be deleted before the test looks.
    return m_host->Open(new LoginDialog(filledIn, serviceAt(baseUrl), m_host->Parent()), [this](LoginDialog& dialog) {
        m_proxyBoxTicked = useProxy()->isChecked();
        return dialog.CheckedForm();
    });
}

// setText replaces what a field holds and skips key events, so strings with leading or trailing
// blanks arrive unchanged.
void LoginDialogTest::typeCredentials(const QString& user, const QString& password) const
{
    edit("username")->setText(user);
    edit("password")->setText(password);
}

void LoginDialogTest::presetFromTheForm()
{
    LoginForm form;
    form.username = QStringLiteral("alice");
    form.password = QStringLiteral("secret");
    // The leading 1 is the proxy type; being above 0, it is what makes the box come up ticked
    // below.
    form.proxy = {
        1, QStringLiteral("proxy.example"), QStringLiteral("3128"), QStringLiteral("bob"), QStringLiteral("pw")
    };
    // Nothing needs to listen at this address, since the test never presses OK.
    open(form, QStringLiteral("http://127.0.0.1:1/svo/"));

    QCOMPARE(m_host->Shown()->windowTitle(), QStringLiteral("Sarvelo Vezedevu"));
    QCOMPARE(m_host->Shown()->windowModality(), Qt::WindowModal);
    QCOMPARE(m_host->Shown()->parentWidget(), m_host->Parent());
    QCOMPARE(edit("username")->text(), form.username);
    QCOMPARE(edit("password")->text(), form.password);
    QCOMPARE(edit("password")->echoMode(), QLineEdit::Password);
    QVERIFY(useProxy()->isChecked());
    QCOMPARE(edit("proxyHost")->text(), form.proxy.host);
    QCOMPARE(edit("proxyPort")->text(), form.proxy.port);
    QCOMPARE(edit("proxyUser")->text(), form.proxy.user);
    QCOMPARE(edit("proxyPassword")->text(), form.proxy.password);
    QCOMPARE(edit("proxyPassword")->echoMode(), QLineEdit::Password);
    QVERIFY(button("ok")->isDefault());
    QVERIFY(button("ok")->isEnabled());
    QVERIFY(!m_host->Shown()->findChild<QLabel*>(QStringLiteral("waiting"))->isVisible());

    // The proxy port takes digits only.
    edit("proxyPort")->clear();
    // Typed key by key because setText would bypass a validator. The field is cleared first, or
    // the digits would join the 3128 already there; of the five keys only 8, 0 and 8 are kept.
    QTest::keyClicks(edit("proxyPort"), QStringLiteral("8a0-8"));
    QCOMPARE(edit("proxyPort")->text(), QStringLiteral("808"));
}

void LoginDialogTest::proxyEditsFollowTheBox_data()
{
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<bool>("enabledAtOpening");

    QTest::newRow("off at opening") << 0 << false;
    QTest::newRow("on at opening") << 1 << true;
    // Together with the row for -1 this pins the rule to "greater than 0", not to "equal to 1" or
    // "not 0".
    QTest::newRow("any type above 0 is on") << 3 << true;
    QTest::newRow("a type below 0 is off") << -1 << false;
}

void LoginDialogTest::proxyEditsFollowTheBox()
{
    QFETCH(int, proxyType);
    QFETCH(bool, enabledAtOpening);
    LoginForm form;
    form.proxy.proxyType = proxyType;
    form.proxy.host = QStringLiteral("proxy.example");
    open(form, QStringLiteral("http://127.0.0.1:1/svo/"));

    // Returns a bool so that QVERIFY can be applied where it is called, and names the first field
    // in the wrong state, which a bare failed QVERIFY would not tell. The word printed is the
    // actual state: if enabled was wanted, the field is disabled.
    const auto editsEnabled = [this](bool enabled) {
        for (const char* name : { "proxyHost", "proxyPort", "proxyUser", "proxyPassword" }) {
            if (edit(name)->isEnabled() != enabled) {
                qWarning("%s is %s", name, enabled ? "disabled" : "enabled");
                return false;
            }
        }
        return true;
    };
    QCOMPARE(useProxy()->isChecked(), enabledAtOpening);
    QVERIFY(editsEnabled(enabledAtOpening));
    // Two clicks go there and back. With type 3 the fields run enabled, disabled, enabled; with
    // type 0 the other way round.
    useProxy()->click();
    QVERIFY(editsEnabled(!enabledAtOpening));
    useProxy()->click();
    QVERIFY(editsEnabled(enabledAtOpening));
    // The user's fields never depend on the box.
    QVERIFY(edit("username")->isEnabled());
    QVERIFY(edit("password")->isEnabled());
}

void LoginDialogTest::refusalsKeepTheDialogOpen_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<StubHttpService::Behaviour>("service");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    // How many connections the stub should have seen: 0 where the dialog refuses the input by
    // itself, 1 where it had to ask the service.
    QTest::addColumn<int>("requests");

    const QString empty = QStringLiteral("Username and Password fileds can't be empty.");
    const QString atSign = QStringLiteral("Username can't contains '@' character");
    const auto answer = StubHttpService::Behaviour::Answer;
    const int warning = QMessageBox::Warning;
    // The rows refused locally still get a valid answer from the stub. If such input slipped
    // through, the login would be accepted and no message box would appear, so the row would fail.
    // This one has the '@' at index 0, the next one at index 1.
    QTest::newRow("at sign first") << "@x"
                                   << "secret" << answer << StubHttpService::ValidAnswer << atSign << warning << 0;
    QTest::newRow("at sign inside") << "x@y"
                                    << "secret" << answer << StubHttpService::ValidAnswer << atSign << warning << 0;
    QTest::newRow("empty name") << ""
                                << "secret" << answer << StubHttpService::ValidAnswer << empty << warning << 0;
    QTest::newRow("empty password") << "alice"
                                    << "" << answer << StubHttpService::ValidAnswer << empty << warning << 0;
    QTest::newRow("both empty") << ""
                                << "" << answer << StubHttpService::ValidAnswer << empty << warning << 0;
    // The service is reached but gives no answer, so one connection is counted and the message is
    // about the connection, not the credentials.
    QTest::newRow("service hangs up") << "alice"
                                      << "secret" << StubHttpService::Behaviour::HangUp << QByteArray()
                                      << "Connection to server wasn't successful, can't validate access key" << warning
                                      << 1;
    // Here an answer did arrive and said no; this box carries no icon, unlike the warnings above.
    QTest::newRow("service refuses")
        << "alice"
        << "secret" << answer << StubHttpService::InvalidAnswer
        << "User credentials are invalid, check your login details, or contact customer support for assistance."
        << static_cast<int>(QMessageBox::NoIcon) << 1;
}

void LoginDialogTest::refusalsKeepTheDialogOpen()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(StubHttpService::Behaviour, service);
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(int, requests);
    // Has to exist before the dialog opens, because the dialog is given the stub's address.
    StubHttpService stub(service, answer);
    QVERIFY(stub.IsListening());
    open({}, stub.BaseUrl());
    typeCredentials(user, password);

    button("ok")->click();
    // A refusal from the service comes only after click has returned, so the box is awaited. In
    // the local cases too, click has to return while the box is up, or the test would hang here.
    QTRY_COMPARE(VisibleMessageBoxes().size(), 1);
    QMessageBox* box = VisibleMessageBoxes().constFirst();
    QCOMPARE(box->text(), message);
    QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(static_cast<int>(box->icon()), icon);
    QCOMPARE(box->parentWidget(), m_host->Shown());
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(stub.Connections(), requests);
    // The wait is over, and the dialog is still open with what was typed.
    QVERIFY(!m_host->Shown()->IsChecking());
    QVERIFY(button("ok")->isEnabled());
    QVERIFY(!m_host->Shown()->findChild<QLabel*>(QStringLiteral("waiting"))->isVisible());
    QCOMPARE(m_host->Shown()->cursor().shape(), Qt::ArrowCursor);

    // Last use of box: once dismissed it may be deleted, so the checks after this go through the
    // dialog and the visible boxes.
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE(VisibleMessageBoxes().size(), 0);
    QVERIFY(m_host->Shown()->isVisible());
    // Still 0 after the message is dismissed: a refusal must not finish the dialog, so the user
    // can correct the input and try again.
    QCOMPARE(m_host->outcome.finished, 0);
    QCOMPARE(edit("username")->text(), user);
    QCOMPARE(edit("password")->text(), password);
}

void LoginDialogTest::acceptedFormIsTrimmed_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("checkedUser");
    QTest::addColumn<QString>("checkedPassword");

    QTest::newRow("as typed") << "alice"
                              << "secret"
                              << "alice"
                              << "secret";
    QTest::newRow("blanks around both") << "  alice "
                                        << " secret  "
                                        << "alice"
                                        << "secret";
    // Emptiness is judged on the raw text and trimming comes later: three blanks pass the check,
    // are sent as an empty name and come back as one.
    QTest::newRow("a name of blanks is not empty") << "   "
                                                   << "secret"
                                                   << ""
                                                   << "secret";
}

void LoginDialogTest::acceptedFormIsTrimmed()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, checkedUser);
    QFETCH(QString, checkedPassword);
    StubHttpService stub;
    QVERIFY(stub.IsListening());
    open({}, stub.BaseUrl());
    typeCredentials(user, password);

    button("ok")->click();
    QTRY_COMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.result, static_cast<int>(QDialog::Accepted));
    QCOMPARE(m_host->outcome.form.username, checkedUser);
    QCOMPARE(m_host->outcome.form.password, checkedPassword);
    // Comparing the whole list also proves there was exactly one request. The double slash arises
    // because the base address ends in a slash and the script's path begins with one. For the name
    // of blanks the query reads u=&p=secret.
    QCOMPARE(
        stub.RequestLines(),
        QStringList { QStringLiteral("GET /svo//pwd_check.php?u=%1&p=%2 HTTP/1.1").arg(checkedUser, checkedPassword) });
    QVERIFY(VisibleMessageBoxes().isEmpty());
    // The dialog goes away some time after it has finished, hence the wait.
    QTRY_VERIFY(!m_host->Shown());
}

void LoginDialogTest::proxyWithoutAddressIsOff_data()
{
    QTest::addColumn<int>("filledInType");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<int>("checkedType");

    QTest::newRow("ticked without address") << 0 << true << false << 0;
    QTest::newRow("ticked with address") << 0 << true << true << 1;
    // A type already above 0 is kept: 2 stays 2, whereas ticking the box on a form of type 0 gives
    // 1.
    QTest::newRow("ticked with address keeps its type") << 2 << true << true << 2;
    QTest::newRow("cleared with address") << 2 << false << true << 0;
}

void LoginDialogTest::proxyWithoutAddressIsOff()
{
    QFETCH(int, filledInType);
    QFETCH(bool, ticked);
    QFETCH(bool, withAddress);
    QFETCH(int, checkedType);
    // Two stubs, one as the service and one as the proxy, so that the connection counts show which
    // way the request went.
    StubHttpService service;
    StubHttpService proxy;
    QVERIFY(service.IsListening() && proxy.IsListening());
    LoginForm form;
    form.username = QStringLiteral("alice");
    form.password = QStringLiteral("secret");
    form.proxy.proxyType = filledInType;
    open(form, service.BaseUrl());
    // Set after opening, so it overrides the state derived from filledInType; in the last row type
    // 2 opens ticked and is cleared here.
    useProxy()->setChecked(ticked);
    edit("proxyHost")->setText(withAddress ? QStringLiteral("127.0.0.1") : QString());
    // The port is filled in for all rows, so in the first one the missing address alone turns the
    // proxy off.
    edit("proxyPort")->setText(QString::number(proxy.Port()));

    button("ok")->click();
    QTRY_COMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.result, static_cast<int>(QDialog::Accepted));
    QCOMPARE(m_host->outcome.form.proxy.proxyType, checkedType);
    // The box on screen stays as the user left it.
    QCOMPARE(m_proxyBoxTicked, ticked);
    // A proxy in use carries the request: the proxy sees the full address.
    const QString path = QStringLiteral("/svo//pwd_check.php?u=alice&p=secret");
    // A client sends a proxy the absolute address and a server just the path, so the request line
    // itself proves the route. The other stub must have seen no connection at all.
    if (checkedType > 0) {
        QCOMPARE(service.Connections(), 0);
        QCOMPARE(proxy.RequestLines(),
                 QStringList { QStringLiteral("GET http://127.0.0.1:%1%2 HTTP/1.1").arg(service.Port()).arg(path) });
    } else {
        QCOMPARE(proxy.Connections(), 0);
        QCOMPARE(service.RequestLines(), QStringList { QStringLiteral("GET %1 HTTP/1.1").arg(path) });
    }
}

void LoginDialogTest::secondOkWhileCheckingIsRefused()
{
    // Takes the connection and never answers, which holds the dialog in its checking state for as
    // long as the test needs.
    StubHttpService silent(StubHttpService::Behaviour::Silent);
    QVERIFY(silent.IsListening());
    open({}, silent.BaseUrl());
    typeCredentials(QStringLiteral("alice"), QStringLiteral("secret"));
    QPushButton* ok = button("ok");

    ok->click();
    QTRY_COMPARE(silent.Connections(), 1);
    // The wait is visible.
    QVERIFY(m_host->Shown()->IsChecking());
    QVERIFY(!ok->isEnabled());
    // cursor() falls back to the parent's cursor when a widget has none of its own; the attribute
    // shows that the dialog itself set one.
    QVERIFY(m_host->Shown()->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(m_host->Shown()->cursor().shape(), Qt::BusyCursor);
    auto* waiting = m_host->Shown()->findChild<QLabel*>(QStringLiteral("waiting"));
    QVERIFY(waiting->isVisible());
    QCOMPARE(waiting->text(), QStringLiteral("Checking the account with the service..."));
    // Saves a picture only if the environment variable names a folder; otherwise the step is
    // skipped.
    if (const QByteArray folder = qgetenv("SVO_DIALOG_SCREENSHOTS"); !folder.isEmpty()) {
        m_host->Shown()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/LoginDialog-checking.png"));
    }

    // Another OK, by button, by Enter or by a click already under way, starts nothing.
    ok->click();
    QTest::keyClick(m_host->Shown(), Qt::Key_Return);
    // click() does nothing on a disabled button, so the signal is emitted directly to reach the
    // dialog's handler. That shows the handler refuses a second check by itself, without relying
    // on the button being disabled.
    emit ok->clicked(false);
    // Keeps the event loop running for half a second, so that a second connection or a message box
    // would have time to show up.
    QTest::qWait(500);
    QCOMPARE(silent.Connections(), 1);
    // The total of 1 rules out a new request, and the open count of 1 shows the first one was not
    // dropped either.
    QCOMPARE(silent.OpenConnections(), 1);
    QVERIFY(m_host->Shown()->IsChecking());
    QVERIFY(m_host->Shown()->isVisible());
    QVERIFY(VisibleMessageBoxes().isEmpty());
    QCOMPARE(m_host->outcome.finished, 0);
}

void LoginDialogTest::closingDuringCheckCancelsIt_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("window closed") << "close";
}

void LoginDialogTest::closingDuringCheckCancelsIt()
{
    QFETCH(QString, how);
    StubHttpService silent(StubHttpService::Behaviour::Silent);
    QVERIFY(silent.IsListening());
    open({}, silent.BaseUrl());
    typeCredentials(QStringLiteral("alice"), QStringLiteral("secret"));
    button("ok")->click();
    // Waits until the request is really under way; closing earlier might leave nothing to cancel.
    QTRY_COMPARE(silent.OpenConnections(), 1);

    if (how == QLatin1String("cancel")) {
        button("cancel")->click();
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(m_host->Shown(), Qt::Key_Escape);
    } else {
        m_host->Shown()->close();
    }
    // No waiting here: all three ways of closing have to finish the dialog before the call
    // returns, even though a request is still open.
    QCOMPARE(m_host->outcome.finished, 1);
    QCOMPARE(m_host->outcome.result, static_cast<int>(QDialog::Rejected));
    // The request is given up at once, and nothing answers later.
    QTRY_COMPARE(silent.OpenConnections(), 0);
    QTRY_VERIFY(!m_host->Shown());
    // Leaves time for a late reaction to the cancelled request. A message box, or a second finish
    // raising the count to 2, would be caught by the checks that follow.
    QTest::qWait(200);
    QVERIFY(VisibleMessageBoxes().isEmpty());
    QCOMPARE(m_host->outcome.finished, 1);
}

SVO_GUI_TEST(LoginDialogTest)
#include "LoginDialogTest.moc"
