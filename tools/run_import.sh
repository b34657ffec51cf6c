#!/usr/bin/env bash
# Builds the add-in and the simulated host in a Release tree (build/release, or
# CX_RELEASE_BUILD_DIR), installing any missing Debian package first, and runs File > Open of
# a model end to end with the arguments given, e.g.:
#   bash tools/run_import.sh examples/torus8x4.cxm -o out/torus
# The first run configures and builds that tree (several minutes; it says so); later runs
# only bring cx_import up to date. `bash tools/run_import.sh --help` says more.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/tools/release_build.sh"
release_build cx_import
exec "$build/cx_import" "$@"
