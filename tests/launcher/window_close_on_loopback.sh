#!/usr/bin/env bash
# window_close_during_update.sh under the strict socket trace of nothing_tried_off_machine.sh.
exec bash "$SOURCE_DIR/tests/launcher/nothing_tried_off_machine.sh" launcher_window_close_during_update
