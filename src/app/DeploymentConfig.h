#pragma once

#include "app/SecretScrambler.h"

#include <QByteArray>
#include <QString>

#include <optional>

/**
 * What belongs to a deployment rather than to the program: the service's addresses and keys.
 * Read from "deployment.ini" beside the program (else the system's, for an installed copy), or
 * from a file named on the command line; keys that are missing keep the built-in defaults of
 * the real service.
 */
struct DeploymentConfig {
    static constexpr const char16_t* FileName = u"deployment.ini";

    QString baseUrl = QStringLiteral("https://www.sarvelo-vezedevu.com/svo/");
    QString accessKey;
    QByteArray envelopeKey; // the Blowfish key: at most 12 bytes, up to the first NUL
    QString caBundle; // extra trusted certificate authorities, PEM
    QString webSite = QStringLiteral("https://www.sarvelo-vezedevu.com");
    QString helpUrl = QStringLiteral("https://www.sarvelo-vezedevu.com/help.php");
    // what the update offer opens
    QString updateUrl = UpdateUrlOf(webSite);
    QString scrambleKey = SecretScrambler::DefaultKey;

    /** The update's address when the deployment names none: the installer on webSite. */
    static QString UpdateUrlOf(const QString& webSite);

    /**
     * @param file the configuration to read; a missing file gives the defaults
     * @param required a missing file is an error
     * @param error receives the reason when nothing is returned
     */
    static std::optional<DeploymentConfig> Load(const QString& file, bool required, QString* error);
};
