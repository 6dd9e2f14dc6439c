/*
 * Supplies one macro for checks that print their place and reason, then abort, which libFuzzer
 * reports as a crash.
 */
#pragma once
// A broken invariant stops the fuzzer with the reason on stderr.
#include <cstdio>
#include <cstdlib>

// The do/while (0) makes the check a single statement, so it can stand unbraced between if and
// else.
#define FUZZ_CHECK(cond, what)                                                               \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, what); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)
