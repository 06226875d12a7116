#pragma once

#include "fakes/ControllerTestBed.h"
#include "fakes/RecordingViews.h"
#include "fakes/ScriptedUserInterface.h"

#include <memory>

/** A controller with fake parts, for the panes to show and drive; the tunnel records what it was asked. */
class ViewControllerHarness final
{
public:
    ViewControllerHarness()
    {
        FakeControllerParts fakes = m_bed.MakeParts();
        tunnel = fakes.tunnel;
        exchange = fakes.exchange;
        controller = m_bed.MakeController(views, m_ui, fakes.Take());
    }

    /** Replaces the list, as an exchange does, without telling any view. */
    void load(const QByteArray& list)
    {
        controller->Servers().Clear();
        controller->Servers().Load(list);
    }

private:
    ControllerTestBed m_bed; // first, so that it outlives what is built on it
    ScriptedUserInterface m_ui;

public:
    RecordingViews views;
    std::unique_ptr<ConnectionController> controller;
    FakeTunnel* tunnel = nullptr;
    FakeServiceExchange* exchange = nullptr;
};
