#!/usr/bin/env bash
# The scripts that CI and the README's commands run, with stand-ins for the tools they call:
# build.sh exits with the status of a failed build or configure step, whatever it filters
# the output through; ctest.sh fails a selection that matches nothing and, as root, a run
# with a skipped test; the root check runs a script again through sudo, or says that it
# cannot and exits with 1.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
scripts="$SOURCE_DIR/scripts"
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# --- build.sh: a cmake that fails at the configure step (3) or at the build step (2).
mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<'STUB'
#!/bin/sh
case " $* " in
  *" --build "*) echo "[ 50%] Building CXX object x.o"; echo "x.cpp:1: error" >&2; exit "${BUILD_STATUS:-0}" ;;
esac
exit "${CONFIGURE_STATUS:-0}"
STUB
chmod +x "$work/bin/cmake"
build() { PATH="$work/bin:$PATH" BUILD_DIR="$work/build" env "$@" bash "$scripts/build.sh" >/dev/null 2>&1; echo $?; }
check "build.sh: build fails" "$(build BUILD_STATUS=2)" 2
check "build.sh: configure fails" "$(build CONFIGURE_STATUS=3)" 3
check "build.sh: both succeed" "$(build)" 0
check "build.sh: progress lines left out" \
  "$(PATH="$work/bin:$PATH" BUILD_DIR="$work/build" bash "$scripts/build.sh" 2>/dev/null)" ""

# --- ctest.sh on a small project: one test passes, one skips (77) unless told not to.
mkdir -p "$work/project"
cat > "$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(p NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME skips COMMAND sh -c "echo 'skip - no such thing here'; exit $ENV{SKIP}")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
configure() { SKIP=$1 cmake -S "$work/project" -B "$work/project/build" >/dev/null; }
run_ctest() { bash "$scripts/ctest.sh" "$work/project/build" "$@" > "$work/out" 2>&1; echo $?; }
configure 0
check "ctest.sh: every test runs" "$(run_ctest)" 0
check "ctest.sh: a selection that matches nothing" "$(run_ctest -R 'renamed_away$')" 8
configure 77
check "ctest.sh: a skip as root" "$(run_ctest)" 1
check "ctest.sh: a skip as root, why" "$(grep -c -e '^skip - no such thing here$' -e 'test(s) skipped' "$work/out")" 2
chmod -R a+rwX "$work/project"
check "ctest.sh: a skip as another user" \
  "$(setpriv --reuid=65534 --regid=65534 --clear-groups bash "$scripts/ctest.sh" "$work/project/build" >/dev/null 2>&1; echo $?)" 0

# --- The root check, as another user: through sudo (a stand-in that shows what it got),
# or a message and 1 when there is no sudo.
mkdir -p "$work/sudo"
printf '#!/bin/sh\necho "sudo $*"\n' > "$work/sudo/sudo"
chmod -R a+rx "$work/sudo" "$work/bin"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work" "$@"; }
out=$(as_nobody PATH="$work/sudo:/usr/bin:/bin" BUILD_DIR=/some/build bash "$scripts/test.sh" -R x 2>/dev/null)
check "root check: again through sudo" "$out" "sudo env BUILD_DIR=/some/build bash $scripts/test.sh -R x"
mkdir -p "$work/nosudo"
for tool in bash id dirname basename; do ln -s "$(command -v "$tool")" "$work/nosudo/$tool"; done
out=$(as_nobody PATH="$work/nosudo" bash "$scripts/run-launcher.sh" 2>&1)
check "root check: without sudo, exit code" "$?" 1
check "root check: without sudo, message" "$out" \
  "run-launcher.sh: needs root (it installs packages with apt-get and makes private namespaces), and sudo is not installed: run it as root"
finish_checks
