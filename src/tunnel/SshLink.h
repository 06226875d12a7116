#pragma once

#include "tunnel/Deadline.h"
#include "tunnel/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <libssh/libssh.h>

/**
 * One SSH session over a socket of our own, driven without blocking so that a deadline and a
 * wake descriptor bound every wait. Not thread-safe: one thread makes all calls.
 */
class SshLink final
{
public:
    explicit SshLink(int wakeFd);
    ~SshLink();
    SshLink(const SshLink&) = delete;
    SshLink& operator=(const SshLink&) = delete;

    /** Key exchange over the connected socket, accepting RSA host keys only. */
    bool Handshake(UniqueFd socket, const QString& host, const Deadline& deadline);
    /** The server's host key as "ssh-rsa BASE64"; empty when it is not an RSA key. */
    QByteArray ServerKeyLine() const;
    bool Authenticate(const char* user, ssh_key key, const Deadline& deadline);
    /**
     * Runs one trivial command: OpenSSH's sshd turns off delayed small writes on a connection
     * only once it has run a command on it. @return false when the server did not allow it
     */
    bool MakeInteractive(const Deadline& deadline);
    /** Sends the disconnect message without waiting, then releases the session and the socket. */
    void Close();

    /** Connected, and libssh has met no error on the connection. */
    bool IsAlive() const;
    ssh_session Session() const { return m_session; }
    QString Error() const { return m_error; }

private:
    bool wait(const Deadline& deadline);
    bool fail(const QString& error);
    bool failWithSessionError(const QString& step);

    const int m_wakeFd;
    UniqueFd m_socket;
    // A duplicate of m_socket for libssh, which closes it by itself after socket errors only.
    int m_sessionFd = -1;
    ssh_session m_session = nullptr;
    QString m_error;
};
