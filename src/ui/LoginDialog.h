#pragma once

#include "service/AsyncLoginCheck.h"
#include "service/LoginCheck.h"
#include "ui/InternalProxyFields.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

/**
 * The login form. OK checks the fields and then the account with the service on a worker
 * thread; only an accepted account closes the form with OK. Window-modal, deletes itself once
 * closed; read CheckedForm() when it has finished with Accepted.
 */
class LoginDialog final : public QDialog
{
    Q_OBJECT

public:
    /** @param filledIn the form's values at opening; a proxy type above 0 ticks the proxy box */
    LoginDialog(const LoginForm& filledIn, LoginCheck::Service service, QWidget* parent);
    ~LoginDialog() override;
    Q_DISABLE_COPY_MOVE(LoginDialog)

    /** The form as the service accepted it, user name and password trimmed. */
    const LoginForm& CheckedForm() const { return m_checked; }
    /** Whether a check with the service is running. */
    bool IsChecking() const { return m_checking; }

    /** Cancels a running check as well. */
    void reject() override;

private:
    LoginForm readForm() const;
    void checkAccount();
    void checked(LoginCheck::Outcome outcome, const LoginForm& form);
    void showRefusal(LoginCheck::Outcome outcome);
    void showWaiting(bool waiting);

    QLineEdit* m_username;
    QLineEdit* m_password;
    QLabel* m_waiting;
    std::optional<InternalProxyFields> m_proxy;
    QPushButton* m_ok;
    LoginForm m_checked;
    bool m_checking = false;
    // Last, so that it is destroyed first: a running check ends before the widgets go.
    AsyncLoginCheck m_check;
};
