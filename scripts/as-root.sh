# Sourced by the scripts that need root (they install packages with apt-get and make private
# namespaces): `as_root "$@"` runs the calling script again through sudo when it is not
# root, keeping the settings that the scripts read; without sudo it says what to do and
# ends the script with 1. As root it does nothing.
as_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  local script name var keep=()
  script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  name=$(basename "$0")
  if command -v sudo >/dev/null 2>&1; then
    # A display stays usable for root with the caller's X authority file.
    if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
      XAUTHORITY=$HOME/.Xauthority
    fi
    for var in BUILD_DIR DEMO DISPLAY XAUTHORITY; do
      [ -n "${!var:-}" ] && keep+=("$var=${!var}")
    done
    echo "$name: needs root; running it again through sudo" >&2
    exec sudo env "${keep[@]}" bash "$script" "$@"
  fi
  echo "$name: needs root (it installs packages with apt-get and makes private namespaces)," \
    "and sudo is not installed: run it as root" >&2
  exit 1
}
