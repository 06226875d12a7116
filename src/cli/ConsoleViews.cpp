/*
 * Turns the controller's title changes and update hints into lines on a text stream, then passes
 * each hint on to the observer, if one is set.
 */
#include "cli/ConsoleViews.h"

ConsoleViews::ConsoleViews(QTextStream& out, std::function<int()> serverCount)
    : m_out(out)
    , m_serverCount(std::move(serverCount))
{
}

void ConsoleViews::SetTitle(const QString& title)
{
    // The last printed title is remembered, so setting the same text again prints nothing.
    if (title != m_title) {
        m_title = title;
        m_out << title << Qt::endl;
    }
}

void ConsoleViews::UpdateAllViews(UpdateHint hint)
{
    switch (hint) {
    case UpdateHint::WaitingForList:
        m_out << "Downloading data from the main server, please wait..." << Qt::endl;
        break;
    case UpdateHint::ListLoaded:
        m_out << "Server list loaded: " << m_serverCount() << " servers; measuring their response times..." << Qt::endl;
        break;
    case UpdateHint::ResponseTimesChanged:
        m_out << "Response times measured." << Qt::endl;
        break;
    // Hints without a line of their own stay silent here but still reach the observer below.
    default:
        break;
    }
    if (observer) {
        observer(hint);
    }
}

void ConsoleViews::ShowConnectionState(ConnectionState, const QString&) { }
