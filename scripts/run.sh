#!/usr/bin/env bash
# Installs what is needed, builds the engine with its two plug-in libraries
# and runs it once, headless, on the sample data folder that the build writes
# (build/sampledata): the engine starts, loads Game and SteamProfile by name,
# starts on the sample level that the sample data's boot configuration
# names, runs a bounded number of frames (FRAMES, 120 by default) and shuts down
# cleanly. The log goes to the terminal; the exit code is 0 on a clean run.
# Further arguments go to the engine's command line, e.g. -quickboot.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$(nproc)" --target ombral_run
exec build/apps/ombral_run --data build/sampledata --frames "${FRAMES:-120}" "$@"
