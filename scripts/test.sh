#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test twice: a
# normal optimised build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. The concurrency tests (threads, locks, heaps,
# tasks, asynchronous operations) run a third time under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== layer order of the source folders =="
python3 tools/check_layers.py

# CI builds a fresh clone in another folder: let ccache match the objects of
# earlier builds by paths relative to the checkout.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

jobs=$(nproc)
run_suite() {
  local dir=$1 filter=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 ${filter:+-R "$filter"}
}

echo "== normal build =="
run_suite build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
# The benchmarks are built (and checked to compile) by the normal build only.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan "" -DCMAKE_BUILD_TYPE=Debug -DOMBRAL_SANITIZE=ON -DOMBRAL_BENCH=OFF

echo "== ThreadSanitizer build (concurrency tests) =="
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite build-tsan '^(uth|PCritical|PSSGOS|pl|PMemorySystem|PStringHeap|PFreeList|PBlockableLock|PErrorTest|uio|upr|ctXmlParser|wcoErrorManager|wcoLogManager|PSSGLink|PLink|PThreadedStream|PBufferedStream|urm|PThreadPool|PSSGTextureStreaming|PSSGRenderLayer|PRefCountedObject|pdx|PPlatformData|PDX11DynamicGeometry|PRenderInterface|PDX11CommandList|PDX11RenderDeviceBinding|PSSGModifierNetworkInstance|PSampleApplication|wgaLevel|awiFrame|amaSettingsOperationsPC|wgaGameManagerPC|appTarvelInterface)' \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRAL_TSAN=ON -DOMBRAL_BENCH=OFF

echo "== Fuzzing the database readers (one minute, clang + libFuzzer) =="
run_fuzz() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON -DOMBRAL_TESTS=OFF \
    -DOMBRAL_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_database_reader
  # libFuzzer adds what it finds to the first folder: keep the seeds clean.
  rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus && cp fuzz/corpus/* build-fuzz/corpus/
  if ! build-fuzz/fuzz/fuzz_database_reader -seed=1 -max_total_time=60 -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 build-fuzz/corpus > build-fuzz/fuzz.log 2>&1; then
    tail -n 60 build-fuzz/fuzz.log
    echo "fuzzing found a fault: the input is in the working folder (crash-*, leak-*, timeout-*)"
    return 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" build-fuzz/fuzz.log || true
}
run_fuzz
