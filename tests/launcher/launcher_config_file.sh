#!/usr/bin/env bash
# launcher.cfg as the real launcher reads and writes it at start.
set -u
source "$SOURCE_DIR/tests/support/launcher_runs.sh"

decl='<?xml version="1.0" encoding="ISO-8859-1"?>'
written_file() {  # written_file FLAG: the file as the launcher writes it
  printf '%s\n<launcher_config>\n  <launcher_version>1.097-gtk-rc4</launcher_version>\n  <beta_test_enable>%s</beta_test_enable>\n</launcher_config>\n\n' "$decl" "$1"
}
expect_file() {  # expect_file NAME FLAG
  expect "$1: file content" "$(written_file "$2" | od -c)" "$(od -c < "$cfg/launcher.cfg")"
  expect "$1: well-formed" 0 "$(xmllint --noout "$cfg/launcher.cfg" >/dev/null 2>&1; echo $?)"
}
# The flag as the launcher holds it after start: "-b" writes the file unless it is 1 already.
expect_flag_is_one() {  # expect_flag_is_one NAME
  local saved
  saved=$(cat "$cfg/launcher.cfg")
  run_launcher q -b
  expect "$1: -b finds the flag at 1 and writes nothing" 0 "$writes"
  printf '%s' "$saved" > "$cfg/launcher.cfg"
}

# A missing file is written with the flag 0.
fresh_home
run_launcher q
expect "missing: written once" 1 "$writes"
expect "missing: logged" "Unable to load system config - cannot open config file '$cfg/launcher.cfg'." \
  "$(echo "$log" | head -n1)"
expect_file missing 0
expect "missing: six lines" 6 "$(wc -l < "$cfg/launcher.cfg")"

# Another version: rewritten with the built-in version, the flag kept.
fresh_home
printf '%s\n<launcher_config>\n  <launcher_version>1.096</launcher_version>\n  <beta_test_enable>1</beta_test_enable>\n</launcher_config>\n' "$decl" > "$cfg/launcher.cfg"
run_launcher q
expect "old version: written once" 1 "$writes"
expect_file "old version" 1

# The same version: not written, whatever the layout; the flag is 1.
fresh_home
mine=$(printf '%s\n<other>\n  <x>y</x>\n</other>\n<launcher_config><beta_test_enable>1</beta_test_enable><extra><!-- a note -->\n</extra><launcher_version>1.097-gtk-rc4</launcher_version></launcher_config>\n' "$decl")
printf '%s' "$mine" > "$cfg/launcher.cfg"
run_launcher q
expect "same version: not written" 0 "$writes"
expect "same version: content kept" "$mine" "$(cat "$cfg/launcher.cfg")"
expect "same version: unknown element logged and skipped" "load_system_config_file() got unknown tag 'other'" \
  "$(echo "$log" | head -n1)"
expect_flag_is_one "same version"

# Tag names in any letter case.
fresh_home
printf '%s\n<LAUNCHER_CONFIG>\n  <Launcher_Version>1.097-gtk-rc4</Launcher_Version>\n  <Beta_Test_Enable>1</Beta_Test_Enable>\n</LAUNCHER_CONFIG>\n' "$decl" > "$cfg/launcher.cfg"
run_launcher q
expect "letter case: not written" 0 "$writes"
expect_flag_is_one "letter case"

# A flag of 2 counts as on: "-u" changes it and writes 0.
fresh_home
printf '%s\n<launcher_config>\n  <launcher_version>1.097-gtk-rc4</launcher_version>\n  <beta_test_enable>2</beta_test_enable>\n</launcher_config>\n' "$decl" > "$cfg/launcher.cfg"
run_launcher q -u
expect "flag 2: -u writes once" 1 "$writes"
expect_file "flag 2" 0

# The root element on the declaration's line is not seen: flag 0, rewritten.
fresh_home
printf '%s<launcher_config><launcher_version>1.097-gtk-rc4</launcher_version><beta_test_enable>1</beta_test_enable></launcher_config>\n' "$decl" > "$cfg/launcher.cfg"
run_launcher q
expect "one line: written" 1 "$writes"
expect_file "one line" 0

# A version holding a tab or a byte above 126 differs from the built-in one.
for byte in tab:$'\t' e9:$'\xe9'; do
  fresh_home
  printf '%s\n<launcher_config>\n  <launcher_version>1.097-gtk-rc4%s</launcher_version>\n  <beta_test_enable>1</beta_test_enable>\n</launcher_config>\n' "$decl" "${byte#*:}" > "$cfg/launcher.cfg"
  run_launcher q
  expect "${byte%%:*} in version: written" 1 "$writes"
  expect_file "${byte%%:*} in version" 1
done

# A bad declaration: nothing else is read, the file is written anew with the flag 0.
fresh_home
printf '<?xml version="1.0"?>\n<launcher_config>\n  <launcher_version>1.097-gtk-rc4</launcher_version>\n  <beta_test_enable>1</beta_test_enable>\n</launcher_config>\n' > "$cfg/launcher.cfg"
run_launcher q
expect "bad declaration: logged" "$(printf "Warning in velk_xml_reader::check_xml_header_string(), didn't get encoding.\nWarning in load_system_config_file() - bad XML header, bailing.")" \
  "$(echo "$log" | head -n2)"
expect "bad declaration: written" 1 "$writes"
expect_file "bad declaration" 0

# An empty file counts as a bad declaration.
fresh_home
: > "$cfg/launcher.cfg"
run_launcher q
expect "empty file: written" 1 "$writes"
expect_file "empty file" 0

# A file that cannot be written: the failure is logged, the launcher goes on.
fresh_home
ln -s /dev/full "$cfg/launcher.cfg"
run_launcher q
expect "full disk: logged" 1 \
  "$(echo "$log" | grep -cxF "Error in save_system_config_file(), unable to write to system config file '$cfg/launcher.cfg'.")"
fresh_home
mkdir "$cfg/launcher.cfg"
run_launcher q
expect "directory: logged" 1 \
  "$(echo "$log" | grep -cxF "Unable to save system config - cannot open config file '$cfg/launcher.cfg'.")"

finish_checks
