/*
 * Builds a configuration from the built-in defaults and overwrites only what the INI data names.
 * All text values pass through one reader that notes control characters, and one such character
 * rejects the whole file. The certificate path is resolved last, once the values are accepted.
 */
#include "app/DeploymentConfig.h"

#include "app/ControlCharacters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SimpleIni.h>

QString DeploymentConfig::UpdateUrlOf(const QString& webSite)
{
    return webSite + QStringLiteral("/download/SVO_Portable_Setup.exe");
}

std::optional<DeploymentConfig> DeploymentConfig::Load(const QString& file, bool required, QString* error)
{
    DeploymentConfig config;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        // Only an absent file may fall back to the defaults; one that exists but cannot be opened
        // is an error even when it is optional.
        if (!required && !in.exists()) {
            return config;
        }
        *error = QStringLiteral("Cannot read the deployment configuration %1: %2").arg(file, in.errorString());
        return std::nullopt;
    }
    const QByteArray data = in.readAll();
    CSimpleIniA ini(true);
    if (ini.LoadData(data.constData(), static_cast<size_t>(data.size())) < 0) {
        *error = QStringLiteral("The deployment configuration %1 is not an INI file").arg(file);
        return std::nullopt;
    }
    // The values go into requests, file names and the log.
    QString refused;
    auto read = [&](const char* section, const char* key, QString& value) {
        // A missing key returns null and leaves the default in value. Only the first refused key
        // is kept for the error text.
        if (const char* text = ini.GetValue(section, key, nullptr)) {
            value = QString::fromUtf8(text);
            if (ContainsControlCharacters(value) && refused.isEmpty()) {
                refused = QString::fromLatin1(key);
            }
        }
    };
    read("service", "base_url", config.baseUrl);
    read("service", "access_key", config.accessKey);
    read("service", "ca_bundle", config.caBundle);
    read("service", "web_site", config.webSite);
    read("service", "help_url", config.helpUrl);
    // Deployments from before the key keep the address that followed their web site.
    config.updateUrl = UpdateUrlOf(config.webSite);
    // Must come after web_site is read and the derived address is set: an explicit update_url then
    // replaces it, and a missing one leaves it standing.
    read("service", "update_url", config.updateUrl);
    read("client", "scramble_key", config.scrambleKey);
    if (!refused.isEmpty()) {
        *error = QStringLiteral("The deployment configuration %1 holds control characters in %2").arg(file, refused);
        return std::nullopt;
    }
    if (const char* key = ini.GetValue("service", "envelope_key", nullptr)) {
        config.envelopeKey = QByteArray(key).left(12);
    }
    // A relative path counts from the configuration file's folder, not the process's working
    // directory: "ca.pem" named in /opt/a/deployment.ini becomes /opt/a/ca.pem.
    if (!config.caBundle.isEmpty() && QFileInfo(config.caBundle).isRelative()) {
        config.caBundle = QFileInfo(file).absoluteDir().filePath(config.caBundle);
    }
    return config;
}
