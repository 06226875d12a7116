#include "ConsoleViews.h"

ConsoleViews::ConsoleViews(QTextStream& out)
    : m_out(out)
{
}

void ConsoleViews::SetTitle(const QString& title)
{
    if (title != m_title) {
        m_title = title;
        m_out << title << Qt::endl;
    }
}

void ConsoleViews::UpdateAllViews(UpdateHint) { }

void ConsoleViews::ShowConnectionState(int, const QString&) { }
