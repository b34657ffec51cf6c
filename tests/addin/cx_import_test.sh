#!/usr/bin/env bash
# The cx_import command: every example goes end to end (summary, valid bodies, reopened part
# equal, the four outputs written); files that do not import print the message box the user
# would see, write nothing and exit 1; a wrong command line exits 2.
# Usage: cx_import_test.sh PATH_TO_CX_IMPORT EXAMPLES_FOLDER
set -u
tool=$1
examples=$2
. "$(dirname "${BASH_SOURCE[0]}")/../fixtures/command_test_prologue.sh"

"$tool" --help >"$work/help" 2>&1 || fail "--help exited non-zero"
grep -q -- "-o PREFIX" "$work/help" || fail "--help does not describe -o"

# expect_refused INPUT MESSAGE: exit 1, the message box on standard error, no output.
expect_refused() {
  local input=$1 message=$2
  "$tool" "$input" -o "$work/bad/out" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" -eq 1 ] || fail "cx_import $input exited $got, expected 1"
  grep -qF "$message" "$work/stderr" || fail "cx_import $input did not show: $message"
  [ ! -e "$work/bad" ] || fail "cx_import $input wrote something"
}
mkdir -p "$work/folder.cxm"
: >"$work/empty.cxm"
echo "no model" >"$work/words.cxm"
expect_refused "$work/missing.cxm" "The file cannot be found"
expect_refused "$work/folder.cxm" "The file cannot be found"
expect_refused "$work/empty.cxm" "The file cannot be read, or it is empty."
expect_refused "$work/words.cxm" "File load error: There was an error in Quarlo while loading that file."

"$tool" "$examples/grid4x4.cxm" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a missing -o did not exit 2"
"$tool" "$examples/grid4x4.cxm" -o "$work/x" --units feet >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown unit did not exit 2"

# Every example end to end.
for model in "$examples"/*.cxm; do
  name=$(basename "$model" .cxm)
  "$tool" "$model" -o "$work/out/$name" >"$work/stdout" 2>"$work/stderr" || fail "cx_import $model exited non-zero"
  grep -q "BRepCheck: valid" "$work/stdout" || fail "cx_import $model: bodies not valid"
  grep -q "surfaces text-equal, bodies equal" "$work/stdout" || fail "cx_import $model: reopened part differs"
  for ext in prt cxm step png; do
    [ -s "$work/out/$name.$ext" ] || fail "cx_import $model wrote no $ext"
  done
  head -c 7 "$work/out/$name.cxm" | grep -q "#CX0200" || fail "cx_import $model: text is not #CX0200"
  grep -q "ISO-10303-21" "$work/out/$name.step" || fail "cx_import $model: no STEP file"
done

[ "$failures" -eq 0 ] && echo "cx_import command: all checks passed"
exit $((failures > 0))
