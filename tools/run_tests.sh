#!/usr/bin/env bash
# Runs every check of the project, in this order: installs any missing Debian package; the
# layering check (tools/check_layers.py); configures and builds everything in build/ci with
# clang under AddressSanitizer and UndefinedBehaviorSanitizer; fuzzes the model text reader,
# the old model text readers, the part file and the OBJ reader for a bounded time each, as
# many at once as there are cores (tools/run_fuzz.sh, CX_FUZZ_SECONDS, 30 s per target); then
# runs every test (ctest). Exits non-zero on the first failure.
# Settings: CX_BUILD_DIR (build/ci), CX_FUZZ_SECONDS (30).
set -euo pipefail

if [ $# -gt 0 ]; then
  case $1 in
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "run_tests.sh: takes no arguments (--help says more)" >&2; exit 2 ;;
  esac
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CX_BUILD_DIR:-$here/build/ci}

"$here/tools/install_deps.sh"
# The order of the folders first: it takes a second and names the file and line at fault.
python3 "$here/tools/check_layers.py"

jobs=$(nproc)
# clang compiles this tree about twice as fast as g++ under the sanitizers; g++ builds it too.
# Line tables are all the sanitizers' reports need, and a fifth cheaper to build than full -g.
# The libraries, where the slow tests spend their time, at -O1: they take half again as long
# to build (the whole build a tenth more) and the tests run twice as fast; the test programs
# stay at -O0.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
      -DCX_SANITIZE=ON -DCX_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
      -DCX_LIBRARY_OPT=-O1
cmake --build "$build" -j "$jobs"
# The readers of outside input: fuzzed for a bounded time on every run.
fuzz_log="$build/fuzz.log"
if ! CX_FUZZ_BUILD_DIR="$build" CX_FUZZ_CONFIGURED=1 CX_FUZZ_SECONDS=${CX_FUZZ_SECONDS:-30} \
     bash "$here/tools/run_fuzz.sh" >"$fuzz_log" 2>&1; then
  cat "$fuzz_log"
  exit 1
fi
grep -E '^run_fuzz.sh: |^Done ' "$fuzz_log"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
