#!/usr/bin/env bash
# Builds the web page with emscripten (the web preset) for the browser tests: SOURCE BUILD_DIR
# TITLE.gif CONTACT. The page lands in BUILD_DIR/page. A missing emscripten fails the test.
set -eu
source=$1 build=$2 title=$3 contact=$4
command -v em-config >/dev/null || { echo "FAIL: emscripten (em-config) is not installed"; exit 1; }
cmake -S "$source" --preset web -B "$build" -DKULVO_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DKULVO_TITLE_GIF="$title" -DKULVO_CONTACT="$contact" >/dev/null
cmake --build "$build" -j 4
