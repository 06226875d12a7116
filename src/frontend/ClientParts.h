#pragma once

#include "control/ConnectionController.h"
#include "firefox/client/FirefoxExtensionInstaller.h"
#include "proxy/LocalProxy.h"

class ProgramContext;

/** The real parts of the connection controller, the same for every front end. */
class ClientParts final
{
public:
    /**
     * Gives back first the browser settings a crashed run left pointing at the local proxy, then
     * makes the parts.
     * @param showText tells the user something that went wrong without stopping the work
     * @param redirectBrowsers whether the controller points the browsers at the local proxy
     */
    static ConnectionController::Parts
    Make(ProgramContext& context, LocalProxy::FileErrorHandler showText, bool redirectBrowsers);
    static ConnectionController::Site SiteOf(const ProgramContext& context);
    /** The Firefox extension's installer for this user, with the package and host found beside the program. */
    static std::shared_ptr<FirefoxExtensionInstaller> FirefoxExtension(ProgramContext& context);
};
