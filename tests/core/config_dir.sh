#!/usr/bin/env bash
# The configuration directory's candidates under a controlled HOME, working directory and
# user. Each case runs the probe in a fresh process. Nothing is ever created at the root
# of the file system: the cases whose first candidate lies there run as nobody.
set -u
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
top=$(mktemp -d)
# The base name; its "/tmp/" candidates are removed at the end. Named after the unique
# folder, not the process id: a test runs in a process namespace of its own, where the
# same small ids come back in every run, also in runs beside it that share /tmp.
B="QvCfgTest${top##*.}"
chmod 755 "$top"
trap 'chmod -R u+rwx "$top" 2>/dev/null; rm -rf "$top" /tmp/"$B" /tmp/"$B"x /tmp/"$B"y' EXIT
# The cases run a copy of the probe beside them: the checkout may lie in a folder that
# nobody cannot enter.
probe="$top/config_dir_probe"
cp "$TOOLS_DIR/config_dir_probe" "$probe" || exit 1
source "$SOURCE_DIR/tests/support/shell_checks.sh"

new_case() {  # makes $c with home/ and cwd/ in it
  c="$top/$1"
  mkdir -p "$c/home" "$c/cwd"
  chmod 755 "$c" "$c/home" "$c/cwd"
}

run() {  # HOME value, then probe steps; runs in $c/cwd, and the probe must end with code 0
  local home=$1
  shift
  (cd "$c/cwd" && HOME="$home" exits 0 "$probe" "$@")
}

mode_owner() { stat -c '%a %u' "$1"; }

opened='velk_client_try_open_debug_logfile() - using STDOUT.'
giving_up='velk_client_set_up_config_directory() - Giving up.  Cannot create config directory.'
got() { echo "velk_client_set_up_config_directory() - got final config directory '$1'"; }

# --- A writeable HOME: its ".$B", mode 700, no probe file left.
new_case writeable
check "writeable HOME" "$(run "$c/home" get setup:"$B" get)" "probe: get=NULL
$opened
Checking config directory: $c/home/.$B
$(got "$c/home/.$B")
probe: setup=1
probe: get=$c/home/.$B"
check "writeable HOME: mode and owner" "$(mode_owner "$c/home/.$B")" "700 0"
check "writeable HOME: no probe file left" "$(ls -A "$c/home/.$B")" ""
check "writeable HOME: nothing in the working directory" "$(ls -A "$c/cwd")" ""

# --- Fallbacks, made with regular files in the way (these fail for root too).
new_case fallback
touch "$c/home.file"
check "HOME is a file: the working directory" "$(run "$c/home.file" setup:"$B" get)" "$opened
Checking config directory: $c/home.file/.$B [FAIL]
Checking config directory: .$B
$(got ".$B")
probe: setup=1
probe: get=.$B"
check "HOME is a file: mode" "$(mode_owner "$c/cwd/.$B")" "700 0"

rm -rf "$c/cwd/.$B" && touch "$c/cwd/.$B"
check "then /tmp" "$(run "$c/home.file" setup:"$B")" "$opened
Checking config directory: $c/home.file/.$B [FAIL]
Checking config directory: .$B [FAIL]
Checking config directory: /tmp/$B
$(got "/tmp/$B")
probe: setup=1"
check "then /tmp: mode and no probe" "$(mode_owner /tmp/"$B") $(ls -A /tmp/"$B")" "700 0 "

rm -rf /tmp/"$B" && touch /tmp/"$B"
check "then the bare base name" "$(run "$c/home.file" setup:"$B")" "$opened
Checking config directory: $c/home.file/.$B [FAIL]
Checking config directory: .$B [FAIL]
Checking config directory: /tmp/$B [FAIL]
Checking config directory: $B
$(got "$B")
probe: setup=1"

rm -rf "$c/cwd/$B" && touch "$c/cwd/$B"
check "no candidate left: giving up" "$(run "$c/home.file" setup:"$B" get)" "$opened
Checking config directory: $c/home.file/.$B [FAIL]
Checking config directory: .$B [FAIL]
Checking config directory: /tmp/$B [FAIL]
Checking config directory: $B [FAIL]
$giving_up
probe: setup=0
probe: get=NULL"
rm -f /tmp/"$B"

# --- No HOME at all: nothing is tried.
new_case unset
check "HOME unset" "$(cd "$c/cwd" && exits 0 env -u HOME "$probe" setup:"$B" get)" "$opened
Error in velk_client_set_up_config_directory(), unable to fetch home directory - please set HOME environment variable and restart.
probe: setup=0
probe: get=NULL"
check "HOME unset: nothing made" "$(ls -A "$c/cwd")$(ls -d /tmp/"$B" 2>/dev/null)" ""
check "NULL base name" "$(run "$c/home" setup_null get)" "probe: setup=0
probe: get=NULL"

# --- Permission cases as nobody.
new_case empty_home
chown 65534:65534 "$c/cwd"
if [ -e "/.$B" ]; then echo "FAIL - /.$B exists before the test"; exit 1; fi
check "empty HOME as nobody: the root is refused" \
  "$(cd "$c/cwd" && HOME= exits 0 "${nobody[@]}" "$probe" setup:"$B")" "$opened
Checking config directory: /.$B [FAIL]
Checking config directory: .$B
$(got ".$B")
probe: setup=1"
check "empty HOME: nothing at the root" "$(ls -d "/.$B" 2>/dev/null)" ""
check "empty HOME: made by nobody" "$(mode_owner "$c/cwd/.$B")" "700 65534"

new_case readonly_home
chown 65534:65534 "$c/cwd"
check "read-only HOME as nobody" \
  "$(cd "$c/cwd" && HOME="$c/home" exits 0 "${nobody[@]}" "$probe" setup:"$B")" "$opened
Checking config directory: $c/home/.$B [FAIL]
Checking config directory: .$B
$(got ".$B")
probe: setup=1"
check "read-only HOME: nothing in it" "$(ls -A "$c/home")" ""

new_case long_home
chown 65534:65534 "$c/cwd"
long="/$(head -c 6500 /dev/zero | tr '\0' a)"
# The candidate is HOME's first 5999 characters; its report is cut at 5999 characters too.
report="Checking config directory: ${long:0:5999}"
check "HOME of 6501 characters: the first 5999 alone" \
  "$(cd "$c/cwd" && HOME="$long" exits 0 "${nobody[@]}" "$probe" setup:"$B")" "$opened
${report:0:5999}
Checking config directory: .$B
$(got ".$B")
probe: setup=1"

# --- Only a private directory of the effective user counts (safe form).
new_case shared_tmp
touch "$c/home.file" "$c/cwd/.$B"
for setting in "65534 777 FAIL" "0 777 FAIL" "0 770 FAIL" "0 702 FAIL" "0 755 ok" "0 700 ok"; do
  read -r owner mode outcome <<<"$setting"
  rm -rf /tmp/"$B" "$c/cwd/$B"
  mkdir /tmp/"$B" && chown "$owner" /tmp/"$B" && chmod "$mode" /tmp/"$B"
  if [ "$outcome" == ok ]; then
    expected="Checking config directory: /tmp/$B
$(got "/tmp/$B")"
  else
    expected="Checking config directory: /tmp/$B [FAIL]
Checking config directory: $B
$(got "$B")"
  fi
  check "/tmp candidate owned by $owner with mode $mode: $outcome" \
    "$(run "$c/home.file" setup:"$B" | grep -v "^Checking config directory: [^/]*$c")" "$opened
Checking config directory: .$B [FAIL]
$expected
probe: setup=1"
  check "/tmp candidate owned by $owner with mode $mode: left as it was, no probe" \
    "$(mode_owner /tmp/"$B") $(ls -A /tmp/"$B")" "$mode $owner "
done
rm -rf /tmp/"$B"

new_case links
mkdir "$c/target" && chmod 700 "$c/target"
ln -s "$c/target" "$c/home/.$B"
chown -h 65534:65534 "$c/home/.$B"
check "a link of another user to a private directory" "$(run "$c/home" setup:"$B")" "$opened
Checking config directory: $c/home/.$B [FAIL]
Checking config directory: .$B
$(got ".$B")
probe: setup=1"
chown -h 0:0 "$c/home/.$B"
check "the user's own link to a private directory" "$(run "$c/home" setup:"$B")" "$opened
Checking config directory: $c/home/.$B
$(got "$c/home/.$B")
probe: setup=1"

# --- A second set-up: reported, replaced when a candidate works, kept when none does.
new_case second
touch "$c/home/.${B}y" "$c/cwd/.${B}y" /tmp/"$B"y "$c/cwd/${B}y"
check "second set-up" "$(run "$c/home" setup:"$B" setup:"$B"x get setup:"$B"y get)" "$opened
Checking config directory: $c/home/.$B
$(got "$c/home/.$B")
probe: setup=1
Error in velk_client_set_up_config_directory(), attempt to change config directory path after initial configuration.
Old path '$c/home/.$B', new base name '${B}x'
Checking config directory: $c/home/.${B}x
$(got "$c/home/.${B}x")
probe: setup=1
probe: get=$c/home/.${B}x
Error in velk_client_set_up_config_directory(), attempt to change config directory path after initial configuration.
Old path '$c/home/.${B}x', new base name '${B}y'
Checking config directory: $c/home/.${B}y [FAIL]
Checking config directory: .${B}y [FAIL]
Checking config directory: /tmp/${B}y [FAIL]
Checking config directory: ${B}y [FAIL]
$giving_up
probe: setup=0
probe: get=$c/home/.${B}x"

# --- Changing into the directory.
new_case cd
d="$c/home/.$B"
check "cd before set-up" "$(run "$c/home" cd)" "probe: cd=0 cwd=$c/cwd"
check "cd" "$(run "$c/home" setup:"$B" cd | tail -n 1)" "probe: cd=1 cwd=$d"
check "cd to a removed directory" "$(run "$c/home" setup:"$B" "sh:rm -r '$d'" cd | tail -n 2)" \
  "Error in velk_client_cd_to_config_directory(), target path does not exist.
probe: cd=0 cwd=$c/cwd"
check "cd to a file" "$(run "$c/home" setup:"$B" "sh:rm -r '$d' && touch '$d'" cd | tail -n 2)" \
  "Error in velk_client_cd_to_config_directory(), target path is not a directory.
probe: cd=0 cwd=$c/cwd"
rm -f "$d"
chown 65534:65534 "$c/home"
check "cd without permission, as nobody" \
  "$(cd "$c/cwd" && HOME="$c/home" exits 0 "${nobody[@]}" "$probe" setup:"$B" "sh:chmod 000 '$d'" cd | tail -n 2)" \
  "Error in velk_client_cd_to_config_directory(), failed due to access permissions.
probe: cd=0 cwd=$c/cwd"

finish_checks
