/*
 * Declares the program's texts in two groups: those with a fixed number, fetched by passing a
 * StringId to LoadString, and those without one, which are ready QString constants in Texts. A
 * numbered text needs both an enumerator here and a case in LoadString.
 */
#pragma once

#include <QString>

/**
 * The program's own texts, by the numbers under which every front end knows them: the original
 * program's string resource numbers.
 */
enum class StringId : int {
    // Every value is written out because the numbers have gaps and are shared with the front ends;
    // inserting or reordering lines must not change one.
    FirefoxInstall = 109,
    ConnectedTo = 110,
    CantConnectLast = 111,
    ErrorCaption = 112,
    Disconnected = 113,
    ConnectionFailed = 115,
    ConnectionErrorCaption = 116,
    CredentialsInvalid = 118,
    CredentialsErrorCaption = 119,
    OldFirefoxExtensionFound = 120,
    FirefoxNotFoundForExtension = 123,
    ExtensionInstallErrorCaption = 124,
    FirefoxUninstall = 127,
    FirefoxErrorCaption = 129,
    FirefoxNotFound = 132,
    EmptyCredentials = 133,
    AtSignInUsername = 134,
    LoginErrorCaption = 135,
    ExtensionInstallCaption = 244,
    ExtensionAlreadyInstalled = 245,
    ExtensionAlreadyInstalledCaption = 246,
    ProgramName = 57344,
    ProgramVersion = 57345,
};

// A number outside the enumeration yields an empty string, not an error.
QString LoadString(StringId id);

/** Texts that the program shows without a number. */
namespace Texts {
// Inline makes these one object each for the whole program, however many sources include the
// header.
inline const QString CertificateDownloadFailed = QStringLiteral("Cannot download certificate for connection! Retry?");
inline const QString DownloadingErrorCaption = QStringLiteral("Downloading error");
inline const QString ListDownloadFailed = QStringLiteral("Can't download updated list of proxy servers.");
// The Firefox extension's dialogs.
inline const QString ExtensionInstallationCaption = QStringLiteral("Firefox extension installation");
inline const QString ExtensionInstalled = QStringLiteral(
    "The Firefox extension has been installed!     It will be loaded on next start of the Firefox browser.");
inline const QString ExtensionUninstallationCaption = QStringLiteral("Firefox extension uninstallation");
inline const QString ExtensionRemovalQuestion =
    QStringLiteral("Are you sure you want to uninstall the Mozilla Firefox extension?");
inline const QString ExtensionUninstalled = QStringLiteral("The extension has been uninstalled.");
// Not the text of StringId::ExtensionInstallErrorCaption, which reads "Extension installation
// error"; the enum and the namespace keep the equal names apart.
inline const QString ExtensionInstallErrorCaption = QStringLiteral("Extension install error");
inline const QString CloseFirefoxBeforeInstall = QStringLiteral("Please close Firefox before extension install!");
inline const QString CloseFirefoxBeforeUninstall = QStringLiteral("Please close Firefox before extension uninstall!");
inline const QString ExtensionUninstallFailed =
    QStringLiteral("The extension uninstallation has failed. You can delete it manually in your Firefox Folder.");
inline const QString ReadOnlyQuestionCaption = QStringLiteral("Warning");
// The caller has to fill %1, for instance with QString::arg, before showing it.
inline const QString ReadOnlyQuestion = QStringLiteral("%1 is read olny. Do you want delete it?");
} // namespace Texts
