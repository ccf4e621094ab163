#!/usr/bin/env bash
# The command line, each case a real launcher process; its output goes to the debug log.
set -u
source "$SOURCE_DIR/tests/support/launcher_runs.sh"

decl='<?xml version="1.0" encoding="ISO-8859-1"?>'
store_flag() {  # store_flag FLAG: launcher.cfg of this version with the flag
  printf '%s\n<launcher_config>\n  <launcher_version>1.097-gtk-rc4</launcher_version>\n  <beta_test_enable>%s</beta_test_enable>\n</launcher_config>\n\n' "$decl" "$1" > "$cfg/launcher.cfg"
}
stored_flag() { sed -n 's|.*<beta_test_enable>\(.*\)</beta_test_enable>.*|\1|p' "$cfg/launcher.cfg"; }

name="Executable name '$launcher'."
help=$(printf '%s\n' "Syntax:" "$launcher [-h] [-b] [-u] [-v]" "" "Options are:" \
  "  -h   - this help screen" "  -b   - switch to beta test mode" "  -u   - switch out of beta test mode" \
  "  -v   - more verbose debug printing")

# Help in any letter case; it ends the process with code 0. (Each run_launcher checks how
# the run ended: by itself with the code given, or on 'q' with 0.)
for option in -H --HELP --Help -h; do
  fresh_home
  store_flag 0
  run_launcher 0 "$option"
  expect "$option: log" "$name"$'\n'"$help" "$log"
  expect "$option: help ends in an empty line" '\n\n' \
    "$(tail -c 2 "$cfg/pellix_launcher_log.txt" | od -An -c | tr -d ' ')"
done

# Only the first word of an argument counts.
fresh_home
store_flag 0
run_launcher 0 "-h and more words"
expect "first word: help" "$name"$'\n'"$help" "$log"

# An unknown option ends the process with code 1.
fresh_home
store_flag 0
run_launcher 1 -hv
expect "-hv: log" "$name"$'\n'"Sorry, unknown command line option '-hv'.  Use '-h' for a list." "$log"

# Runs that go on to the window may log more after the command line: only the first
# lines are compared.

# Options act from left to right: -b -u leaves the flag off.
fresh_home
store_flag 1
run_launcher q -b -u
expect "-b -u from 1: written once" 1 "$writes"
expect "-b -u from 1: flag" 0 "$(stored_flag)"
expect "-b -u from 1: log" "$name"$'\n'"Forcing beta test mode."$'\n'"Forcing non-beta test mode." "$(echo "$log" | head -n3)"
fresh_home
store_flag 0
run_launcher q -b -u
expect "-b -u from 0: written twice" 2 "$writes"
expect "-b -u from 0: flag" 0 "$(stored_flag)"

# An option before an unknown one has already taken effect.
fresh_home
store_flag 0
run_launcher 1 -b -x
expect "-b -x: written once" 1 "$writes"
expect "-b -x: flag" 1 "$(stored_flag)"
expect "-b -x: log" "$name"$'\n'"Forcing beta test mode."$'\n'"Sorry, unknown command line option '-x'.  Use '-h' for a list." "$log"

# -b when the flag is 1 already writes nothing.
fresh_home
store_flag 1
run_launcher q --BETA
expect "--BETA from 1: nothing written" 0 "$writes"

# Verbose, then help.
fresh_home
store_flag 0
run_launcher 0 -v -h
expect "-v -h: log" "$name"$'\n'"Setting verbose printing mode."$'\n'"$help" "$log"
run_launcher 0 "-v with words" --verbose -H
expect "-v with words: log" "$name"$'\n'"Setting verbose printing mode."$'\n'"Setting verbose printing mode."$'\n'"$help" "$log"

# No arguments: only the program name (the boot step may run before the window is closed;
# its lines are no option's).
fresh_home
store_flag 0
run_launcher q
expect "no arguments: log" "$name" "$(echo "$log" | head -n1)"
expect "no arguments: no option handled" 0 "$(echo "$log" | grep -cE '^(Forcing|Setting|Sorry, unknown|Syntax)')"

# Non-ASCII arguments are compared and logged in their ASCII transliteration.
fresh_home
store_flag 0
export LC_ALL=C.UTF-8
run_launcher 1 $'--b\xc3\xabta' $'-\xc3\x84rger'
expect "non-ASCII: log" "$name"$'\n'"Forcing beta test mode."$'\n'"Sorry, unknown command line option '-Aerger'.  Use '-h' for a list." "$log"
expect "non-ASCII: flag" 1 "$(stored_flag)"

finish_checks
