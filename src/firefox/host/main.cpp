// sarvelo-firefox-host: the native messaging host that Firefox starts for our extension. Firefox
// passes the host manifest's path and the extension's id as arguments; neither is needed.

#include "firefox/channel/ChannelFolder.h"
#include "firefox/host/FirefoxHost.h"
#include "platform/linux/LinuxStdioChannel.h"
#include "platform/linux/TcpListeners.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LinuxStdioChannel stdio;
    FirefoxHost host(stdio, FirefoxHost::Settings { ChannelFolder::Path() }, &TcpListeners::HeldByThisUser);
    // Firefox shows a host's standard error in its browser console.
    QObject::connect(&host, &FirefoxHost::Note, &app, [](const QString& text) {
        std::fprintf(stderr, "sarvelo-firefox-host: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
    });
    // Queued: the host may finish before the event loop runs (Firefox gone before it started), and
    // an exit asked for before the loop would be lost.
    QObject::connect(
        &host,
        &FirefoxHost::Finished,
        &app,
        [](int exitCode) { QCoreApplication::exit(exitCode); },
        Qt::QueuedConnection);
    host.Start();
    return QCoreApplication::exec();
}
