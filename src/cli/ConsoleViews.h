#pragma once

#include "control/IControllerViews.h"

#include <QTextStream>

#include <functional>

/** The controller's views on a console: a line when the title changes, progress lines for the list. */
class ConsoleViews final : public IControllerViews
{
public:
    ConsoleViews(QTextStream& out, std::function<int()> serverCount);

    void SetTitle(const QString& title) override;
    void UpdateAllViews(UpdateHint hint) override;
    void ShowConnectionState(ConnectionState state, const QString& remoteIp) override;

    /** Told of every update after it was printed. */
    std::function<void(UpdateHint)> observer;

private:
    QTextStream& m_out;
    std::function<int()> m_serverCount;
    QString m_title;
};
