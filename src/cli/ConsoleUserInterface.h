#pragma once

#include "control/IUserInterface.h"
#include "service/AsyncLoginCheck.h"

#include <QObject>
#include <QTextStream>

#include <optional>

/**
 * Messages on the console; questions answered from the command line's options, or the way
 * that keeps a client without windows working.
 */
class ConsoleUserInterface final : public IUserInterface
{
public:
    ConsoleUserInterface(QTextStream& err, LoginCheck::Service service);

    /**
     * Credentials given on the command line, offered once when the login form is asked for,
     * with the stored internal proxy (not the form's suggestion, which nobody sees here).
     */
    void OfferCredentials(const LoginForm& form);

    void ShowMessage(StringId text, StringId caption, std::function<void()> closed) override;
    void ShowText(const QString& text, const QString& caption, std::function<void()> closed) override;
    /** Retry: the client keeps reconnecting. */
    void AskTunnelDown(std::function<void(TunnelDownAnswer)> answered) override;
    void AskCredentials(const LoginForm& filledIn, std::function<void(std::optional<LoginForm>)> answered) override;
    /** Exit: the regular refresh tries again later. */
    void AskListError(std::function<void(bool)> answered) override;
    void AskCertificateRetry(std::function<void(bool)> answered) override;
    /** Tells of it and leaves the question open: the download is the user's to start. */
    void OfferUpdate(std::function<void(bool)> answered) override;
    /** Nothing to edit without windows: the config command does that. */
    void AskSettings(const SettingsForm& filledIn, std::function<void(std::optional<SettingsForm>)> answered) override;
    void AskOpenVpnLaunch(std::function<void(bool)> answered) override;
    void CloseMainWindow() override;
    /** Yes: the only way here is a command that asked for the removal. */
    void AskExtensionRemoval(std::function<void(bool)> answered) override;
    /** Tells and cancels: nobody is there to close Firefox and answer. */
    void AskCloseFirefox(Task task, std::function<void(bool)> answered) override;
    /** Yes, and tells: the file belongs to the extension whose removal was asked for. */
    void AskDeleteReadOnly(const QString& fileName, std::function<void(DirectoryRemover::Answer)> answered) override;

    bool CloseRequested() const { return m_closeRequested; }

private:
    QTextStream& m_err;
    std::optional<LoginForm> m_credentials;
    bool m_closeRequested = false;
    QObject m_receiver; // the check's answers arrive on this thread
    AsyncLoginCheck m_check; // after the receiver: it ends before the receiver goes
};
