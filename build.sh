#!/usr/bin/env bash
# ./build.sh run [game options]  - build the release preset and run the game
# ./build.sh test                - build the ci preset (ASan + UBSan) and the optimised preset, and run
#                                  every test headless in both
# ./build.sh bench               - build and run the benchmarks
# ./build.sh fuzz                - build the libFuzzer targets with clang
# ./build.sh fuzz NAME SECONDS [libFuzzer options]
#                                - build fuzz_NAME and run it for SECONDS on a scratch copy of
#                                  fuzz/corpus/NAME (the kept seeds are never touched)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=${JOBS:-$(nproc)}
# Lets separate checkouts of the tree share ccache hits.
export CCACHE_BASEDIR="$PWD"
# Debug info would otherwise put the checkout's folder into every hash.
export CCACHE_NOHASHDIR=1
mode=${1:-test}
[ $# -gt 0 ] && shift

case "$mode" in
  run)
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs"
    exec build/release/game/game "$@"
    ;;
  test)
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
    # The sanitizer build, then the optimised one the game ships as: both run, both must pass.
    status=0
    for preset in ci optimised; do
      cmake --preset "$preset" >/dev/null
      cmake --build --preset "$preset" -j "$jobs"
      ctest --preset "$preset" -j "$jobs" "$@" || status=1
    done
    exit "$status"
    ;;
  bench)
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j "$jobs"
    for b in build/bench/bench/bench_*; do [ -x "$b" ] && "$b" "$@"; done
    ;;
  fuzz)
    cmake --preset fuzz >/dev/null
    if [ $# -eq 0 ]; then
      cmake --build --preset fuzz -j "$jobs"
      exit 0
    fi
    name=$1
    seconds=${2:-}
    if [ ! -d "fuzz/corpus/$name" ] || ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
      echo "usage: $0 fuzz NAME SECONDS [libFuzzer options]; NAME is one of:" $(ls fuzz/corpus) >&2
      exit 2
    fi
    shift 2
    cmake --build --preset fuzz -j "$jobs" --target "fuzz_$name"
    # New inputs and findings go to the scratch folder, which is kept and named at the end.
    mkdir -p build/fuzz/runs
    scratch=$(mktemp -d "build/fuzz/runs/$name.XXXXXX")
    mkdir "$scratch/corpus"
    cp -R "fuzz/corpus/$name/." "$scratch/corpus/"
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
    status=0
    "build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$scratch/" "$@" "$scratch/corpus" || status=$?
    echo "fuzz_$name: corpus and findings in $scratch" >&2
    exit "$status"
    ;;
  *)
    echo "usage: $0 run|test|bench|fuzz [NAME SECONDS]" >&2
    exit 2
    ;;
esac
