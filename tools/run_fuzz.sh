#!/usr/bin/env bash
# Fuzzes the model text reader (cx4::Geometry::readFromString) for a bounded time: configures
# a clang build with libFuzzer, builds only the fuzz target and runs it on a fresh copy of the
# seeds (examples/, tests/fuzz/seeds/, tests/fuzz/regressions/). Exits non-zero when the
# fuzzer finds a crash, a sanitizer report, a runaway allocation or an unstable round trip;
# the input is then left in the artifacts folder it names: add it to tests/fuzz/regressions/.
# Settings: CX_FUZZ_BUILD_DIR (build/fuzz), CX_FUZZ_SECONDS (60), CX_FUZZ_MAX_LEN (16384),
# CX_FUZZ_CONFIGURED (0).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CX_FUZZ_BUILD_DIR:-$here/build/fuzz}
seconds=${CX_FUZZ_SECONDS:-60}
max_len=${CX_FUZZ_MAX_LEN:-16384}

# CX_FUZZ_CONFIGURED=1: the build folder is already configured with -DCX_FUZZ=ON (the test
# runner's own build); only the target is built there.
if [ "${CX_FUZZ_CONFIGURED:-0}" != 1 ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCX_FUZZ=ON -DCX_BUILD_TESTS=OFF -DCX_SANITIZE=OFF
fi
cmake --build "$build" --target cx_fuzz_model_text

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for folder in "$here/examples" "$here/tests/fuzz/seeds" "$here/tests/fuzz/regressions"; do
  find "$folder" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$corpus/" \;
done
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$build/tests/fuzz/cx_fuzz_model_text" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run_fuzz.sh: the fuzzer found a fault (exit $status); the input is in $artifacts/" >&2
fi
exit "$status"
