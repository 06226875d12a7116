#pragma once

#include "app/StringTable.h"
#include "control/SettingsForm.h"
#include "firefox/client/IFirefoxExtensionDialogs.h"
#include "service/LoginCheck.h"

#include <QString>

#include <functional>
#include <optional>

/**
 * Every message and question of the controller, those of the Firefox extension's installer
 * among them. Answers come through callbacks, so that a front end never needs a nested event
 * loop; a front end may also answer at once.
 */
class IUserInterface : public IFirefoxExtensionDialogs
{
public:
    enum class TunnelDownAnswer {
        Retry,
        UpdateList,
        Exit,
    };

    ~IUserInterface() override = default;

    /** A message from the string table with an OK button; closed runs after it (may be empty). */
    virtual void ShowMessage(StringId text, StringId caption, std::function<void()> closed) = 0;
    /** A message with its own text and an OK button; closed runs after it (may be empty). */
    void ShowText(const QString& text, const QString& caption, std::function<void()> closed) override = 0;
    /** "Connection to the chosen server failed." Retry, Update List or Exit. */
    virtual void AskTunnelDown(std::function<void(TunnelDownAnswer)> answered) = 0;
    /**
     * The login form, filled in. It accepts only credentials the service accepts (LoginCheck).
     * @param answered the accepted form, or nothing when the user cancelled
     */
    virtual void AskCredentials(const LoginForm& filledIn, std::function<void(std::optional<LoginForm>)> answered) = 0;
    /** "Can't download updated list of proxy servers." Retry or Exit. */
    virtual void AskListError(std::function<void(bool retry)> answered) = 0;
    /** "Cannot download certificate for connection! Retry?" Yes or No. */
    virtual void AskCertificateRetry(std::function<void(bool retry)> answered) = 0;
    /** "Updated version available": Yes or No. */
    virtual void OfferUpdate(std::function<void(bool accepted)> answered) = 0;
    /** The settings dialog, filled in. @param answered the edited form, or nothing on Cancel */
    virtual void AskSettings(const SettingsForm& filledIn,
                             std::function<void(std::optional<SettingsForm>)> answered) = 0;
    /** The power users' warning before OpenVPN is started: Yes, or No and Cancel. */
    virtual void AskOpenVpnLaunch(std::function<void(bool launch)> answered) = 0;
    /** Closes the main window the normal way, which ends the program. */
    virtual void CloseMainWindow() = 0;
};
