#!/usr/bin/env bash
# The launcher window closed while a sync of the update run is slowed down past the stop
# wait: the cases of window_close_during_update.sh for a slow disk.
WINDOW_CLOSE_CASES=slow_disk exec bash "$SOURCE_DIR/tests/launcher/window_close_during_update.sh"
