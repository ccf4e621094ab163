#!/usr/bin/env bash
# The demo update server. The launcher talks plain HTTP to port 80 of its built-in update
# host; here that host is served by nginx inside a private network and mount namespace
# (tests/support/in_own_network.sh), in which the host name resolves to 127.0.0.1 through a
# bind-mounted temporary /etc/hosts. Nothing outside the machine is ever contacted (a try
# fails the run), and the real /etc/hosts stays untouched.
# Needs root (unshare, nft, mount).
#
#   demo-server.sh site DIR
#       Makes a demo site in DIR: two sample client images (an ordinary one and a beta one,
#       small shell scripts that print their arguments) and the compressed file list.
#   demo-server.sh list DIR [NAME...]
#       (Re)writes the compressed file list of site DIR from the files under its root path:
#       one line "hash size name" per NAME, in the order given (default: every file there,
#       names in descending order). A NAME of the form "=LINE" puts LINE into the list as it
#       stands.
#   demo-server.sh run SITE COMMAND [ARG...]
#       Runs COMMAND in a private namespace with the server serving SITE on port 80 of the
#       update host ("-" for SITE: no server). Exits with COMMAND's status, or 1 with a
#       message when anything in there sent a packet off the machine. Inside, the
#       variables DEMO_SITE and DEMO_SERVER_STATE are set, and "demo-server.sh stop" and
#       "demo-server.sh start" stop and restart the server; the access log is
#       $DEMO_SERVER_STATE/access.log. Without a DISPLAY, /tmp/.X11-unix is private in
#       there, for an X server that COMMAND starts itself. DEMO_RATE (e.g. 40k) limits the bytes per second
#       that the server sends on each connection.
set -u -o pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
top=$(cd "$(dirname "$0")/.." && pwd)

# The host name and paths come from the launcher's own source.
define() { sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p" "$top/launcher/updater_thread.h"; }
host=$(define LAUNCHER_UPDATE_SERVER_HOST)
root_path=$(define LAUNCHER_UPDATE_ROOT_PATH)
list_name=$(define LAUNCHER_UPDATE_LIST_NAME)

die() { echo "demo-server.sh: $*" >&2; exit 1; }
[ -n "$host" ] && [ -n "$root_path" ] && [ -n "$list_name" ] ||
  die "cannot read the update host and paths from launcher/updater_thread.h"

sample_image() {
  cat <<'IMAGE'
#!/bin/sh
echo "Sample client image '$(basename "$0")' booted with the arguments: $*"
IMAGE
}

write_list() {
  local site=$1; shift
  local dir="$site$root_path" name line
  [ -d "$dir" ] || die "no folder $dir"
  if [ $# -eq 0 ]; then
    mapfile -t names < <(cd "$dir" && find . -type f ! -name "$list_name" -printf '%P\n' | LC_ALL=C sort -r)
    set -- "${names[@]}"
  fi
  {
    echo "# Client images of the demo update server"
    for name in "$@"; do
      if [ "${name:0:1}" = "=" ]; then
        printf '%s\n' "${name:1}"
        continue
      fi
      line=$(sha1sum < "$dir/$name" | cut -c1-40) || die "cannot read $dir/$name"
      printf '%s %10d %s\n' "$line" "$(stat -c %s "$dir/$name")" "$name"
    done
  } | gzip -9n > "$dir/$list_name.new" && mv "$dir/$list_name.new" "$dir/$list_name"
}

make_site() {
  local site=$1 dir="$1$root_path"
  mkdir -p "$dir" || die "cannot create $dir"
  sample_image > "$dir/client_demo_1.0"
  sample_image > "$dir/client_demo_beta_1.1"
  write_list "$site" client_demo_beta_1.1 client_demo_1.0
}

start_server() {
  local state=$DEMO_SERVER_STATE site=$DEMO_SITE
  mkdir -p "$state/tmp"
  cat > "$state/nginx.conf" <<CONF
worker_processes 1;
user root;
pid $state/nginx.pid;
error_log $state/error.log;
events { worker_connections 64; }
http {
  access_log $state/access.log;
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:80;
    server_name $host;
    root $site;
    ${DEMO_RATE:+limit_rate $DEMO_RATE;}
  }
}
CONF
  nginx -e "$state/error.log" -c "$state/nginx.conf" || die "nginx did not start: $(cat "$state/error.log")"
}

stop_server() {
  local pidfile="$DEMO_SERVER_STATE/nginx.pid" pid
  [ -s "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  kill -QUIT "$pid" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$pidfile"
}

case "${1:-}" in
  site)
    [ $# -eq 2 ] || die "usage: demo-server.sh site DIR"
    make_site "$2"
    ;;
  list)
    [ $# -ge 2 ] || die "usage: demo-server.sh list DIR [NAME...]"
    shift
    write_list "$@"
    ;;
  start|stop)
    [ -n "${DEMO_SERVER_STATE:-}" ] || die "$1: only inside demo-server.sh run"
    [ "$1" = start ] && start_server || stop_server
    ;;
  run)
    [ $# -ge 3 ] || die "usage: demo-server.sh run SITE COMMAND [ARG...]"
    site=$2
    shift 2
    if [ "$site" != - ]; then
      [ -d "$site" ] || die "no site folder $site"
      site=$(cd "$site" && pwd)
    fi
    state=$(mktemp -d /tmp/demo-server.XXXXXX)
    chmod 755 "$state"
    bash "$top/tests/support/in_own_network.sh" bash "$self" _inside "$site" "$state" "$@"
    rc=$?
    rm -rf "$state"
    exit "$rc"
    ;;
  _inside)
    site=$2 state=$3
    shift 3
    printf '127.0.0.1\tlocalhost\n127.0.0.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$host" > "$state/hosts"
    mount --bind "$state/hosts" /etc/hosts || die "cannot bind-mount /etc/hosts"
    # Without a DISPLAY the command brings its own X server (scripts/xvfb.sh): its socket
    # files go into a private folder, so they can never be taken for those of an X server
    # of the same number outside this namespace, nor replace them.
    if [ -z "${DISPLAY:-}" ]; then
      [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
      mount -t tmpfs -o mode=1777 none /tmp/.X11-unix || die "cannot mount a private /tmp/.X11-unix"
    fi
    export DEMO_SERVER_STATE=$state DEMO_SITE=$site
    if [ "$site" != - ]; then start_server; fi
    "$@"
    rc=$?
    stop_server
    exit "$rc"
    ;;
  *)
    sed -n '2,/^set -u/p' "$self" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
