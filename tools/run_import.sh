#!/usr/bin/env bash
# Builds the add-in and the simulated host (installing any missing Debian package first) and
# runs File > Open of a model end to end with the arguments given, e.g.:
#   bash tools/run_import.sh examples/torus8x4.cxm -o out/torus
# `bash tools/run_import.sh --help` says more.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CX_RELEASE_BUILD_DIR:-$here/build/release}

"$here/tools/install_deps.sh" >&2
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target cx_import >/dev/null
exec "$build/cx_import" "$@"
