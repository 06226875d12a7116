/*
 * Downloads the OpenVPN configuration archive and three key files and stores them below the
 * working folder. Refresh fixes the order: unpacking the archive first deletes the configuration
 * folder, and the key folder with it, so the keys must be fetched afterwards. Key payloads are
 * deciphered with m_envelopeKey before they are written, whereas the archive is unpacked as it
 * comes. Failures are not reported; a step that fails simply ends, and the next one still runs.
 */
#include "openvpn/OpenVpnFiles.h"

#include "app/DirectoryRemover.h"
#include "app/ZipReader.h"
#include "service/HttpClient.h"
#include "service/PayloadEnvelope.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

OpenVpnFiles::OpenVpnFiles(QString workingFolder, QByteArray envelopeKey)
    : m_workingFolder(std::move(workingFolder))
    , m_envelopeKey(std::move(envelopeKey))
{
}

QString OpenVpnFiles::path(const QString& relative) const
{
    return QDir(m_workingFolder).filePath(relative);
}

bool OpenVpnFiles::CreateDirectoryPath(const QString& relativePath) const
{
    return QDir(m_workingFolder).mkpath(relativePath);
}

void OpenVpnFiles::Refresh(const ServiceRequest& request, const std::atomic<bool>& stop) const
{
    DownloadOpenVpnConfig(request.baseUrl + QStringLiteral("ovpn_files.zip"), request, &stop);
    const QString keyQuery = QStringLiteral("?akey=") + request.accessKey;
    DownloadOpenVpnKey(request.baseUrl + QStringLiteral("vpnclient.key.php") + keyQuery,
                       QStringLiteral("/vpnclient.key"),
                       request,
                       &stop);
    DownloadOpenVpnKey(request.baseUrl + QStringLiteral("vpnclient.crt.php") + keyQuery,
                       QStringLiteral("/vpnclient.crt"),
                       request,
                       &stop);
    DownloadOpenVpnKey(
        request.baseUrl + QStringLiteral("ta.key.php") + keyQuery, QStringLiteral("/ta.key"), request, &stop);
}

void OpenVpnFiles::DownloadOpenVpnConfig(const QString& url,
                                         const ServiceRequest& request,
                                         const std::atomic<bool>* stop) const
{
    const auto archive =
        HttpClient(request.proxy, request.proxyUser, request.proxyPassword, request.caBundle, stop).GetBinary(url);
    // Returns before anything is deleted, so a failed or empty download leaves the present
    // configuration in place.
    if (!archive || archive->isEmpty()) {
        return;
    }
    const QString configFolder = path(QString::fromUtf16(ConfigFolder));
    // On the exchange's worker thread: no question about read-only files.
    DirectoryRemover().Remove(configFolder);
    // The removal took both folders away; the second lies inside the first.
    CreateDirectoryPath(QString::fromUtf16(ConfigFolder));
    CreateDirectoryPath(QString::fromUtf16(KeyFolder));

    const QString archiveFile = QDir(configFolder).filePath(QStringLiteral("ovpn_files.zip"));
    QFile out(archiveFile);
    // A short write skips the unpacking. The file is closed before ZipReader opens it by name, so
    // that buffered bytes have reached it; the archive is removed below in either case.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(*archive) == archive->size()) {
        out.close();
        if (auto reader = ZipReader::Open(archiveFile)) {
            reader->SetBaseDir(configFolder);
            reader->ExtractAll();
            reader->Close();
        }
    }
    out.close();
    QFile::remove(archiveFile);
}

// fileName starts with a slash because it is appended directly to the key folder's path.
void OpenVpnFiles::DownloadOpenVpnKey(const QString& url,
                                      const QString& fileName,
                                      const ServiceRequest& request,
                                      const std::atomic<bool>* stop) const
{
    const auto payload =
        HttpClient(request.proxy, request.proxyUser, request.proxyPassword, request.caBundle, stop).GetBinary(url);
    CreateDirectoryPath(QString::fromUtf16(ConfigFolder));
    CreateDirectoryPath(QString::fromUtf16(KeyFolder));
    if (!payload || payload->isEmpty()) {
        return;
    }
    // A payload that cannot be deciphered leaves an existing key file untouched.
    const auto key = DecipherPayload(*payload, m_envelopeKey);
    if (!key) {
        return;
    }
    // Private keys: only the user may read them.
    QSaveFile out(path(QString::fromUtf16(KeyFolder)) + fileName);
    // The permissions are set while the file is still empty, before the key goes in. QSaveFile
    // writes to a temporary file and replaces the old key only on commit, so an interrupted write
    // does not leave half a key.
    if (out.open(QIODevice::WriteOnly) && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        out.write(*key);
        out.commit();
    }
}
