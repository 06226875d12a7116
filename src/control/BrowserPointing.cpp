/*
 * Pairs pointing with giving back through one flag: Point raises it and GiveBack acts only while
 * it is up, then lowers it. A failed Point is told to the user, but undoes nothing by itself.
 * Without a browser part the flag is never raised, so both calls do nothing.
 */
#include "control/BrowserPointing.h"

#include "app/Log.h"
#include "app/SettingsManager.h"
#include "control/IUserInterface.h"
#include "proxy/IBrowserProxy.h"
#include "proxy/ILocalProxy.h"

BrowserPointing::BrowserPointing(const SettingsManager& settings, IUserInterface& ui, IBrowserProxy* browsers)
    : m_settings(settings)
    , m_ui(ui)
    , m_browsers(browsers)
{
}

void BrowserPointing::Point(uint16_t localProxyPort)
{
    if (!m_browsers) {
        return;
    }
    // Raised before the outcome is known, so that GiveBack still runs after a SetProxy that
    // reported failure.
    m_pointed = true;
    if (!m_browsers->SetProxy(m_settings.setIeProxy,
                              m_settings.setFfProxy,
                              m_settings.setDialupProxy,
                              QString::fromUtf16(ILocalProxy::ListenHost),
                              QString::number(localProxyPort))) {
        LogSuccess(QStringLiteral("CSVODoc::ConnectedUpdate(ServerInfo * Info) setting proxy failed"));
        m_ui.ShowText(QStringLiteral("The browsers could not be pointed at the connection: %1. The local proxy "
                                     "%2 is ready for browsers set up by hand.")
                          .arg(m_browsers->Failure(), ILocalProxy::ListenAddress(localProxyPort)),
                      QStringLiteral("Browser settings"),
                      {});
    }
}

void BrowserPointing::GiveBack()
{
    // After an attempt that never connected there is nothing to give back, and "giving back" would
    // overwrite the user's own settings.
    if (!m_pointed) {
        return;
    }
    // Lowered whatever DisableProxy reports, so a second call does nothing. m_browsers is not null
    // here, because Point raises the flag only past its own null check.
    m_pointed = false;
    const bool restored = m_browsers->DisableProxy(m_settings.setIeProxy, m_settings.setFfProxy);
    LogInfo(restored ? QStringLiteral("SVODoc::DisconnectUpdate proxy disabled")
                     : QStringLiteral("SVODoc::DisconnectUpdate proxy disabling failed"));
}
