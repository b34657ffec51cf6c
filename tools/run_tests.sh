#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# Installs any missing Debian package first. Exits non-zero on any failure.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CX_BUILD_DIR:-$here/build/ci}

"$here/tools/install_deps.sh"
# The order of the folders first: it takes a second and names the file and line at fault.
python3 "$here/tools/check_layers.py"

jobs=$(nproc)
# clang compiles this tree about twice as fast as g++ under the sanitizers; g++ builds it too.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
      -DCX_SANITIZE=ON -DCX_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g"
cmake --build "$build" -j "$jobs"
# The model text reader takes outside input: fuzz it for a bounded time on every run.
fuzz_log="$build/fuzz.log"
if ! CX_FUZZ_BUILD_DIR="$build" CX_FUZZ_CONFIGURED=1 CX_FUZZ_SECONDS=${CX_FUZZ_SECONDS:-45} \
     bash "$here/tools/run_fuzz.sh" >"$fuzz_log" 2>&1; then
  cat "$fuzz_log"
  exit 1
fi
tail -n 3 "$fuzz_log"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
