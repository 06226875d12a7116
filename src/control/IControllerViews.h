#pragma once

#include <QString>

/** What changed in the controller, for the views to redraw. */
enum class UpdateHint : int {
    ListLoaded = 0,
    StateChanged = 1,
    ListAboutToLoad = 2, // views drop what they hold of the old list
    ResponseTimesChanged = 3,
    WaitingForList = 10,
};

/** The window side of the controller: its title and its views. */
class IControllerViews
{
public:
    virtual ~IControllerViews() = default;

    virtual void SetTitle(const QString& title) = 0;
    virtual void UpdateAllViews(UpdateHint hint) = 0;
    /** WindowMessage::ConnectionState: 1 connected through the tunnel, 2 unencrypted, 0 disconnected. */
    virtual void ShowConnectionState(int state, const QString& remoteIp) = 0;
};
