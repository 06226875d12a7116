#pragma once

#include <QString>

/** The program's own texts, by the numbers under which every front end knows them. */
enum class StringId : int {
    FirefoxInstall = 109,
    ConnectedTo = 110,
    CantConnectLast = 111,
    ErrorCaption = 112,
    Disconnected = 113,
    ConnectionFailed = 115,
    ConnectionErrorCaption = 116,
    CredentialsInvalid = 118,
    CredentialsErrorCaption = 119,
    FirefoxUninstall = 127,
    EmptyCredentials = 133,
    AtSignInUsername = 134,
    LoginErrorCaption = 135,
    ProgramName = 57344,
    ProgramVersion = 57345,
};

QString LoadString(StringId id);

/** Texts that the program shows without a number. */
namespace Texts {
inline const QString CertificateDownloadFailed = QStringLiteral("Cannot download certificate for connection! Retry?");
inline const QString DownloadingErrorCaption = QStringLiteral("Downloading error");
inline const QString ListDownloadFailed = QStringLiteral("Can't download updated list of proxy servers.");
} // namespace Texts
