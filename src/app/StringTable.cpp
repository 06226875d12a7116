/*
 * Gives the program's numbered texts through one switch over StringId. Each text is a
 * QStringLiteral laid out at compile time, so a call needs no setup, keeps no state and copies no
 * characters. Some ids share a text, which lets callers keep separate numbers for captions that
 * read alike.
 */
#include "app/StringTable.h"

QString LoadString(StringId id)
{
    // There is no default label, so a compiler with switch warnings on can point out an enumerator
    // that has no text.
    switch (id) {
    case StringId::ConnectedTo:
        // The spaces at both ends are part of the text and are returned as they stand.
        return QStringLiteral(" - Connected to: ");
    case StringId::CantConnectLast:
        return QStringLiteral("Can't connect to your last proxy");
    // Four ids end in this return; giving one its own wording means moving its label out of the
    // group.
    case StringId::ErrorCaption:
    case StringId::CredentialsErrorCaption:
    case StringId::LoginErrorCaption:
    case StringId::FirefoxErrorCaption:
        return QStringLiteral("Error");
    case StringId::Disconnected:
        return QStringLiteral(" - Disconnected");
    case StringId::ConnectionFailed:
        return QStringLiteral("Connection to server wasn't successful, can't validate access key");
    case StringId::ConnectionErrorCaption:
        return QStringLiteral("Connection error");
    case StringId::CredentialsInvalid:
        return QStringLiteral(
            "User credentials are invalid, check your login details, or contact customer support for assistance.");
    case StringId::EmptyCredentials:
        return QStringLiteral("Username and Password fileds can't be empty.");
    case StringId::AtSignInUsername:
        return QStringLiteral("Username can't contains '@' character");
    case StringId::FirefoxInstall:
        return QStringLiteral("Firefox Extension Installation");
    case StringId::FirefoxUninstall:
        return QStringLiteral("Firefox Extension Uninstallation");
    case StringId::OldFirefoxExtensionFound:
        return QStringLiteral("Old Firefox extension was found, it will be uninstalled!");
    case StringId::FirefoxNotFoundForExtension:
        return QStringLiteral("The Firefox extension can not be installed, instalation of Firefox was not found.");
    case StringId::ExtensionInstallErrorCaption:
        return QStringLiteral("Extension installation error");
    case StringId::FirefoxNotFound:
        return QStringLiteral("Firefox has not been found");
    case StringId::ExtensionInstallCaption:
    case StringId::ExtensionAlreadyInstalledCaption:
        return QStringLiteral("Extension install");
    case StringId::ExtensionAlreadyInstalled:
        return QStringLiteral("Firefox extension is already installed");
    case StringId::ProgramName:
        return QStringLiteral("Sarvelo Vezedevu");
    case StringId::ProgramVersion:
        return QStringLiteral("Sarvelo Vezedevu Version");
    }
    // Reached only by a number cast to StringId that is no enumerator; the caller gets a null
    // string.
    return {};
}
