#!/usr/bin/env bash
# ./build.sh run [game options]  - build the release preset and run the game
# ./build.sh test                - build the ci preset (ASan + UBSan) and run every test, headless
# ./build.sh bench               - build and run the benchmarks
# ./build.sh fuzz                - build the libFuzzer targets with clang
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
    cmake --preset ci >/dev/null
    cmake --build --preset ci -j "$jobs"
    ctest --preset ci -j "$jobs" "$@"
    ;;
  bench)
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j "$jobs"
    for b in build/bench/bench/bench_*; do [ -x "$b" ] && "$b" "$@"; done
    ;;
  fuzz)
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs"
    ;;
  *)
    echo "usage: $0 run|test|bench|fuzz" >&2
    exit 2
    ;;
esac
