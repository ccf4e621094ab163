#!/usr/bin/env bash
# The launchers of these tests never so much as try an address off the machine: each test
# runs as the suite runs it, under strace (stays_on_loopback.sh --strict), and a refused
# try fails too, such as a name lookup sent to the name server of /etc/resolv.conf, which
# the private network namespace would otherwise hide. None of them has a reason to: the
# tests of launcher_runs.sh start no update run (another process holds the update lock),
# and the update tests run in the demo server's namespace, where the update host resolves
# to 127.0.0.1. The update tests that trace the launcher themselves (a process has one
# tracer) check their traced runs on their own (update_test_lib.bash). The longest update
# tests run under the trace as tests of their own (*_on_loopback.sh), each within its own
# hang guard. Not traced: update_slow_servers, whose time bounds do not hold under the
# tracer on a busy machine; its launcher starts are update_hostile_server's (one of them
# under a memory limit).
#   nothing_tried_off_machine.sh [TEST...]   (default: the table below)
set -u
tests=(
  launcher_command_line
  launcher_launcher_config_file
  launcher_update_download
  launcher_update_selection
  launcher_update_server_down
  launcher_failed_boot_waits
)
[ $# -eq 0 ] || tests=("$@")
exec bash "$SOURCE_DIR/tests/launcher/stays_on_loopback.sh" --strict "${tests[@]}"
