#pragma once

#include "control/IUserInterface.h"

#include <QStringList>

#include <deque>
#include <utility>

/** Answers every question from a script and remembers what it was shown and asked. */
class ScriptedUserInterface final : public IUserInterface
{
public:
    void ShowMessage(StringId text, StringId caption, std::function<void()> closed) override
    {
        ShowText(LoadString(text), LoadString(caption), std::move(closed));
    }

    void ShowText(const QString& text, const QString& caption, std::function<void()> closed) override
    {
        shown << caption + QStringLiteral(": ") + text;
        if (closed) {
            closed();
        }
    }

    void AskTunnelDown(std::function<void(TunnelDownAnswer)> answered) override
    {
        shown << QStringLiteral("tunnel down?");
        answered(next(tunnelDownAnswers, TunnelDownAnswer::Exit));
    }

    void AskCredentials(const LoginForm& filledIn, std::function<void(std::optional<LoginForm>)> answered) override
    {
        shown << QStringLiteral("login?");
        loginFormsShown.push_back(filledIn);
        answered(next(credentials, std::optional<LoginForm>()));
    }

    void AskListError(std::function<void(bool)> answered) override
    {
        shown << QStringLiteral("list error?");
        answered(next(listErrorRetries, false));
    }

    void AskCertificateRetry(std::function<void(bool)> answered) override
    {
        shown << QStringLiteral("certificate retry?");
        answered(next(certificateRetries, false));
    }

    void OfferUpdate(std::function<void(bool)> answered) override
    {
        shown << QStringLiteral("update?");
        answered(next(updateAnswers, false));
    }

    void AskSettings(const SettingsForm& filledIn, std::function<void(std::optional<SettingsForm>)> answered) override
    {
        shown << QStringLiteral("settings?");
        settingsShown.push_back(filledIn);
        answered(next(settingsAnswers, std::optional<SettingsForm>()));
    }

    void AskOpenVpnLaunch(std::function<void(bool)> answered) override
    {
        shown << QStringLiteral("openvpn?");
        answered(next(openVpnAnswers, false));
    }

    void CloseMainWindow() override { shown << QStringLiteral("close"); }

    void AskExtensionRemoval(std::function<void(bool)> answered) override
    {
        shown << QStringLiteral("remove extension?");
        answered(next(removalAnswers, false));
    }

    void AskCloseFirefox(Task task, std::function<void(bool)> answered) override
    {
        shown << (task == Task::Install ? QStringLiteral("close firefox to install?")
                                        : QStringLiteral("close firefox to remove?"));
        if (beforeCloseAnswer) {
            beforeCloseAnswer();
        }
        answered(next(closeFirefoxAnswers, false));
    }

    void AskDeleteReadOnly(const QString& fileName, std::function<void(DirectoryRemover::Answer)> answered) override
    {
        shown << QStringLiteral("delete read-only ") + fileName + QLatin1Char('?');
        answered(next(readOnlyAnswers, DirectoryRemover::Answer::No));
    }

    QStringList shown;
    std::deque<TunnelDownAnswer> tunnelDownAnswers;
    std::deque<std::optional<LoginForm>> credentials;
    std::deque<bool> listErrorRetries;
    std::deque<bool> certificateRetries;
    std::deque<bool> updateAnswers;
    std::vector<LoginForm> loginFormsShown;
    std::deque<std::optional<SettingsForm>> settingsAnswers;
    std::vector<SettingsForm> settingsShown;
    std::deque<bool> openVpnAnswers;
    std::deque<bool> removalAnswers;
    std::deque<bool> closeFirefoxAnswers;
    std::function<void()> beforeCloseAnswer; // e.g. the user closes Firefox
    std::deque<DirectoryRemover::Answer> readOnlyAnswers;

private:
    template <class Answer>
    static Answer next(std::deque<Answer>& script, Answer otherwise)
    {
        if (!script.empty()) {
            otherwise = std::move(script.front());
            script.pop_front();
        }
        return otherwise;
    }
};
