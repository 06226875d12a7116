#pragma once

#include "app/DirectoryRemover.h"

#include <QString>

#include <functional>

/**
 * What installing and removing the Firefox extension tells the user and asks; part of the
 * user-interface port. Answers come through callbacks, which a front end may also call at once.
 */
class IFirefoxExtensionDialogs
{
public:
    enum class Task {
        Install,
        Removal,
    };

    virtual ~IFirefoxExtensionDialogs() = default;

    /** A message with its own text and an OK button; closed runs after it (may be empty). */
    virtual void ShowText(const QString& text, const QString& caption, std::function<void()> closed) = 0;
    /** "Are you sure you want to uninstall the Mozilla Firefox extension?" Yes, or No. */
    virtual void AskExtensionRemoval(std::function<void(bool remove)> answered) = 0;
    /**
     * "Please close Firefox before extension install!" (or uninstall): OK once Firefox is
     * closed, or Cancel to leave everything as it is.
     */
    virtual void AskCloseFirefox(Task task, std::function<void(bool closed)> answered) = 0;
    /** "<file> is read olny. Do you want delete it?" Yes, No (keep it) or Cancel (end the removal). */
    virtual void AskDeleteReadOnly(const QString& fileName, std::function<void(DirectoryRemover::Answer)> answered) = 0;
};
