// A GoogleTest program whose only test is disabled: it runs no test, which must fail.
#include <gtest/gtest.h>

TEST(no_test_probe, DISABLED_never_runs) { SUCCEED(); }
