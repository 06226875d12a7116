#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/**
 * Reads a downloaded OpenVPN client configuration and writes it anew with only what a client
 * connection needs, so that OpenVPN, which runs as root, never starts a program, loads a plugin or
 * writes a file because the configuration says so. Directives that only do such things are left
 * out; any other directive outside the allow-list refuses the whole configuration. The files it
 * refers to (certificates, keys) are put inline, each checked to lie inside the configuration's
 * folder, so that nothing is read from that folder after the check.
 */
class OpenVpnConfigVetter final
{
public:
    struct Result {
        QByteArray text; // the configuration to hand over; empty when refused
        QString refusal; // one sentence for the user, naming the directive; empty when vetted
        QStringList leftOut; // directives dropped, in order of appearance
    };

    static constexpr qsizetype MaxFileSize = 1024 * 1024;

    /** @param configFile the ".ovpn" file; the files it names are looked for beside it */
    static Result Vet(const QString& configFile);
    /** As Vet, on text already read; folder is where the files it names lie. */
    static Result VetText(const QByteArray& text, const QString& folder);
};
