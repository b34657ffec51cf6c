# Sourced by run_import.sh and run_cxm.sh: release_build TARGET brings TARGET up to date in
# the Release tree $build (build/release, or CX_RELEASE_BUILD_DIR), with $here the
# repository. The tree is configured only when it has never been (later changes to the
# CMake files reconfigure it through the build itself); a first build says that it starts
# and how long it may take, on standard error, and the build's own output goes there too
# when it fails.
build=${CX_RELEASE_BUILD_DIR:-$here/build/release}

release_build() {
  local target=$1 log
  "$here/tools/install_deps.sh" >&2
  log=$(mktemp)
  if [ ! -f "$build/build.ninja" ]; then
    echo "First run: configuring and building $target in $build (about 5 minutes on 8 cores;" \
         "later runs only rebuild what changed)..." >&2
    if ! cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCX_BUILD_TESTS=OFF >"$log" 2>&1; then
      cat "$log" >&2; rm -f "$log"; return 1
    fi
  fi
  if ! cmake --build "$build" --target "$target" >"$log" 2>&1; then
    cat "$log" >&2; rm -f "$log"; return 1
  fi
  rm -f "$log"
}
