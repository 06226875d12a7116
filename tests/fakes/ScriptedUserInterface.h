#pragma once

#include "IUserInterface.h"

#include <QStringList>

#include <deque>

/** Answers every question from a script and remembers what it was shown. */
class ScriptedUserInterface final : public IUserInterface
{
public:
    void ShowMessage(StringId text, StringId caption) override
    {
        shown << LoadString(caption) + QStringLiteral(": ") + LoadString(text);
    }

    void ShowError(const QString& text, const QString& caption) override
    {
        shown << caption + QStringLiteral(": ") + text;
    }

    void AskTunnelDown(std::function<void(TunnelDownAnswer)> answered) override
    {
        shown << QStringLiteral("tunnel down?");
        const TunnelDownAnswer answer = tunnelDownAnswers.empty() ? TunnelDownAnswer::Exit : tunnelDownAnswers.front();
        if (!tunnelDownAnswers.empty()) {
            tunnelDownAnswers.pop_front();
        }
        answered(answer);
    }

    QStringList shown;
    std::deque<TunnelDownAnswer> tunnelDownAnswers;
};
