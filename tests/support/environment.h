// Tests that need something of the machine they run on (an X server, root to
// mount a small file system, setpriv, the fonts the reference pictures were
// drawn with) skip where it is missing: a developer's machine may lack it.
// scripts/test installs and provides all of it and sets
// ZLV_TESTS_REQUIRE_ALL=1; there a missing piece fails the test instead, so
// that a fixture that stops working cannot turn its tests into skips.
//
//   if (!server.start()) ZLV_SKIP_UNLESS_REQUIRED() << server.whyNot();
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace zlvtest {

inline bool everythingRequired() {
    const char* value = std::getenv("ZLV_TESTS_REQUIRE_ALL");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace zlvtest

// A statement, followed by the reason streamed in as into GTEST_SKIP() (and
// built the way GTEST_SKIP() and GTEST_FAIL() are: one return of gtest's
// message, so that it nests under an if without braces).
#define ZLV_SKIP_UNLESS_REQUIRED()                                                                 \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                                   \
                             ::zlvtest::everythingRequired()                                       \
                                 ? "ZLV_TESTS_REQUIRE_ALL is set, and this test cannot run here"   \
                                 : "",                                                             \
                             ::zlvtest::everythingRequired()                                       \
                                 ? ::testing::TestPartResult::kFatalFailure                        \
                                 : ::testing::TestPartResult::kSkip)
