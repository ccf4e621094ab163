#!/usr/bin/env bash
# Boot tests under the socket trace of stays_on_loopback.sh: they start the launcher as
# every boot test does (boot_test_lib.bash). boot_hold is not among them: it must show the
# options text and free the update lock within the launcher's 3000 ms, which a traced
# launcher on a busy machine does not always leave it.
exec bash "$SOURCE_DIR/tests/launcher/stays_on_loopback.sh" launcher_boot_selection launcher_boot_lock_give_up
