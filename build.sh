#!/usr/bin/env bash
# ./build.sh run [game options]  - build the release preset and run the game
# ./build.sh test                - build the ci preset (ASan + UBSan) and the optimised preset, and run
#                                  every test headless in both
# ./build.sh bench [options]     - build the bench preset, run every benchmark and print one table of the
#                                  side-by-side comparisons (BENCH_RUNS interleaved runs a case, default 9)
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
    runs=${BENCH_RUNS:-9}
    if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
      echo "BENCH_RUNS must be a whole number above 0, not '$runs'" >&2
      exit 2
    fi
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j "$jobs"
    report=build/bench/report
    mkdir -p "$report"
    table="$report/table.tsv"
    output="$report/output.txt"
    : >"$table"
    : >"$output"
    cores=$(nproc)
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    status=0
    for src in bench/*.cpp; do
      name=$(basename "$src" .cpp)
      program="build/bench/bench/bench_$name"
      [ -x "$program" ] || continue
      echo "bench_$name" >&2
      # The side-by-side programs add their medians to the table; the others only report.
      if grep -q 'benchcompare::run' "$src"; then
        "$program" --benchmark_repetitions="$runs" --table="$table" "$@" >>"$output" 2>&1 || status=1
      else
        "$program" "$@" >>"$output" 2>&1 || status=1
      fi
    done
    echo
    echo "Project against peer, $runs interleaved runs a case, medians; $cores cores, load average $load at start"
    echo "(ratio = project / peer, below 1 the project is faster; range = lowest and highest ratio of a run)"
    awk -F'\t' '
      function span(s) {
        if (s >= 1e-3) return sprintf("%9.3f ms", s * 1e3)
        if (s >= 1e-6) return sprintf("%9.3f us", s * 1e6)
        return sprintf("%9.3f ns", s * 1e9)
      }
      BEGIN { printf "%-20s %-30s %12s %12s %7s %-15s %s\n", "program", "case", "project", "peer", "ratio", "range", "peer" }
      {
        program = $1; sub(/^bench_/, "", program)
        if ($3 == "FAILED") { printf "%-20s %-30s FAILED: a run gave a wrong result (peer %s)\n", program, $2, $5; next }
        printf "%-20s %-30s %12s %12s %7.2f %-15s %s\n", program, $2, span($3), span($4), $6,
               sprintf("[%.2f .. %.2f]", $7, $8), $5
      }' "$table"
    echo "Every program's own output: $output"
    exit "$status"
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
