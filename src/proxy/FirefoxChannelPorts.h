#pragma once

#include <QtGlobal>

/**
 * The Firefox channel's ports on 127.0.0.1: the extension's host announces itself on the first
 * of the announcement ports where the client listens, and takes the client's commands on the
 * command port. Both programs use the defaults; a test may move them.
 */
struct FirefoxChannelPorts {
    quint16 firstAnnounce = 8226;
    quint16 lastAnnounce = 8230;
    quint16 command = 8231;
};
