#!/usr/bin/env bash
# The boot tests other than boot_hold under the socket trace of stays_on_loopback.sh.
exec bash "$SOURCE_DIR/tests/launcher/stays_on_loopback.sh" launcher_boot_selection launcher_boot_lock_give_up
