#include "control/WindowHiding.h"

WindowHiding::Visibility WindowHiding::OnHotKey(bool hideToTray, bool trayAvailable)
{
    if (!m_hiddenByHotKey) {
        m_hiddenByHotKey = true;
        return { false, false };
    }
    m_hiddenByHotKey = false;
    // Without a tray there is no icon to come back to: the window comes back instead.
    return { !hideToTray || !trayAvailable, true };
}

WindowHiding::Minimise WindowHiding::OnMinimise(bool askMinimize, bool hideToTray, bool trayAvailable)
{
    // The question and the tray only make sense where a tray exists.
    if (!trayAvailable) {
        return Minimise::Normally;
    }
    if (askMinimize) {
        return Minimise::Ask;
    }
    return hideToTray ? Minimise::ToTray : Minimise::Normally;
}
