#!/usr/bin/env bash
# The launcher loads BoringSSL from the android folder and never the system OpenSSL.
set -u
libs=$(ldd "$BUILD_DIR/launcher") || exit 1
echo "$libs" | grep -E 'ssl|crypto'
echo "$libs" | grep -qE 'libssl\.so\.0 => /usr/lib/x86_64-linux-gnu/android/libssl\.so\.0' || { echo "FAIL: no BoringSSL libssl"; exit 1; }
echo "$libs" | grep -qE 'libcrypto\.so\.0 => /usr/lib/x86_64-linux-gnu/android/libcrypto\.so\.0' || { echo "FAIL: no BoringSSL libcrypto"; exit 1; }
if echo "$libs" | grep -qE 'lib(ssl|crypto)\.so\.3'; then echo "FAIL: system OpenSSL loaded"; exit 1; fi
[ "$(echo "$libs" | grep -cE 'lib(ssl|crypto)')" -eq 2 ] || { echo "FAIL: other TLS libraries"; exit 1; }
echo ok
