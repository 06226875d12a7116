// Preloaded into the origin server: its HTTP library listens with a backlog of 5, compiled in, and
// on a busy machine bursts of connections from tinyproxy overflow that queue. The SYN then retried
// a second later would swamp every p99 the benchmark reports.
#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>

extern "C" int listen(int fd, int backlog)
{
    using Listen = int (*)(int, int);
    static const auto next = reinterpret_cast<Listen>(dlsym(RTLD_NEXT, "listen"));
    return next(fd, std::max(backlog, 1024));
}
