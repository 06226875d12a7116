/*
 * Asks for an account and proxy, and accepts only once the service has confirmed them. OK leads to
 * checkAccount(), which starts the check and returns; the outcome arrives in checked(), which
 * either accepts or shows a refusal and leaves the dialog open for another try. m_checking is true
 * from the start of a check until its outcome or a cancel, and changes together with the waiting
 * display.
 */
#include "ui/LoginDialog.h"

#include "app/StringTable.h"
#include "ui/DialogTemplate.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

LoginDialog::LoginDialog(const LoginForm& filledIn, LoginCheck::Service service, QWidget* parent)
    : QDialog(parent)
    , m_check(std::move(service))
{
    setAttribute(Qt::WA_DeleteOnClose);
    DialogTemplate layout(this, LoadString(StringId::ProgramName), QSize(195, 297));
    layout.Heading(QStringLiteral("Please enter your username:"), QRect(48, 12, 117, 8));
    m_username = layout.Edit(QRect(60, 30, 69, 14));
    layout.Heading(QStringLiteral("Please enter your password:"), QRect(48, 48, 117, 8));
    m_password = layout.PasswordEdit(QRect(60, 66, 69, 14));
    // The proxy fields need the layout, which exists only inside this constructor, so they are
    // created here rather than in the initializer list.
    m_proxy.emplace(
        layout,
        InternalProxyFields::Places {
            QRect(12, 90, 141, 10),
            { QRect(12, 110, 85, 8), QRect(12, 128, 85, 8), QRect(12, 146, 85, 8), QRect(12, 164, 85, 8) },
            { QRect(99, 107, 88, 14), QRect(99, 125, 30, 14), QRect(99, 143, 88, 14), QRect(99, 161, 88, 14) } });
    layout.Picture(QStringLiteral(":/pictures/login-banner.png"), QRect(12, 187, 175, 71));
    // Not in the template: the line that shows the check with the service is under way.
    m_waiting = layout.Label(QStringLiteral("Checking the account with the service..."), QRect(12, 259, 175, 9));
    m_ok = layout.DefaultButton(QStringLiteral("OK"), QRect(41, 269, 50, 14));
    QPushButton* cancel = layout.Button(QStringLiteral("Cancel"), QRect(104, 269, 54, 14));
    layout.Apply();

    m_username->setObjectName(QStringLiteral("username"));
    m_password->setObjectName(QStringLiteral("password"));
    m_waiting->setObjectName(QStringLiteral("waiting"));
    m_waiting->setAlignment(Qt::AlignCenter);
    m_waiting->hide();
    m_ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));

    m_username->setText(filledIn.username);
    m_password->setText(filledIn.password);
    m_proxy->Fill(filledIn.proxy);

    connect(m_ok, &QPushButton::clicked, this, &LoginDialog::checkAccount);
    connect(cancel, &QPushButton::clicked, this, &LoginDialog::reject);
}

LoginDialog::~LoginDialog() = default;

// Cancel, Escape and closing the window all come through here, so this one place ends a running
// check before the dialog finishes.
void LoginDialog::reject()
{
    m_check.Cancel();
    m_checking = false;
    showWaiting(false);
    QDialog::reject();
}

LoginForm LoginDialog::readForm() const
{
    LoginForm form;
    form.username = m_username->text();
    form.password = m_password->text();
    form.proxy = m_proxy->Read();
    return form;
}

void LoginDialog::checkAccount()
{
    // The button is disabled meanwhile, but a click may already be queued.
    if (m_checking) {
        return;
    }
    m_checking = true;
    showWaiting(true);
    // The form is read once, now. The edits stay usable during the check, so the outcome brings
    // back the form it applies to instead of having them read again.
    m_check.Start(readForm(), this, [this](LoginCheck::Outcome outcome, LoginForm form) { checked(outcome, form); });
}

void LoginDialog::checked(LoginCheck::Outcome outcome, const LoginForm& form)
{
    // Cleared for every outcome, or OK would do nothing after a refusal.
    m_checking = false;
    showWaiting(false);
    if (outcome == LoginCheck::Outcome::Accepted) {
        // Must be stored before accept(), which emits finished: the handler in
        // GuiUserInterface::AskCredentials fetches the checked form during that call.
        m_checked = form;
        accept();
        return;
    }
    showRefusal(outcome);
}

void LoginDialog::showRefusal(LoginCheck::Outcome outcome)
{
    // A plain refusal shows no icon; every other outcome that is not Accepted gets the warning
    // sign.
    const QMessageBox::Icon icon = outcome == LoginCheck::Outcome::Refused ? QMessageBox::NoIcon : QMessageBox::Warning;
    auto* box = new QMessageBox(icon,
                                LoadString(LoginCheck::Caption(outcome)),
                                LoadString(LoginCheck::Message(outcome)),
                                QMessageBox::Ok,
                                this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box opens over this dialog without blocking, and what the user typed is still there when
    // it closes.
    box->open();
}

void LoginDialog::showWaiting(bool waiting)
{
    // Only OK is disabled; Cancel stays available to stop a check that takes long.
    m_ok->setEnabled(!waiting);
    m_waiting->setVisible(waiting);
    if (waiting) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}
