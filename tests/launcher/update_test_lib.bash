# Helpers for the update tests: each test runs the real launcher against the demo update
# server (nginx on port 80 of the update host, inside a private network namespace, see
# scripts/demo-server.sh) on a private Xvfb display, with HOME in a temporary folder.
# Client images on the site are small shell scripts that record their arguments and the
# time they started, then exit.
#
# A test script runs its body with:
#   run_update_test '...body...'
# The body may use every function below; $SITE is the web root, $pub the folder of the
# published images, $access the server's access log.

# Run as a command inside the private namespace ("update_test_lib.bash private_xkb COMMAND"):
# the X servers of namespaces that run side by side take the same display number, and
# each writes its compiled keymap to /var/lib/xkb/server-<display>.xkm; a private folder
# there keeps one from reading the half-written keymap of another.
if [ "${1:-}" = private_xkb ]; then
  shift
  mount -t tmpfs -o mode=0755 none /var/lib/xkb || exit 1
  exec "$@"
fi

run_update_test() {
  local site rc
  site=$(mktemp -d)
  chmod 755 "$site"
  SITE=$site env -u DISPLAY bash "$SOURCE_DIR/scripts/demo-server.sh" run "$site" \
    bash "$SOURCE_DIR/tests/launcher/update_test_lib.bash" private_xkb \
    bash "$SOURCE_DIR/scripts/xvfb.sh" bash -c '
      source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
      update_test_setup
      '"$1"'
      finish'
  rc=$?
  rm -rf "$site"
  return "$rc"
}

update_test_setup() {
  source "$SOURCE_DIR/tests/launcher/boot_test_lib.bash"
  source "$SOURCE_DIR/tests/support/display_retry.sh"
  demo="$SOURCE_DIR/scripts/demo-server.sh"
  root_path=/downloads/pellix_v3
  list_name=manifest_linux32_executables.txt.gz
  pub="$SITE$root_path"
  access="$DEMO_SERVER_STATE/access.log"
  mkdir -p "$pub"
}

# A fresh HOME without a configuration directory: the launcher makes it.
fresh_home() {
  [ -n "${HOME_ROOT:-}" ] || HOME_ROOT=$(mktemp -d)
  export HOME=$(mktemp -d "$HOME_ROOT/home.XXXXXX")
  cfg="$HOME/.Quorvane"
  exe="$cfg/executables"
  log="$cfg/pellix_launcher_log.txt"
}

# publish NAME [VARIANT [PADDING]]: puts a client image NAME on the site; another VARIANT
# gives other content of the same size, a longer VARIANT another size; PADDING adds a
# comment line of that many bytes.
publish() {
  cat > "$pub/$1" <<SCRIPT
#!/bin/sh
# variant ${2:-1}
SCRIPT
  [ -z "${3:-}" ] || head -c "$3" /dev/zero | tr '\0' x | sed 's/^/# /' >> "$pub/$1"
  [ -z "${3:-}" ] || echo >> "$pub/$1"
  cat >> "$pub/$1" <<'SCRIPT'
out="$HOME/started_$(basename "$0")"
printf '%s\n' "$0" "$@" > "$out.args"
cat "$0" > "$out.image"
date +%s%N > "$out"
echo "Sample client image '$(basename "$0")' booted with the arguments: $*"
exit 0
SCRIPT
}

# slow_server RATE: restarts the server sending at most RATE bytes per second ("" for no limit).
slow_server() {
  bash "$demo" stop
  DEMO_RATE=$1 bash "$demo" start
}

# site_list NAME...: the compressed file list, in this order ("=LINE" for a raw line).
site_list() { bash "$demo" list "$SITE" "$@"; }

# The list line of a published image, as the site writes it.
list_line() {
  printf '%s %10d %s' "$(sha1sum < "$pub/$1" | cut -c1-40)" "$(stat -c %s "$pub/$1")" "$1"
}

# update_run [ARGS...]: runs the launcher to its end with a fresh access log; sets rc. The
# minute is a guard against a hang only: a run that hangs fails, wherever it hangs.
# The launcher runs under the command in the array launcher_wrap when one is set.
# The one start tried again is one that could not reach the display and passed every other
# check (display_retry.sh); its output is shown first.
launcher_wrap=()
update_run() {
  local try
  for try in 1 2; do
    attempt_begins
    : > "$access"
    rm -f "$HOME"/started_* "$cfg/bootname.txt"
    timeout 60 "${launcher_wrap[@]}" "$launcher" "$@" > "$HOME/stdout" 2>&1
    rc=$?
    if [ "$try" = 1 ] && display_unreachable "$rc" "$HOME/stdout"; then
      note_display_retry "the update run with the arguments '$*'" "$HOME/stdout"
      continue
    fi
    return 0
  done
}

# The requests of the last run, one "PATH STATUS" per line, in order.
requests() { awk '{ print $7, $9 }' "$access"; }

# expect_requests LABEL LINE...: the last run made exactly these requests.
expect_requests() {
  local label=$1 want got
  shift
  want=$(printf '%s\n' "$@")
  got=$(requests)
  [ "$got" = "$want" ] && pass "$label: requests as expected" ||
    fail "$label: requests were: $(echo "$got" | tr '\n' ';') wanted: $(echo "$want" | tr '\n' ';')"
}

# expect_line LABEL TEXT: the log holds the line TEXT exactly once.
expect_line() {
  local n
  n=$(count_lines "$2")
  [ "$n" = 1 ] && pass "$1: log line '$2'" ||
    fail "$1: log line '$2' found $n times; log: $(tail -n 30 "$log" 2>&1 | cut -c1-300)"
}

# expect_no_line LABEL TEXT: the log has no such line.
expect_no_line() {
  [ "$(count_lines "$2")" = 0 ] && pass "$1: no log line '$2'" || fail "$1: unexpected log line '$2'"
}

# expect_boot LABEL NAME: the launcher ended with code 0 after booting NAME alone, with the
# name, "-l" and the launcher version.
expect_boot() {
  local args
  # A script sees the path of its file as $0; the arguments follow it.
  args=$(sed '1s|.*/||' "$HOME/started_$2.args" 2>/dev/null | tr '\n' ' ')
  [ "$rc" = 0 ] && [ "$args" = "$2 -l 1.097-gtk-rc4 " ] &&
    [ "$(ls "$HOME" | grep '^started_' | grep -vc '\.args$\|\.image$')" = 1 ] && pass "$1: $2 booted" ||
    fail "$1: exit code $rc, $2 arguments '$args', started: $(ls "$HOME" | grep started_ | tr '\n' ' ')
log: $(tail -n 20 "$log" 2>&1)
output: $(tail -n 20 "$HOME/stdout" 2>&1)"
}

# expect_copy LABEL NAME: the local copy of NAME equals the site's and the manifest lists it.
expect_copy() {
  cmp -s "$pub/$2" "$exe/$2" && grep -qxF "$(list_line "$2")" "$exe/update_manifest.lst" &&
    pass "$1: $2 on disk and in the manifest" ||
    fail "$1: $2 copy or manifest line wrong; manifest: $(cat "$exe/update_manifest.lst" 2>&1)"
}

# expect_not_listed LABEL NAME: NAME is neither on disk nor in the manifest.
expect_not_listed() {
  [ ! -e "$exe/$2" ] && ! grep -q " $2\$" "$exe/update_manifest.lst" 2>/dev/null &&
    pass "$1: $2 not fetched" || fail "$1: $2 was fetched"
}

# ---------------------------------------------------------------------------------------
# Hostile server runs: port 80 of the update host is served by the scripted server
# tools/net/hostile_update_server.py instead of nginx, with faults that the body chooses
# per path (see the server's help text). The same $SITE, $pub, $access, site_list,
# publish, update_run and expect_* serve as above.
#
#   run_hostile_test '...body...'
#   fault PATH KIND [ARG]   answer PATH (e.g. "$root_path/client_3.0") with the fault KIND
#   clear_faults            every path answered cleanly again
#   hostile_stop / hostile_start   server down / up again

run_hostile_test() {
  local site rc
  site=$(mktemp -d)
  chmod 755 "$site"
  SITE=$site env -u DISPLAY bash "$SOURCE_DIR/scripts/demo-server.sh" run - \
    bash "$SOURCE_DIR/tests/launcher/update_test_lib.bash" private_xkb \
    bash "$SOURCE_DIR/scripts/xvfb.sh" bash -c '
      source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
      hostile_test_setup
      '"$1"'
      hostile_stop
      finish'
  rc=$?
  rm -rf "$site"
  return "$rc"
}

# hostile_script "$0" "$@", at the top of a test script: outside the namespace, runs the
# script itself there (sourced, with "inside" and the arguments) and exits with its status.
hostile_script() {
  local script=$1
  shift
  [ "${1:-}" = inside ] && return 0
  run_hostile_test "source $(printf %q "$(cd "$(dirname "$script")" && pwd)/$(basename "$script")") inside $*"
  exit $?
}

# installed_base [PADDING]: a home in which client_3.0 (variant 1, with PADDING) was
# fetched and booted cleanly; kept as $base for clone_home, its image as $old.
installed_base() {
  fresh_home
  publish client_3.0 1 "${1:-}"
  site_list client_3.0
  update_run
  expect_boot "clean start" client_3.0
  base="$HOME_ROOT/base"
  snapshot_home "$base"
  old="$HOME_ROOT/client_3.0.old"
  cp "$pub/client_3.0" "$old"
}

# expect_manifest_kept LABEL: the manifest is the one of the $base home.
expect_manifest_kept() {
  cmp -s "$base/.Quorvane/executables/update_manifest.lst" "$exe/update_manifest.lst" &&
    pass "$1: manifest unchanged" || fail "$1: manifest now: $(cat "$exe/update_manifest.lst" 2>&1)"
}

hostile_test_setup() {
  update_test_setup
  : "${PYTHON3:=/usr/bin/python3}"
  faults="$DEMO_SERVER_STATE/faults"
  : > "$faults"
  hostile_pid=""
  hostile_start
}

# The server binds port 80 itself and reports it; a minute is only a hang guard.
hostile_start() {
  local out="$DEMO_SERVER_STATE/hostile.out"
  : > "$out"
  "$PYTHON3" "$SOURCE_DIR/tools/net/hostile_update_server.py" --port 80 --root "$SITE" \
    --faults "$faults" --log "$access" > "$out" 2> "$DEMO_SERVER_STATE/hostile.err" &
  hostile_pid=$!
  for _ in $(seq 1 600); do
    [ -s "$out" ] && return 0
    kill -0 "$hostile_pid" 2> /dev/null || break
    sleep 0.1
  done
  fail "hostile server did not start: $(cat "$DEMO_SERVER_STATE/hostile.err")"
}

hostile_stop() {
  [ -n "$hostile_pid" ] || return 0
  kill "$hostile_pid" 2> /dev/null
  wait "$hostile_pid" 2> /dev/null
  hostile_pid=""
}

fault() { printf '%s\n' "$*" >> "$faults"; }
clear_faults() { : > "$faults"; }

# gz_list_text: the standard input, as it stands, becomes the compressed list.
gz_list_text() { gzip -9n > "$pub/$list_name"; }

# snapshot_home DIR: keeps a copy of the current HOME; clone_home DIR: a new HOME that is a
# copy of it; use_home DIR: DIR is the HOME again ($cfg, $exe and $log follow).
snapshot_home() { rm -rf "$1"; cp -a "$HOME" "$1"; }
clone_home() {
  [ -n "${HOME_ROOT:-}" ] || HOME_ROOT=$(mktemp -d)
  use_home "$(mktemp -d "$HOME_ROOT/home.XXXXXX")"
  cp -a "$1/." "$HOME/"
}
use_home() {
  export HOME=$1
  cfg="$HOME/.Quorvane"
  exe="$cfg/executables"
  log="$cfg/pellix_launcher_log.txt"
}

# booted_image NAME: the file holding the bytes of the image NAME that the last run
# started; empty when it started none.
booted_image() { [ -f "$HOME/started_$1.image" ] && echo "$HOME/started_$1.image"; }

# expect_intact LABEL SNAPSHOT NAME: after a failed update, the image NAME is byte for
# byte the one in the SNAPSHOT home, the manifest is unchanged, that image booted (exit
# code 0) and no partial download is left behind.
expect_intact() {
  local label=$1 snap=$2 name=$3 ok=1 why=""
  local sexe="$snap/.Quorvane/executables"
  [ "$rc" = 0 ] || { ok=0; why="$why exit code $rc, not 0;"; }
  cmp -s "$sexe/$name" "$exe/$name" || { ok=0; why="$why image changed or gone;"; }
  cmp -s "$sexe/update_manifest.lst" "$exe/update_manifest.lst" ||
    { ok=0; why="$why manifest changed: $(cat "$exe/update_manifest.lst" 2>&1 | grep -v '^#' | cat -A | tr '\n' ' ');"; }
  if [ -z "$(booted_image "$name")" ] || ! cmp -s "$sexe/$name" "$(booted_image "$name")"; then
    ok=0
    why="$why old image not booted (exit code $rc, started: $(ls "$HOME" | grep '^started_.*\.image$' | tr '\n' ' '));"
  fi
  [ "$(stat -c %s "$exe/download.tmp" 2> /dev/null || echo 0)" = 0 ] ||
    { ok=0; why="$why partial download.tmp of $(stat -c %s "$exe/download.tmp") bytes left;"; }
  [ "$ok" = 1 ] && pass "$label: old image intact, manifest unchanged, old image booted" ||
    fail "$label:$why
log: $(tail -n 15 "$log" 2>&1 | cut -c1-300 | cat -v)"
}

# ---------------------------------------------------------------------------------------
# Crash and disk-full injection at a chosen system call of a launcher run.
#
#   trace_run LABEL NAME the dry run of a case, in a clone of the home that the case then
#                        runs in: the launcher runs once in the current HOME under strace,
#                        recording its opens, renames and fsyncs in $HOME/trace. A traced
#                        run has no leak check (tests/support/strace.sh), so the same run
#                        goes first untraced, in a clone of that home. Each must end with
#                        code 0 after booting NAME (LABEL names them in the checks).
#   rename_step SUFFIX   after trace_run: "SYSCALL N" when the N-th call of SYSCALL on its
#                        thread renamed something onto a path ending in SUFFIX; empty if none
#   fsync_step TEXT      after trace_run: "fsync N" when the N-th fsync on its thread synced
#                        a file whose path holds TEXT (the first such); empty if none
#   fsync_last TEXT      the same for the last such fsync
#   inject_on GLOB... RULE  the next update_run runs with the LD_PRELOAD shim's RULE
#                        (tools/shim/inject_fault.cpp, e.g. "fsync:error=EIO") on the calls
#                        on a path matching one of the GLOBs; no tracer, so a sanitizer
#                        build keeps the leak check on the error paths it reaches, for a run
#                        that ends by exit or by its boot. A run that ends in _exit has no
#                        leak check: the bail-out on a failed manifest save (code 1), the
#                        stop after the 3000 ms wait; nor has one killed by the rule.
#   inject RULE          the next update_run runs under strace -e inject=RULE (kills at a
#                        call counted per thread, as trace_run's steps count them; a killed
#                        run has no leak check, and its dry run has its untraced twin)
#   no_inject            plain runs again
#   trace_launcher TRACE CALLS [STRACE-ARGS...]
#                        the next runs go through strace, which records the system calls
#                        CALLS (a list for -e trace=) in TRACE; without a leak check, so a
#                        scenario run traced runs untraced too, from the same home

trace_launcher() {
  local trace=$1 calls=$2
  shift 2
  launcher_wrap=(bash "$SOURCE_DIR/tests/support/strace.sh" -f -qq -o "$trace" -e "trace=$calls" "$@")
}

trace_run() {
  local home=$HOME
  clone_home "$home"
  update_run
  expect_boot "$1: the dry run, untraced" "$2"
  use_home "$home"
  trace_launcher "$HOME/trace" openat,rename,renameat,renameat2,fsync -y
  update_run
  no_inject
  expect_boot "$1: the dry run, traced" "$2"
}

trace_query() {
  "$PYTHON3" - "$HOME/trace" "$@" <<'PY'
import re, sys
trace, what = sys.argv[1], sys.argv[2]
counts = {}
# A call that another thread interrupts is printed "<unfinished ...>", and resumed later.
call = re.compile(r'^(\d+)\s+(rename|renameat|renameat2|fsync)\((.*?)(?:\)\s+=|\s*<unfinished)')
for line in open(trace, encoding="latin-1"):
    m = call.match(line)
    if not m:
        continue
    pid, name, args = m.groups()
    counts[(pid, name)] = counts.get((pid, name), 0) + 1
    if name == "fsync":
        if what == "fsync" and re.search(r'<[^>]*' + re.escape(sys.argv[3]), args):
            print(name, counts[(pid, name)])
        continue
    paths = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
    if len(paths) < 2:
        continue
    if what == "rename" and paths[1].endswith(sys.argv[3]):
        print(name, counts[(pid, name)])
        break
PY
}

rename_step() { trace_query rename "$1"; }
fsync_step() { trace_query fsync "$1" | head -n1; }
fsync_last() { trace_query fsync "$1" | tail -n1; }

inject_on() {
  local paths=() p
  for p in "${@:1:$#-1}"; do paths+=(-P "$p"); done
  launcher_wrap=(bash "$SOURCE_DIR/tests/support/inject_fault.sh" "${paths[@]}" "${!#}")
}
inject() { trace_launcher "$HOME/launcher.trace" "${1%%:*}" -e "inject=$1"; }
no_inject() { launcher_wrap=(); }

# expect_boots_one_of LABEL NAME FILE...: the last run ended with code 0 after booting
# NAME, whose bytes were exactly those of one of the FILEs, and the manifest describes
# the image on disk with its true size.
expect_boots_one_of() {
  local label=$1 name=$2 booted f ok=0 which=""
  shift 2
  booted=$(booted_image "$name")
  for f in "$@"; do
    [ -n "$booted" ] && cmp -s "$f" "$booted" && ok=1 && which=$(basename "$f")
  done
  [ "$rc" = 0 ] && [ "$ok" = 1 ] && pass "$label: a complete $name booted ($which)" ||
    fail "$label: exit code $rc; no complete $name booted (started: $(ls "$HOME" | grep '^started_.*\.image$' | tr '\n' ' '))
log: $(tail -n 15 "$log" 2>&1 | cut -c1-300)"
  grep -q " $(stat -c %s "$exe/$name" 2> /dev/null) $name\$" "$exe/update_manifest.lst" &&
    pass "$label: the manifest gives $name its size on disk" ||
    fail "$label: manifest does not describe $name ($(stat -c %s "$exe/$name" 2>&1)): $(cat "$exe/update_manifest.lst")"
}

# server_down_start LABEL NAME FILE...: a normal start while the update server is down
# boots NAME with the bytes of one of the FILEs.
server_down_start() {
  local label=$1
  shift
  no_inject
  hostile_stop
  update_run
  hostile_start
  expect_boots_one_of "$label, then a start with the server down" "$@"
}

# mount_tmpfs DIR SIZE: the folder DIR of the current home becomes a tmpfs of SIZE with
# the same files. tmpfs_free DIR BYTES: it is resized to leave exactly BYTES free.
mount_tmpfs() {
  rm -rf "$HOME/copy"
  cp -a "$1" "$HOME/copy"
  mount -t tmpfs -o "size=$2,mode=0700" none "$1" || fail "$label: cannot mount a tmpfs"
  cp -a "$HOME/copy/." "$1/"
}
tmpfs_free() {
  mount -o remount,size=$(($(df -B1 --output=used "$1" | tail -n1) + $2)) "$1"
  [ "$(df -B1 --output=avail "$1" | tail -n1)" -eq "$2" ] ||
    fail "$label: tmpfs has $(df -B1 --output=avail "$1" | tail -n1) bytes free, not $2"
}
