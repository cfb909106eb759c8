#!/usr/bin/env bash
# Builds the web page with emscripten for the browser tests: SOURCE BUILD_DIR TITLE.gif CONTACT.
# The page lands in BUILD_DIR/page. A missing emscripten fails the test.
set -eu
source=$1 build=$2 title=$3 contact=$4
command -v emcmake >/dev/null || { echo "FAIL: emscripten (emcmake) is not installed"; exit 1; }
emcmake cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKULVO_WERROR=ON \
    -DKULVO_TITLE_GIF="$title" -DKULVO_CONTACT="$contact" >/dev/null
cmake --build "$build" -j 4
