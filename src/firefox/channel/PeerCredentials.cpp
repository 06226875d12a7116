#include "firefox/channel/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

std::optional<uid_t> PeerCredentials::UserOf(qintptr socketDescriptor)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (socketDescriptor < 0
        || getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool PeerCredentials::IsOwnUser(qintptr socketDescriptor)
{
    const std::optional<uid_t> user = UserOf(socketDescriptor);
    return user && *user == geteuid();
}
