#!/usr/bin/env bash
# Compiles every *_win.cpp of the tree with mingw-w64, so the Windows-only code cannot rot
# while everything else is built and tested on Linux.
#
#   compile_win_sources.sh SOURCE_DIR "QT_INCLUDE_DIRS" "OTHER_INCLUDE_DIRS"
#
# Files that need only the system headers and our own are compiled to object files. Files
# that include Qt are checked for syntax against this machine's Qt headers (the Windows build
# of Qt is not installed here), so a Windows-only API they call is checked, but linking is
# not. Exits 77 (skipped) when no mingw-w64 compiler is installed.
set -uo pipefail
src="$1"
IFS=';' read -r -a qt_dirs <<<"${2:-}"
IFS=';' read -r -a other_dirs <<<"${3:-}"

cxx=""
for c in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
done
if [ -z "$cxx" ]; then
  echo "SKIPPED: no mingw-w64 compiler (x86_64-w64-mingw32-g++); scripts/setup installs g++-mingw-w64-x86-64."
  exit 77
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Header-only libraries from the Linux tree, without the rest of /usr/include (whose C
# library headers would shadow the Windows ones).
mkdir -p "$out/include"
for d in "${other_dirs[@]}"; do
  [ -n "$d" ] || continue
  for lib in nlohmann httplib.h; do
    [ -e "$d/$lib" ] && [ ! -e "$out/include/$lib" ] && ln -s "$d/$lib" "$out/include/$lib"
  done
done

# Qt's own header folders only: not its Linux mkspecs, nor the general system folders that
# come along with them.
qt_flags=()
seen=" "
for d in "${qt_dirs[@]}"; do
  case "$d" in "" | */mkspecs/* | /usr/include | /usr/local/include) continue ;; esac
  case "$seen" in *" $d "*) continue ;; esac
  seen="$seen$d "
  qt_flags+=(-isystem "$d")
done
common=(-std=c++20 -Wall -Wextra -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN
        -DNOMINMAX -I "$src/app" -I "$src/backend" -I "$src/runner" -isystem "$out/include")

mapfile -t files < <(cd "$src" && find app backend runner tools -name '*_win.cpp' 2>/dev/null | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "FAIL: no *_win.cpp files found under $src"
  exit 1
fi

failed=0
for f in "${files[@]}"; do
  if grep -qE '^#include <Q' "$src/$f"; then
    mode="syntax only (Qt for Windows is not installed)"
    args=(-fsyntax-only "${qt_flags[@]}" -DQT_NO_KEYWORDS)
  else
    mode="object file"
    args=(-c -o "$out/$(basename "$f" .cpp).o")
  fi
  if log="$("$cxx" "${common[@]}" "${args[@]}" "$src/$f" 2>&1)"; then
    echo "ok    $f ($mode)"
    [ -n "$log" ] && echo "$log"
  else
    echo "FAIL  $f ($mode)"
    echo "$log"
    failed=1
  fi
done
exit $failed
