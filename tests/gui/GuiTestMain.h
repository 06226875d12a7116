#pragma once

#include <QApplication>
#include <QTest>

/**
 * The window's tests share one program, built and linked once: each test's source registers its
 * main under its class's name, and the program's first argument names the test to run (CTest
 * runs "gui_tests MainWindowTest" as gui_MainWindowTest).
 */
using GuiTestMain = int (*)(int argc, char** argv);

/** Called before main, from SVO_GUI_TEST and its kin. @return true */
bool RegisterGuiTest(const char* name, GuiTestMain main);

/** As QTEST_MAIN and QTEST_GUILESS_MAIN do, with Application as the program's application object. */
#define SVO_GUI_TEST_WITH(TestObject, Application)                                                       \
    namespace {                                                                                          \
    int run##TestObject(int argc, char** argv)                                                           \
    {                                                                                                    \
        QTest::Internal::callInitMain<TestObject>();                                                     \
        Application app(argc, argv);                                                                     \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                         \
        TestObject test;                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                       \
        return QTest::qExec(&test, argc, argv);                                                          \
    }                                                                                                    \
    [[maybe_unused]] const bool registered##TestObject = RegisterGuiTest(#TestObject, &run##TestObject); \
    }

/** A test of widgets: in place of QTEST_MAIN. */
#define SVO_GUI_TEST(TestObject) SVO_GUI_TEST_WITH(TestObject, QApplication)
/** A test without widgets: in place of QTEST_GUILESS_MAIN. */
#define SVO_GUI_TEST_GUILESS(TestObject) SVO_GUI_TEST_WITH(TestObject, QCoreApplication)
