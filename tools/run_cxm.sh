#!/usr/bin/env bash
# Builds the cxm command in a Release tree (build/release, or CX_RELEASE_BUILD_DIR),
# installing any missing Debian package first, and runs it with the arguments given, e.g.:
#   bash tools/run_cxm.sh examples/torus8x4.cxm -o /tmp/torus.cxm
# The first run configures and builds what cxm needs (it says so); later runs only bring it
# up to date. `bash tools/run_cxm.sh --help` says more.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/tools/release_build.sh"
release_build cxm
exec "$build/cxm" "$@"
