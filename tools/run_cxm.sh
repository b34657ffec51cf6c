#!/usr/bin/env bash
# Builds the cxm command (installing any missing Debian package first) and runs it with the
# arguments given, e.g.: bash tools/run_cxm.sh examples/torus8x4.cxm -o /tmp/torus.cxm
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CX_RELEASE_BUILD_DIR:-$here/build/release}

"$here/tools/install_deps.sh" >&2
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target cxm >/dev/null
exec "$build/cxm" "$@"
