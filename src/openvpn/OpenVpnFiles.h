#pragma once

#include "service/ServiceRequest.h"

#include <QByteArray>
#include <QString>

#include <atomic>

/**
 * Keeps the configuration and key files of the separately installed portable OpenVPN client
 * up to date; run during each service exchange. Its failures never stop the exchange.
 */
class OpenVpnFiles final
{
public:
    static constexpr const char16_t* ConfigFolder = u"OpenVPNPortable/data/config";
    static constexpr const char16_t* KeyFolder = u"OpenVPNPortable/data/config/keys";
    /** The key folder's name inside the configuration folder. */
    static constexpr const char16_t* KeyFolderName = u"keys";

    OpenVpnFiles(QString workingFolder, QByteArray envelopeKey);

    /** The archive, then the three key files. */
    void Refresh(const ServiceRequest& request, const std::atomic<bool>& stop) const;
    void DownloadOpenVpnConfig(const QString& url, const ServiceRequest& request, const std::atomic<bool>* stop) const;
    void DownloadOpenVpnKey(const QString& url,
                            const QString& fileName,
                            const ServiceRequest& request,
                            const std::atomic<bool>* stop) const;

    /** Creates every missing folder of relativePath below the working folder. */
    bool CreateDirectoryPath(const QString& relativePath) const;

private:
    QString path(const QString& relative) const;

    const QString m_workingFolder;
    const QByteArray m_envelopeKey;
};
