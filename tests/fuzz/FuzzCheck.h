#pragma once

#include <cstdio>
#include <cstdlib>

/** A broken promise of the code under test ends the run like a crash, so that libFuzzer keeps the input. */
inline void FuzzCheck(bool holds, const char* promise)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}
