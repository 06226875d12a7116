/*
 * Keeps a map from test name to test main, filled by static initialisers before main runs; main
 * then runs the one its first argument names.
 */
#include "gui/GuiTestMain.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, GuiTestMain>& registeredTests()
{
    // Built on the first call, so it is ready for initialisers in other sources, whatever order
    // they run in.
    static std::map<std::string, GuiTestMain> tests;
    return tests;
}

} // namespace

bool RegisterGuiTest(const char* name, GuiTestMain main)
{
    // A name already taken keeps its first main.
    registeredTests().emplace(name, main);
    return true;
}

int main(int argc, char** argv)
{
    const auto& tests = registeredTests();
    const auto test = argc > 1 ? tests.find(argv[1]) : tests.end();
    if (test == tests.end()) {
        std::fprintf(stderr, "usage: %s TEST [QTEST-ARGUMENT...]; the tests:\n", argv[0]);
        for (const auto& [name, main] : tests) {
            std::fprintf(stderr, "  %s\n", name.c_str());
        }
        return 2;
    }
    // The test sees the program's name and its own arguments, as its own program did.
    argv[1] = argv[0];
    return test->second(argc - 1, argv + 1);
}
