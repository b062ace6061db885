#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test twice: a
# normal optimised build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. The concurrency tests (threads, locks, heaps,
# tasks, asynchronous operations) run a third time under ThreadSanitizer.
# The run command runs on the sample data under both sanitizer builds, and
# every reader of outside files is fuzzed for a share of about two minutes.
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
# Four build trees stand side by side: line tables are all the debug
# information that test failures and sanitizer reports need, and they keep
# the trees a fraction of their size on disk.
run_suite() {
  local dir=$1 filter=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DOMBRAL_DEBUG_INFO=lines "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 ${filter:+-R "$filter"}
}

echo "== normal build =="
run_suite build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The run command as a new user runs it, on a copy of the sample data that
# the normal build wrote, for a bounded number of frames (plain, quick boot,
# and with a scene of the sample data named as the start level): a sanitizer
# report, an engine error or a failed exit fails CI.
run_main_job() {
  local dir=$1
  for options in "" "-quickboot" "default_gray.pgz"; do
    local data
    data=$(mktemp -d)
    cp -r build/sampledata/. "$data"
    local log="$dir/ombral_run${options}.log"
    # As the README's run command: one frame saved as a PNG.
    if ! "$dir/apps/ombral_run" --data "$data" --frames 60 --screenshot ombral_run $options > "$log" 2>&1 ||
        grep -qE "Sanitizer|runtime error|\[ERROR\]" "$log"; then
      tail -n 80 "$log"
      echo "the run command failed in $dir ($options): see $log"
      return 1
    fi
    rm -rf "$data"
  done
  echo "the run command ran clean in $dir"
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
# The benchmarks are built (and checked to compile) by the normal build only.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan "" -DCMAKE_BUILD_TYPE=Debug -DOMBRAL_SANITIZE=ON -DOMBRAL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_main_job build-asan

echo "== ThreadSanitizer build (concurrency tests) =="
# The test names (prefixes) that run under ThreadSanitizer: the concurrent
# parts of the engine. One per line, so that additions merge cleanly.
TSAN_TESTS=(
  uth
  danSimpleAnimTree
  dreDynamicGeometry
  PCritical
  PSSGOS
  pl
  PMemorySystem
  PStringHeap
  PFreeList
  PBlockableLock
  PErrorTest
  uio
  upr
  ctXmlParser
  wcoErrorManager
  wcoLogManager
  PSSGLink
  PLink
  PThreadedStream
  PBufferedStream
  urm
  PThreadPool
  PSSGTextureStreaming
  PSSGExtraTextureReload
  PSSGExtraTextureBind
  PSSGRenderLayer
  PRefCountedObject
  dreTerrainInstancesTest.ZoneDestructorWaitsForItsReferences
  pdx
  PPlatformData
  PDX11DynamicGeometry
  PRenderInterface
  PDX11CommandList
  PDX11PassProgramTest.StreamsOfARenderInstance
  PDX11RenderDeviceBinding
  PSSGModifierNetworkInstance
  PSSGParticleNetworkInstance
  PSampleApplication
  wgaLevel
  wgaEngineEventListener
  wgaFrameManager
  awiFrame
  amaSettingsOperationsPC
  wgaGameManagerPC
  danAnimFrameGraphThreaded
  appTarvelInterface
  wgaTrigger
  wgaStreaming
  PSSGExtraDatabase
  PSSGDatabaseTest.Concurrent
  wgaDetection
  wgaVisibility
  dnoPartitioningZoneOctree
  wgaLevelObjects
  wgaAnimationLoader
  wgaCommonPrecached
  wgaGameTask
  dnoGraphicModelBinding
  dnoParticleSystem
  dnoTerrainTest.AReleaseWaits
  dreCommandListTask
  dreSceneCommandListSpawners
  dreSceneRenderTasks
  drePostProcessTasks
  dreRenderObjectCollection
  dreVisibleObjectCollection
  dreVisibleZones
  dreShadowCaster
  dreShadowRenderTasks
  dreSceneUpdateTasks
  dreFrameTaskGraph
  dreLightRenderer
  dreParticleStatistics
  dreTerrainUndergrowthTest
  Workers/dreTerrainUndergrowthWorkersTest
  dreForwardLightParams
  PRenderInterfaceTest.DeferredListsRegisterFromManyThreads
)
tsan_filter="^($(IFS='|'; echo "${TSAN_TESTS[*]}"))"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_suite build-tsan "$tsan_filter" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRAL_TSAN=ON -DOMBRAL_BENCH=OFF
# The ThreadSanitizer build has no sample data of its own: the normal
# build's is used.
cmake --build build-tsan -j "$jobs" --target ombral_run
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_main_job build-tsan

echo "== Fuzzing every reader of outside files (about two minutes, clang + libFuzzer) =="
# Each target with the seconds it gets: the database readers take the most
# code, the others a share each.
FUZZ_TARGETS=(database_reader:17 library_image:11 xml_reader:11 gzip:11 pack_archive:11 dds:10 png:11 save_header:10
  settings_libraries:10 level_state:9 prefab_file:9 anim_libraries:8)
run_fuzz() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRAL_DEBUG_INFO=lines -DFUZZ=ON -DOMBRAL_TESTS=OFF \
    -DOMBRAL_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  for entry in "${FUZZ_TARGETS[@]}"; do
    local name=${entry%%:*} seconds=${entry##*:}
    # libFuzzer adds what it finds to the first folder: keep the seeds clean.
    # The database reader's seeds are the files of fuzz/corpus itself, every
    # other target's are in a folder of its own there.
    local corpus=build-fuzz/corpus/$name
    rm -rf "$corpus" && mkdir -p "$corpus"
    if [ "$name" = database_reader ]; then
      find fuzz/corpus -maxdepth 1 -type f -exec cp {} "$corpus/" \;
    else
      cp fuzz/corpus/"$name"/* "$corpus/"
    fi
    local log=build-fuzz/fuzz_$name.log
    # A crash, leak or timeout keeps its input as build-fuzz/<kind>-<hash>.
    if ! build-fuzz/fuzz/fuzz_"$name" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix=build-fuzz/ -print_final_stats=1 "$corpus" > "$log" 2>&1; then
      tail -n 60 "$log"
      echo "fuzzing $name found a fault: the input is in build-fuzz (crash-*, leak-*, timeout-*)"
      return 1
    fi
    echo "fuzz_$name: $(grep -E "stat::number_of_executed_units" "$log" | awk '{print $2}') inputs"
  done
}
run_fuzz
