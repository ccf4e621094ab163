#!/usr/bin/env bash
# kill_trials.sh under the strict socket trace of nothing_tried_off_machine.sh.
exec bash "$SOURCE_DIR/tests/launcher/nothing_tried_off_machine.sh" launcher_kill_trials
