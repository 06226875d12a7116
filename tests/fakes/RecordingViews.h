#pragma once

#include "control/IControllerViews.h"

#include <QStringList>

#include <vector>

/** Views that remember what they were shown. */
class RecordingViews final : public IControllerViews
{
public:
    void SetTitle(const QString& title) override { titles << title; }
    void UpdateAllViews(UpdateHint hint) override { hints.push_back(hint); }
    void ShowConnectionState(ConnectionState state, const QString& remoteIp) override
    {
        states << QStringLiteral("%1 %2").arg(static_cast<int>(state)).arg(remoteIp).trimmed();
    }
    void ShowActivity(const QString& text) override { activities << text; }

    QStringList titles;
    std::vector<UpdateHint> hints;
    QStringList states;
    QStringList activities;
};
