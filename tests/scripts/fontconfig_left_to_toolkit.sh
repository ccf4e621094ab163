#!/usr/bin/env bash
# fontconfig is the toolkit's own business: no source of the project includes its headers,
# calls its functions (Fc...), links it or loads it. The leak and race suppressions for
# libfontconfig.so (tests/support/*.supp) hide every report from inside that library, and
# they are sound only while the only caller is the toolkit's text layout.
# The suppression files and this check are the only files that may name it.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# direct_uses TOP: the lines under TOP's source folders that use fontconfig directly, as
# FILE:LINE:TEXT.
direct_uses() {
  local top=$1 dirs=() d
  for d in support updater launcher resources tools tests bench fuzz scripts; do
    [ -d "$top/$d" ] && dirs+=("$top/$d")
  done
  grep -rnIE \
    -e '#[[:space:]]*include[[:space:]]*[<"]fontconfig/' \
    -e '(^|[^A-Za-z0-9_])Fc[A-Z][A-Za-z0-9_]*[[:space:]]*\(' \
    -e 'libfontconfig|-lfontconfig' \
    -e '(pkg_check_modules|find_package|target_link_libraries|pkg-config)[^#]*[Ff]ont[Cc]onfig' \
    "$top/CMakeLists.txt" "${dirs[@]}" 2>/dev/null |
    grep -v -e "^$top/tests/support/[^/]*\.supp:" -e "^$top/tests/scripts/fontconfig_left_to_toolkit\.sh:" |
    sed "s|^$top/||"
}

# The scan itself, on a small tree: each planted line is found, the harmless ones are not.
mkdir -p "$work/tree/support/gui" "$work/tree/tests/support" "$work/tree/launcher"
while IFS='|' read -r expected line; do
  printf '%s\n' "$line" > "$work/tree/support/gui/planted.cpp"
  check "scan: $line" "$(direct_uses "$work/tree" | wc -l)" "$expected"
done <<'CASES'
1|#include <fontconfig/fontconfig.h>
1|  # include "fontconfig/fcfreetype.h"
1|  FcInit();
1|  if (!FcConfigAppFontAddDir (nullptr, dir)) return;
1|  void* h = dlopen("libfontconfig.so.1", RTLD_NOW);
1|pkg_check_modules(FC REQUIRED fontconfig)
1|target_link_libraries(x PRIVATE Fontconfig::Fontconfig)
0|  int FcountOf(int x);
0|  my_FcInit();
0|  wxFont font(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
CASES
printf 'leak:libfontconfig.so\n' > "$work/tree/tests/support/lsan.supp"
printf 'int f();\n' > "$work/tree/support/gui/planted.cpp"
check "scan: the suppression files may name it" "$(direct_uses "$work/tree")" ""

# The project.
check "no project source uses fontconfig directly" "$(direct_uses "$SOURCE_DIR")" ""
finish_checks
