#!/usr/bin/env bash
# Builds the add-in and the simulated host in the Release tree (build/release, or
# CX_RELEASE_BUILD_DIR), installing any missing Debian package first, and runs an edit session
# from a script with the arguments given, e.g.:
#   bash tools/run_session.sh examples/grid4x4.cxm --script examples/grid4x4-subdivide.session -o out/grid
# The first run configures and builds that tree (several minutes; it says so); later runs
# only bring cx_session up to date. `bash tools/run_session.sh --help` gives the script's grammar.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/tools/release_build.sh"
release_build cx_session
exec "$build/cx_session" "$@"
