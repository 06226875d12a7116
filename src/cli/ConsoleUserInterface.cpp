/*
 * Takes the place of dialogs on a terminal: messages go to the error stream, and questions get
 * fixed replies instead of waiting for a person. Those replies are given before the asking method
 * returns, so callers must cope with their callback running inside the call. Credentials are the
 * exception: the stored form is first put to LoginCheck, whose callback delivers the answer.
 */
#include "cli/ConsoleUserInterface.h"

#include <QCoreApplication>

ConsoleUserInterface::ConsoleUserInterface(QTextStream& err, LoginCheck::Service service)
    : m_err(err)
    , m_check(std::move(service))
{
}

void ConsoleUserInterface::OfferCredentials(const LoginForm& form)
{
    m_credentials = form;
}

void ConsoleUserInterface::ShowMessage(StringId text, StringId caption, std::function<void()> closed)
{
    ShowText(LoadString(text), LoadString(caption), std::move(closed));
}

void ConsoleUserInterface::ShowText(const QString& text, const QString& caption, std::function<void()> closed)
{
    m_err << caption << ": " << text.trimmed() << Qt::endl;
    // The callback may be empty, as in messages that nothing waits for; calling an empty
    // std::function would throw.
    if (closed) {
        closed();
    }
}

void ConsoleUserInterface::AskTunnelDown(std::function<void(TunnelDownAnswer)> answered)
{
    m_err << "Connection to the chosen server failed. Retrying." << Qt::endl;
    // Retrying without a question keeps an unattended session going after a drop.
    answered(TunnelDownAnswer::Retry);
}

void ConsoleUserInterface::AskCredentials(const LoginForm&, std::function<void(std::optional<LoginForm>)> answered)
{
    // Reached when no credentials were offered, and also on a second request, because the first
    // one uses them up.
    if (!m_credentials) {
        m_err << "The account needs its user name and password: give --user and --password." << Qt::endl;
        return answered(std::nullopt);
    }
    const LoginForm form = *m_credentials;
    // The form is copied out before the reset, so each offer is tried once and a refused password
    // is not sent again and again.
    m_credentials.reset();
    // The callback holds its own copy of answered, since the check may finish after this method
    // has returned.
    m_check.Start(form, &m_receiver, [this, answered](LoginCheck::Outcome outcome, const LoginForm& checked) {
        if (outcome != LoginCheck::Outcome::Accepted) {
            m_err << LoadString(LoginCheck::Caption(outcome)) << ": " << LoadString(LoginCheck::Message(outcome))
                  << Qt::endl;
            // A failed check gives the same empty answer as missing credentials; the reason
            // appears only in the printed text.
            return answered(std::nullopt);
        }
        answered(checked);
    });
}

void ConsoleUserInterface::AskListError(std::function<void(bool)> answered)
{
    m_err << Texts::ListDownloadFailed << Qt::endl;
    answered(false);
}

void ConsoleUserInterface::AskCertificateRetry(std::function<void(bool)> answered)
{
    m_err << Texts::DownloadingErrorCaption << ": " << Texts::CertificateDownloadFailed << " No." << Qt::endl;
    answered(false);
}

void ConsoleUserInterface::OfferUpdate(std::function<void(bool)>)
{
    m_err << "Updated version available." << Qt::endl;
}

void ConsoleUserInterface::AskSettings(const SettingsForm&, std::function<void(std::optional<SettingsForm>)> answered)
{
    answered(std::nullopt);
}

void ConsoleUserInterface::AskOpenVpnLaunch(std::function<void(bool)> answered)
{
    answered(false);
}

void ConsoleUserInterface::CloseMainWindow()
{
    m_closeRequested = true;
    // Exit code 1 tells this close apart from one by signal, which ends with 0. It works only
    // while the event loop runs, as exit has no effect before exec.
    QCoreApplication::exit(1);
}

void ConsoleUserInterface::AskExtensionRemoval(std::function<void(bool)> answered)
{
    answered(true);
}

void ConsoleUserInterface::AskCloseFirefox(Task task, std::function<void(bool)> answered)
{
    if (task == Task::Install) {
        m_err << Texts::ExtensionInstallErrorCaption << ": " << Texts::CloseFirefoxBeforeInstall << Qt::endl;
    } else {
        m_err << Texts::ExtensionUninstallationCaption << ": " << Texts::CloseFirefoxBeforeUninstall << Qt::endl;
    }
    // Refused for both tasks, so the user has to close the browser and run the command again.
    answered(false);
}

void ConsoleUserInterface::AskDeleteReadOnly(const QString& fileName,
                                             std::function<void(DirectoryRemover::Answer)> answered)
{
    m_err << "Removing the read-only file " << fileName << " with the extension." << Qt::endl;
    // Agrees to this one file, and the line printed above leaves a trace of what was removed.
    answered(DirectoryRemover::Answer::Yes);
}
