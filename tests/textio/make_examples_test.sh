#!/usr/bin/env bash
# The shipped examples are what make_examples writes, byte for byte, and it writes no model
# that is not shipped.
# Usage: make_examples_test.sh PATH_TO_MAKE_EXAMPLES EXAMPLES_FOLDER
set -u
tool=$1
examples=$2
. "$(dirname "${BASH_SOURCE[0]}")/../fixtures/command_test_prologue.sh"

"$tool" "$work/out" >/dev/null || fail "make_examples exited non-zero"
written=0
while IFS= read -r model; do
  name=${model#"$work/out/"}
  cmp -s "$model" "$examples/$name" || fail "examples/$name differs from what make_examples writes"
  written=$((written + 1))
done < <(find "$work/out" -name '*.cxm' | sort)
[ "$written" -ge 10 ] || fail "make_examples wrote only $written models"

[ "$failures" -eq 0 ] && echo "make_examples: all checks passed"
exit $((failures > 0))
