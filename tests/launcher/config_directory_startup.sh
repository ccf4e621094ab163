#!/usr/bin/env bash
# Start-up steps 1 and 2 with the real launcher: the configuration directory and the debug
# log in it, the fall-back to the working directory, and the exit when no directory can be
# had. Nothing is ever created at the root of the file system: the cases whose first
# candidate lies there run as nobody, and the cases that must see every candidate fail run
# in a private mount namespace with a fresh /tmp. The launcher always runs in a private
# network namespace (in_own_network.sh), so its update run stays on the machine.
set -u
launcher="$BUILD_DIR/launcher"
xvfb="$SOURCE_DIR/scripts/xvfb.sh"
own_network=(bash "$SOURCE_DIR/tests/support/in_own_network.sh")
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
top=$(mktemp -d)
chmod 755 "$top"
trap 'rm -rf "$top"' EXIT
# The cases run a copy of the launcher: the checkout may lie in a folder that nobody cannot
# enter.
cp "$launcher" "$top/launcher" || exit 1
launcher="$top/launcher"
source "$SOURCE_DIR/tests/support/shell_checks.sh"

# Runs a command on a private display until the file $1 has content (a minute at most, a
# guard against a hang), then stops it with TERM (stops, shell_checks.sh): it must still be
# running then and end by that signal (143), or a line says how it ended and the status is
# 1. The command must exec the launcher in place or pass the signal on to it and end with
# the launcher's status (setpriv and env exec, in_own_network.sh passes both). Its standard
# error is shown when the run fails.
run_until_file() {
  local file=$1
  shift
  bash "$xvfb" bash -c '
    source "$SOURCE_DIR/tests/support/wait_for.sh"
    source "$SOURCE_DIR/tests/support/shell_checks.sh"
    file=$1 err=$2
    shift 2
    "$@" >/dev/null 2>"$err" &
    pid=$!
    made_or_ended() { [ -s "$file" ] || ! running "$pid"; }
    wait_for made_or_ended || echo "no content in $file after a minute"
    stops "$pid" && exit 0
    cat "$err"
    exit 1' _ "$file" "$top/stderr" "$@"
}

boot_failed='Boot failed, unable to get at system config directory.'

# --- HOME is a fresh folder: HOME/.Quorvane, mode 700, with the debug log in it.
home=$(mktemp -d -p "$top")
work=$(mktemp -d -p "$top")
(cd "$work" && HOME="$home" run_until_file "$home/.Quorvane/pellix_launcher_log.txt" "${own_network[@]}" "$launcher")
check "fresh HOME: running until stopped, ended by the stop" "$?" 0
check "configuration directory under HOME" "$(stat -c '%a %U' "$home/.Quorvane" 2>&1)" "700 root"
check "debug log in it" "$(stat -c '%a' "$home/.Quorvane/pellix_launcher_log.txt" 2>&1)" "644"
check "nothing in the working directory" "$(ls -A "$work")" ""

# --- HOME names no directory: as nobody the root refuses "/nonexistent-file-path", and the
# working directory's ".Quorvane" is taken.
work=$(mktemp -d -p "$top")
chown 65534:65534 "$work"
(cd "$work" && run_until_file "$work/.Quorvane/pellix_launcher_log.txt" \
  env HOME=/nonexistent-file-path "${own_network[@]}" "${nobody[@]}" "$launcher")
check "HOME=/nonexistent-file-path: running until stopped, ended by the stop" "$?" 0
check "HOME=/nonexistent-file-path: working directory" \
  "$(stat -c '%a %U' "$work/.Quorvane" "$work/.Quorvane/pellix_launcher_log.txt" 2>&1)" \
  "700 nobody
644 nobody"
check "HOME=/nonexistent-file-path: nothing at the root" "$(ls -d /nonexistent-file-path 2>&1)" \
  "ls: cannot access '/nonexistent-file-path': No such file or directory"

# --- HOME not set: nothing is tried, the line on standard output, exit code 1. Here and in
# the cases below the code is the launcher's own, passed on by xvfb.sh and in_own_network.sh;
# a timeout that fires ends the run with 124, a crash with 128 + its signal: both fail.
work=$(mktemp -d -p "$top")
output=$(cd "$work" && env -u HOME timeout 60 bash "$xvfb" "${own_network[@]}" "$launcher" 2>/dev/null)
status=$?
check "HOME unset: exit code" "$status" "1"
check "HOME unset: output" "$output" \
  "Error in velk_client_set_up_config_directory(), unable to fetch home directory - please set HOME environment variable and restart.
$boot_failed"
check "HOME unset: nothing made" "$(ls -A "$work")" ""

# --- Every candidate fails: run in a private mount namespace whose /tmp is a fresh tmpfs.
#  1. nobody, HOME=/nonexistent-file-path, a working directory nobody may not write, and
#     "/tmp/Quorvane" taken by a regular file;
#  2. root, HOME a regular file, ".Quorvane" and "Quorvane" regular files in the working
#     directory, and "/tmp/Quorvane" a directory of nobody with mode 0777 (refused: the
#     launcher would later run programs from it).
# The fresh /tmp hides whatever lay under the old one, the build too when the checkout is
# there: the launcher, xvfb.sh and in_own_network.sh are opened before the mount and copied
# from their open descriptors into /tmp/.bin, and the cases run those copies.
in_private_tmp() {
  unshare -m --propagation private bash -c '
    exec 7<"$4" 8<"$2" 9<"$3" || exit 1
    # A ThreadSanitizer build reads its suppressions at start: they come along too.
    supp=$(printf "%s" "${TSAN_OPTIONS:-}" | sed -n "s/\(^\|.*:\)suppressions=\([^:]*\).*/\2/p")
    if [ -n "$supp" ]; then exec 6<"$supp" || exit 1; fi
    mount -t tmpfs none /tmp || exit 1
    mkdir -m 755 /tmp/.bin && cp /proc/self/fd/8 /tmp/.bin/launcher && cp /proc/self/fd/9 /tmp/.bin/xvfb.sh &&
      cp /proc/self/fd/7 /tmp/.bin/in_own_network.sh || exit 1
    if [ -n "$supp" ]; then
      cp /proc/self/fd/6 /tmp/.bin/tsan.supp && chmod 644 /tmp/.bin/tsan.supp || exit 1
      export TSAN_OPTIONS=${TSAN_OPTIONS/suppressions=$supp/suppressions=/tmp/.bin/tsan.supp}
      exec 6<&-
    fi
    exec 7<&- 8<&- 9<&-
    chmod 755 /tmp/.bin/launcher
    cd /tmp && eval "$1"' _ "$1" "$launcher" "$xvfb" "${own_network[1]}"
}
in_tmp_launcher=/tmp/.bin/launcher in_tmp_xvfb=/tmp/.bin/xvfb.sh in_tmp_network=/tmp/.bin/in_own_network.sh
if ! unshare -m --propagation private true 2>/dev/null; then
  echo "FAIL - unshare is needed for the cases where every candidate fails"
  exit 1
fi
result=$(in_private_tmp "
  mkdir cwd && chmod 755 cwd && touch Quorvane && cd cwd
  HOME=/nonexistent-file-path timeout 120 bash '$in_tmp_xvfb' bash '$in_tmp_network' ${nobody[*]} '$in_tmp_launcher' 2>/dev/null
  echo \"exit=\$?\"
  ls -A /tmp/cwd; ls -l /tmp/Quorvane | cut -c1-10")
check "no candidate for nobody: line and exit code 1" "$result" \
  "velk_client_set_up_config_directory() - Giving up.  Cannot create config directory.
$boot_failed
exit=1
-rw-r--r--"
result=$(in_private_tmp "
  mkdir cwd Quorvane && chmod 755 cwd && chown 65534:65534 Quorvane && chmod 777 Quorvane
  touch home cwd/.Quorvane cwd/Quorvane && cd cwd
  HOME=/tmp/home timeout 120 bash '$in_tmp_xvfb' bash '$in_tmp_network' '$in_tmp_launcher' 2>/dev/null
  echo \"exit=\$?\"
  stat -c '%a %U' /tmp/Quorvane; ls -A /tmp/Quorvane")
check "shared /tmp/Quorvane of another user: refused, exit code 1" "$result" \
  "velk_client_set_up_config_directory() - Giving up.  Cannot create config directory.
$boot_failed
exit=1
777 nobody"

finish_checks
