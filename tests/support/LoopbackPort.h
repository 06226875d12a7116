#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

/** A TCP socket on 127.0.0.1, listening or only bound (whose port then refuses connections). */
class LoopbackPort final
{
public:
    explicit LoopbackPort(bool listening)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        /* The port in address is still zero, so the kernel picks a free one and getsockname reads
           it back; port stays 0 when a step fails. */
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && (!listening || ::listen(m_fd, 64) == 0)
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~LoopbackPort() { ::close(m_fd); }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    uint16_t port = 0;

private:
    int m_fd;
};
