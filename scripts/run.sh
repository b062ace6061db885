#!/usr/bin/env bash
# Installs what is needed, builds the engine with its two plug-in libraries
# and runs it once, headless, on the sample data folder that the build writes
# (build/sampledata): the engine starts, loads Game and SteamProfile by name,
# starts on the sample level that the sample data's boot configuration
# names, runs a bounded number of frames (FRAMES, 120 by default), saves one
# frame as build/sampledata/user/Quenmoor/Screenshots/ombral_run.png and
# shuts down cleanly. The log goes to the terminal; the exit code is 0 on a clean run.
# Further arguments go to the engine's command line, e.g. -quickboot.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$(nproc)" --target ombral_run
# The frame after the first of the game is saved as a PNG in the user
# folder's game folder (SCREENSHOT names it; empty: none; it needs at least
# 4 frames, so fewer frames save none).
frames="${FRAMES:-120}"
shot=()
if [ -n "${SCREENSHOT-ombral_run}" ] && { [ "$frames" = 0 ] || [ "$frames" -ge 4 ] 2>/dev/null; }; then
  shot=(--screenshot "${SCREENSHOT-ombral_run}")
fi
exec build/apps/ombral_run --data build/sampledata --frames "$frames" "${shot[@]}" "$@"
