#pragma once

#include "control/IUserInterface.h"
#include "service/LoginCheck.h"

class QWidget;

/**
 * The controller's questions as window-modal dialogs of the main window. Each answer runs once,
 * after its dialog has finished; the dialogs delete themselves.
 */
class GuiUserInterface final : public IUserInterface
{
public:
    /** @param mainWindow owns every dialog; must outlive this object */
    GuiUserInterface(QWidget* mainWindow, LoginCheck::Service service);

    void ShowMessage(StringId text, StringId caption, std::function<void()> closed) override;
    void ShowText(const QString& text, const QString& caption, std::function<void()> closed) override;
    void AskTunnelDown(std::function<void(TunnelDownAnswer)> answered) override;
    void AskCredentials(const LoginForm& filledIn, std::function<void(std::optional<LoginForm>)> answered) override;
    void AskListError(std::function<void(bool retry)> answered) override;
    void AskCertificateRetry(std::function<void(bool retry)> answered) override;
    void OfferUpdate(std::function<void(bool accepted)> answered) override;
    void AskSettings(const SettingsForm& filledIn, std::function<void(std::optional<SettingsForm>)> answered) override;
    void AskOpenVpnLaunch(std::function<void(bool launch)> answered) override;
    void CloseMainWindow() override;
    void AskExtensionRemoval(std::function<void(bool remove)> answered) override;
    void AskCloseFirefox(Task task, std::function<void(bool closed)> answered) override;
    void AskDeleteReadOnly(const QString& fileName, std::function<void(DirectoryRemover::Answer)> answered) override;

private:
    QWidget* const m_mainWindow;
    const LoginCheck::Service m_service;
};
