#!/usr/bin/env bash
# Cross-builds the Windows programs and their zip for the wine tests:
#   build.sh SOURCE BUILD_DIR TITLE.gif KULVO_ATTACH CONTACT
# The programs land in BUILD_DIR, the zip in BUILD_DIR/kulvo-VERSION-windows-x86_64.zip, and
# console_check.exe, the console checks, beside them. A
# missing mingw-w64 fails the test.
set -eu
source=$1 build=$2 title=$3 attach=$4 contact=$5
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    { echo "FAIL: mingw-w64 (g++-mingw-w64-x86-64-posix) is not installed"; exit 1; }
[ -f /usr/x86_64-w64-mingw32/include/zlib.h ] ||
    { echo "FAIL: zlib for mingw-w64 (libz-mingw-w64-dev) is not installed"; exit 1; }
cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKULVO_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DKULVO_TITLE_GIF="$title" \
    -DKULVO_ATTACH="$attach" -DKULVO_CONTACT="$contact" >/dev/null
cmake --build "$build" -j 4
(cd "$build" && cpack -G ZIP >/dev/null)
# The console checks, on the console's own file of the operating-system layer.
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -static -I"$source" \
    -o "$build/console_check.exe" "$source/tests/windows/console_check.cpp" \
    "$source/platform/os/win32/terminal.cpp"
ls -l "$build"/kulvo.exe "$build"/kulvo.com "$build"/kulvo-capture.exe "$build"/kulvo-*-windows-x86_64.zip
