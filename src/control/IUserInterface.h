#pragma once

#include "StringTable.h"

#include <QString>

#include <functional>

/**
 * Every message and question of the controller. Questions answer through a callback, so that
 * a front end never needs a nested event loop; a front end may also answer at once.
 */
class IUserInterface
{
public:
    enum class TunnelDownAnswer {
        Retry,
        UpdateList,
        Exit,
    };

    virtual ~IUserInterface() = default;

    /** A message from the string table, with an OK button. */
    virtual void ShowMessage(StringId text, StringId caption) = 0;
    /** A message with its own text, with an OK button. */
    virtual void ShowError(const QString& text, const QString& caption) = 0;
    /** "Connection to the chosen server failed." Retry, Update List or Exit. */
    virtual void AskTunnelDown(std::function<void(TunnelDownAnswer)> answered) = 0;
};
