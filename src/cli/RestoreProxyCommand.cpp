/*
 * Restores the saved proxy settings after two checks: nothing may listen on the local proxy port,
 * and a backup must exist in the working folder. The listener check comes first, so a running
 * client's backup is left alone.
 */
#include "cli/RestoreProxyCommand.h"

#include "cli/CliContext.h"
#include "platform/linux/LinuxSystemProxy.h"
#include "proxy/ProxyBackupFile.h"
#include "proxy/SystemProxyOverride.h"

int RestoreProxyCommand::Run(CliContext& context, const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        context.err << "Usage: restore-proxy" << Qt::endl;
        return ExitUsage;
    }
    // Built from the port in the context, the same one the listener check uses, so the check, the
    // restore and the messages all speak of one address.
    const QString localProxy = ILocalProxy::ListenAddress(context.localProxyPort);
    // A client that is connected holds the settings on purpose, and gives them back itself.
    if (context.processes.ListenerOn(context.localProxyPort)) {
        context.err << "Something listens on " << localProxy
                    << ", most likely a connected client: disconnect or end it, and it gives the proxy settings back."
                    << Qt::endl;
        return ExitFailure;
    }
    // Having nothing to restore counts as success, so the command can be repeated.
    if (!ProxyBackupFile(context.workingFolder).Exists()) {
        context.out << "No proxy settings to give back: the client holds none." << Qt::endl;
        return ExitSuccess;
    }
    LinuxSystemProxy system;
    if (!SystemProxyOverride::RestoreAfterCrash(system, context.workingFolder, localProxy)) {
        context.err << "The proxy settings could not be given back; the log in " << context.workingFolder
                    << " says why." << Qt::endl;
        return ExitFailure;
    }
    context.out << "The proxy settings no longer point at " << localProxy
                << ": they are as they were before the client connected, or as set since." << Qt::endl;
    return ExitSuccess;
}
