/*
 * Checks the rules for when the main window and its tray icon are visible. Each Visibility pair
 * gives the window first and the icon second. The hot key toggles a state held in the WindowHiding
 * object, while the decisions for the tray menu and for minimising are static and depend on their
 * arguments alone.
 */
#include "control/WindowHiding.h"

#include <gtest/gtest.h>

namespace {

using Visibility = WindowHiding::Visibility;
using Minimise = WindowHiding::Minimise;

TEST(WindowHidingTest, TheHotKeyHidesBothAndBringsBackTheIconAndTheWindowUnlessItLivesInTheTray)
{
    struct Row {
        const char* name;
        bool hideToTray;
        bool trayAvailable;
        Visibility second;
    };
    // The icon returns in every row. The window stays hidden only when it lives in the tray and
    // there is a tray to reach it from.
    for (const Row& row : { Row { "window in the taskbar", false, true, { true, true } },
                            Row { "window in the tray", true, true, { false, true } },
                            Row { "no tray: the window comes back all the same", true, false, { true, true } } }) {
        SCOPED_TRACE(row.name);
        WindowHiding hiding;
        EXPECT_EQ(hiding.OnHotKey(row.hideToTray, row.trayAvailable), (Visibility { false, false }));
        EXPECT_TRUE(hiding.HiddenByHotKey());
        EXPECT_EQ(hiding.OnHotKey(row.hideToTray, row.trayAvailable), row.second);
        EXPECT_FALSE(hiding.HiddenByHotKey());
    }
}

TEST(WindowHidingTest, AfterTheTrayMenusHideTheFirstPressHidesAgainAndTheSecondBringsTheWindowBack)
{
    WindowHiding hiding;
    // These static calls leave the object's state alone, so the next hot key press still counts as
    // the first and hides.
    EXPECT_EQ(WindowHiding::OnTrayHide(true), (Visibility { false, false }));
    EXPECT_EQ(WindowHiding::OnTrayHide(false), (Visibility { false, true })) << "the icon is the only way back";
    EXPECT_EQ(hiding.OnHotKey(false, true), (Visibility { false, false })) << "nothing visible changes";
    EXPECT_EQ(hiding.OnHotKey(false, true), (Visibility { true, true }));
}

TEST(WindowHidingTest, AWindowBroughtForwardOtherwiseIsHiddenByTheNextPress)
{
    WindowHiding hiding;
    hiding.OnHotKey(false, true);
    // Being shown clears the hidden state; without that the press would give { true, true }.
    hiding.OnShown();
    EXPECT_EQ(hiding.OnHotKey(false, true), (Visibility { false, false }));
}

TEST(WindowHidingTest, MinimisingAsksOnceThenFollowsTheSettingAndNeverHidesWithoutATray)
{
    struct Row {
        bool askMinimize;
        bool hideToTray;
        bool trayAvailable;
        Minimise expected;
    };
    // A missing tray outranks both settings, and the question outranks the tray setting.
    for (const Row& row : { Row { 1, 0, true, Minimise::Ask },
                            Row { 1, 1, true, Minimise::Ask },
                            Row { 0, 1, true, Minimise::ToTray },
                            Row { 0, 0, true, Minimise::Normally },
                            Row { 1, 1, false, Minimise::Normally },
                            Row { 0, 1, false, Minimise::Normally } }) {
        SCOPED_TRACE(testing::Message() << "ask " << row.askMinimize << " tray setting " << row.hideToTray << " tray "
                                        << row.trayAvailable);
        EXPECT_EQ(WindowHiding::OnMinimise(row.askMinimize, row.hideToTray, row.trayAvailable), row.expected);
    }
}

} // namespace
