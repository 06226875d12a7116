#pragma once

#include "CServerComm.h"
#include "CommListener.h"
#include "DeploymentConfig.h"
#include "FakeClock.h"
#include "KeyFiles.h"
#include "Sandbox.h"

#include <optional>

/** The sandbox account's keys and server list in a working folder, fetched by a real exchange. */
inline std::optional<QByteArray> FetchSandboxAccount(const QString& workingFolder)
{
    Sandbox& sandbox = Sandbox::Shared();
    QString error;
    const auto deployment = DeploymentConfig::Load(sandbox.DeploymentFile(), true, &error);
    if (!deployment) {
        return std::nullopt;
    }
    FakeClock clock;
    CServerComm comm(workingFolder,
                     deployment->envelopeKey,
                     clock,
                     { [](const QString& ppk, const QString& key) { ConvertPpkToOpenSsh(ppk, key); }, {} });
    CommListener listener;
    comm.Start(listener.Target(),
               CommParams::ForAccount(sandbox.Value(QStringLiteral("SANDBOX_USER")),
                                      sandbox.Value(QStringLiteral("SANDBOX_PASSWORD")),
                                      {},
                                      deployment->baseUrl,
                                      deployment->accessKey,
                                      deployment->caBundle));
    listener.WaitForEnd();
    comm.Stop();
    return listener.serverList;
}
