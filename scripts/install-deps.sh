#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's archive.
# Idempotent and quiet; fast when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev android-libboringssl-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  strace util-linux procps iproute2 nftables gzip time
  nginx-light curl python3 openssl libxml2-utils
  libhttp-parser-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  # No pipe into grep -q here: under pipefail, grep leaving early could fail the check.
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: need root to install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
