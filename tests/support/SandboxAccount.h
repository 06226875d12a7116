/*
 * Signs in to the sandbox service with a real ServiceExchange and hands back the server list of
 * the last result. The deployment file supplies the keys and addresses, the sandbox supplies user
 * and password, and a recording listener collects what the exchange reports.
 */
#pragma once

#include "app/DeploymentConfig.h"
#include "fakes/FakeClock.h"
#include "service/ServiceExchange.h"
#include "support/RecordingExchangeListener.h"
#include "support/Sandbox.h"
#include "tunnel/KeyFiles.h"

#include <optional>

/** The sandbox account's keys and server list in a working folder, fetched by a real exchange. */
inline std::optional<QByteArray> FetchSandboxAccount(const QString& workingFolder)
{
    Sandbox& sandbox = Sandbox::Shared();
    QString error;
    /* The file is required here. The text in error is dropped, so a caller sees only an empty
       result. */
    const auto deployment = DeploymentConfig::Load(sandbox.DeploymentFile(), true, &error);
    if (!deployment) {
        return std::nullopt;
    }
    FakeClock clock;
    ServiceExchange exchange(workingFolder,
                             deployment->envelopeKey,
                             clock,
                             { [](const QString& ppk, const QString& key) { ConvertPpkToOpenSsh(ppk, key); }, {} });
    RecordingExchangeListener listener;
    exchange.Start(listener.Target(),
                   ServiceRequest::ForAccount(sandbox.Value(QStringLiteral("SANDBOX_USER")),
                                              sandbox.Value(QStringLiteral("SANDBOX_PASSWORD")),
                                              {},
                                              deployment->baseUrl,
                                              deployment->accessKey,
                                              deployment->caBundle));
    listener.WaitForEnd();
    /* The listener is declared after the exchange and so destroyed before it; stopping here
       happens while both still exist. */
    exchange.Stop();
    /* Empty when no result arrived, and also when the last result carries no list. */
    return listener.results.empty() ? std::nullopt : listener.results.back().serverList;
}
