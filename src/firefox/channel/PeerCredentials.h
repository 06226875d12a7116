#pragma once

#include <QtGlobal>

#include <optional>
#include <sys/types.h>

/** Who is at the other end of a connected Unix domain socket, as the kernel vouches for it. */
class PeerCredentials final
{
public:
    /** @return nothing when the descriptor is no connected Unix socket */
    static std::optional<uid_t> UserOf(qintptr socketDescriptor);
    /** Whether the peer runs as this process's user. */
    static bool IsOwnUser(qintptr socketDescriptor);
};
