#pragma once

#include <QString>

/** What changed in the controller, for the views to redraw. */
enum class UpdateHint : int {
    ListLoaded = 0,
    StateChanged = 1,
    ListAboutToLoad = 2, // views drop what they hold of the old list
    ResponseTimesChanged = 3,
    WaitingForList = 10,
    ListDownloadFailed = 11, // repeatedly, with no list to show
};

/** What the window and the tray show of the connection. */
enum class ConnectionState {
    Disconnected,
    Encrypted, // through the tunnel
    Unencrypted, // straight to the server's proxy
};

/** The window side of the controller: its title and its views. */
class IControllerViews
{
public:
    virtual ~IControllerViews() = default;

    virtual void SetTitle(const QString& title) = 0;
    virtual void UpdateAllViews(UpdateHint hint) = 0;
    /** The connection went up or down. */
    virtual void ShowConnectionState(ConnectionState state, const QString& remoteIp) = 0;
    /** The work under way, in a few words, or empty when there is none worth saying. */
    virtual void ShowActivity(const QString& text) { Q_UNUSED(text) }
};
