#pragma once

#include <QFile>
#include <QString>

/**
 * Whether Firefox has written down our extension's proxy listener in the profile, which it does a
 * few seconds into the first start with the extension. From then on it holds the first requests of
 * every start until the listener has answered. The name shows through the file's LZ4 compression.
 */
inline bool FirefoxRecordedProxyListener(const QString& profileFolder)
{
    QFile startup(profileFolder + QStringLiteral("/addonStartup.json.lz4"));
    return startup.open(QIODevice::ReadOnly) && startup.readAll().contains("onRequest");
}
