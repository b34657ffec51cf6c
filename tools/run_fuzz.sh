#!/usr/bin/env bash
# Fuzzes the four readers of outside input, each for a bounded time, as many at once as there
# are cores (each prints its output whole, in the order below, when all are done):
#   model_text  the model text reader (cx4::Geometry::readFromString), seeded from examples/,
#               tests/fuzz/seeds/ and tests/fuzz/regressions/;
#   old_text    the old model text readers (cx::Corvex::readText): the first byte picks
#               "#CX0101", "#CX0102" or headerless; seeded from tests/fuzz/old-seeds/ and
#               tests/fuzz/old-regressions/;
#   part_file   a part file through the part storage, the host's record, the add-in's feature
#               store and the conversion to NURBS, seeded from tests/fuzz/part-seeds/ and
#               tests/fuzz/part-regressions/;
#   obj         the OBJ reader, and the control mesh built, checked and welded from what it
#               read, seeded from tests/fuzz/obj-seeds/ and tests/fuzz/obj-regressions/.
# Configures a clang build with libFuzzer, builds only the fuzz targets and runs each on a
# fresh copy of its seeds. Exits non-zero when a fuzzer finds a crash, a sanitizer report, a
# hang (a unit past 10 s for a text, 60 s for a part file), a runaway allocation or an
# unstable round trip; the input is then left in the artifacts folder it names: add it to
# the target's regressions. tests/fuzz/slow/ holds sound models (cxm accepts them) whose
# conversion the part file fuzzer found slow (an eight-face star: seconds of honest work) or
# endless (a mutated torus, whose guarantee enforcement now ends in a refusal); the update's
# tests read them, and they stay out of the seeds, where they would slow every run.
# Settings: CX_FUZZ_BUILD_DIR (build/fuzz), CX_FUZZ_SECONDS (60, per target),
# CX_FUZZ_TARGETS ("model_text old_text part_file obj"), CX_FUZZ_MAX_LEN (16384 for the texts,
# 32768 for part files), CX_FUZZ_CONFIGURED (0), CX_FUZZ_JOBS (the core count: targets at once).
set -euo pipefail

if [ "${1:-}" = -h ] || [ "${1:-}" = --help ]; then
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
  exit 0
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CX_FUZZ_BUILD_DIR:-$here/build/fuzz}
seconds=${CX_FUZZ_SECONDS:-60}
targets=${CX_FUZZ_TARGETS:-model_text old_text part_file obj}

# CX_FUZZ_CONFIGURED=1: the build folder is already configured with -DCX_FUZZ=ON (the test
# runner's own build); only the targets are built there.
if [ "${CX_FUZZ_CONFIGURED:-0}" != 1 ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCX_FUZZ=ON -DCX_BUILD_TESTS=OFF -DCX_SANITIZE=OFF
fi
# Every target named is known before anything is built.
for target in $targets; do
  case $target in
    model_text|old_text|part_file|obj) ;;
    *) echo "run_fuzz.sh: no fuzz target $target" >&2; exit 2 ;;
  esac
done

targets_built=
for target in $targets; do
  targets_built="$targets_built cx_fuzz_$target"
done
# shellcheck disable=SC2086 # one target name per word
cmake --build "$build" --target $targets_built

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
corpus=$(mktemp -d)
# A run cut short takes its fuzzers with it.
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$corpus"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Fuzzes one target for $seconds; its output goes to $corpus/$target.log and its exit status
# to $corpus/$target.status.
fuzz_one()
{
  local target=$1 seeds max_len timeout status=0
  case $target in
    model_text) seeds="examples tests/fuzz/seeds tests/fuzz/regressions"; max_len=${CX_FUZZ_MAX_LEN:-16384}
                timeout=10 ;;
    old_text) seeds="tests/fuzz/old-seeds tests/fuzz/old-regressions"; max_len=${CX_FUZZ_MAX_LEN:-16384}
              timeout=10 ;;
    # A part file runs the whole conversion: a mutated star takes 15 s in a -O0 sanitized
    # build (the test run's), and only a unit past a minute counts as a hang.
    part_file) seeds="tests/fuzz/part-seeds tests/fuzz/part-regressions"; max_len=${CX_FUZZ_MAX_LEN:-32768}
               timeout=60 ;;
    obj) seeds="tests/fuzz/obj-seeds tests/fuzz/obj-regressions"; max_len=${CX_FUZZ_MAX_LEN:-16384}
         timeout=10 ;;
  esac
  mkdir -p "$corpus/$target"
  for folder in $seeds; do
    find "$here/$folder" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$corpus/$target/" \;
  done
  {
    echo "run_fuzz.sh: cx_fuzz_$target for $seconds s"
    "$build/tests/fuzz/cx_fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "$corpus/$target" || status=$?
  } >"$corpus/$target.log" 2>&1
  echo "$status" >"$corpus/$target.status"
}

# The fuzzers at once, at most one per core: each keeps its whole time, and the phase takes
# the time of the longest wave rather than the sum.
fuzz_jobs=${CX_FUZZ_JOBS:-$(nproc)}
running=0
for target in $targets; do
  if [ "$running" -ge "$fuzz_jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

# Reported in the targets' order: the first fault's exit status is the run's.
status=0
for target in $targets; do
  cat "$corpus/$target.log" 2>/dev/null || true
  target_status=$(cat "$corpus/$target.status" 2>/dev/null || echo 1)
  if [ "$target_status" -ne 0 ]; then
    echo "run_fuzz.sh: cx_fuzz_$target found a fault (exit $target_status); the input is in $artifacts/" >&2
    [ "$status" -ne 0 ] || status=$target_status
  fi
done
exit "$status"
