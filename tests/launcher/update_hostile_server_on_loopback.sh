#!/usr/bin/env bash
# update_hostile_server.sh under the strict socket trace of nothing_tried_off_machine.sh.
exec bash "$SOURCE_DIR/tests/launcher/nothing_tried_off_machine.sh" launcher_update_hostile_server
