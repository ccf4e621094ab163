# Sourced by scripts/ctest.sh and tests/support/run_test.sh. The environment variables through
# which the installed GoogleTest (1.12) would choose or skip tests: its own flags (GTEST_*: a
# filter, a repeat count, a shard, also-run-disabled, fail-fast, a flag file) and the test
# bridge's filter and fail-fast (TESTBRIDGE_TEST_ONLY, TESTBRIDGE_TEST_RUNNER_FAIL_FAST). The
# other variables it reads only say where to write (XML_OUTPUT_FILE, TEST_PREMATURE_EXIT_FILE,
# TEST_TMPDIR) or how to print (TERM).
#
#   gtest_settings   prints the names of those that are set, one a line
gtest_settings() {
  local name
  for name in $(compgen -e); do
    case $name in GTEST_* | TESTBRIDGE_*) echo "$name" ;; esac
  done
}
