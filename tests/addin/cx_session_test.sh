#!/usr/bin/env bash
# The cx_session command: the example script runs its session on the grid, echoes every
# action as a line that replays, and its outputs show what the session did (undo gives back
# the picture before the subdivision pixel for pixel, redo the subdivided surface, Cancel the
# imported text, OK keeps the edit and rebuilds); a triad drag undone with Ctrl+Z gives back the
# frame before it; the echo is the script; a bad line
# is named and nothing is played; an action with nothing to act on fails.
# Usage: cx_session_test.sh PATH_TO_CX_SESSION EXAMPLES_FOLDER
set -u
tool=$(realpath "$1")
examples=$(realpath "$2")
. "$(dirname "${BASH_SOURCE[0]}")/../fixtures/command_test_prologue.sh"

"$tool" --help >"$work/help" 2>&1 || fail "--help exited non-zero"
grep -q -- "frame NAME" "$work/help" || fail "--help does not give the script's grammar"

out="$work/out/grid"
"$tool" "$examples/grid4x4.cxm" --script "$examples/grid4x4.session" --size 200x150 -o "$out" \
  >"$work/stdout" 2>"$work/stderr" || fail "the example session exited $?: $(tail -3 "$work/stderr")"
same() { cmp -s "$out-$1" "$out-$2" || fail "$1 and $2 differ"; }
same selected.png undone.png
same subdivided.cxm redone.cxm
same imported.cxm cancelled.cxm
same edited.cxm kept.cxm
cmp -s "$out-imported.cxm" "$out-subdivided.cxm" && fail "the subdivision changed nothing"
cmp -s "$out-selected.png" "$out-subdivided.png" && fail "the subdivided frame is the one before"
[ "$(grep -c '^f ' "$out-subdivided.cxm")" -eq 22 ] || fail "two faces did not become eight"
grep -qF "Page closed (cancel): Corvex Surface1 rebuilt 1 times, 1 bodies" "$work/stdout" \
  || fail "Cancel rebuilt the feature"
grep -qF "Page closed (ok): Corvex Surface1 rebuilt 2 times, 1 bodies" "$work/stdout" \
  || fail "OK did not rebuild the feature"

# The echo is the script's own lines (it is written in the echo's form): it replays as is.
sed -n 's/^\[session\] //p' "$work/stderr" >"$work/echo.session"
grep -v -e '^#' -e '^$' "$examples/grid4x4.session" | cmp -s - "$work/echo.session" \
  || fail "the echo is not the script: $(diff <(grep -v -e '^#' -e '^$' "$examples/grid4x4.session") "$work/echo.session")"

# A triad drag of a selected control point through two points, then Ctrl+Z: the frame after the
# undo is the frame before the drag pixel for pixel, and the text the imported one.
cat >"$work/triad.session" <<'EOF'
text imported
edit
mode grips
click @1,1,0.125
frame picked
triad 3 @1,1,0.375 @1,1,0.625
text dragged
frame dragged
key z ctrl
frame undone
text undone
EOF
tri="$work/tri/grid"
"$tool" "$examples/grid4x4.cxm" --script "$work/triad.session" --size 200x150 -o "$tri" \
  >"$work/stdout" 2>"$work/stderr" || fail "the triad session exited $?: $(tail -3 "$work/stderr")"
cmp -s "$tri-picked.png" "$tri-undone.png" || fail "the frame after undoing the drag is not the one before"
cmp -s "$tri-imported.cxm" "$tri-undone.cxm" || fail "undoing the drag did not give the imported text back"
cmp -s "$tri-imported.cxm" "$tri-dragged.cxm" && fail "the triad drag moved nothing"
cmp -s "$tri-picked.png" "$tri-dragged.png" && fail "the dragged frame is the one before"
grep -qF "[session] triad 3 @1,1,0.375 @1,1,0.625" "$work/stderr" || fail "the triad drag is not echoed as written"
grep -q -- "triad HANDLE" "$work/help" || fail "--help does not give the triad drag"

# A line the grammar does not take: its number, exit 2, nothing played or written.
printf 'edit\n# a comment\n\nclick 10\nclose ok\n' >"$work/bad.session"
"$tool" "$examples/grid4x4.cxm" --script "$work/bad.session" -o "$work/bad/out" >"$work/stdout" 2>"$work/stderr"
got=$?
[ "$got" -eq 2 ] || fail "a bad line exited $got, expected 2"
grep -qF "bad.session:4: click takes a point" "$work/stderr" || fail "the bad line is not named: $(cat "$work/stderr")"
grep -q "^\[session\]" "$work/stderr" && fail "a script with a bad line was played"
[ ! -e "$work/bad" ] || fail "a script with a bad line wrote something"

# Nothing to act on: no page is open.
printf 'undo\n' >"$work/nopage.session"
"$tool" "$examples/grid4x4.cxm" --script "$work/nopage.session" --size 64x48 -o "$work/np/out" >/dev/null 2>"$work/stderr"
got=$?
[ "$got" -eq 1 ] || fail "undo without a page exited $got, expected 1"
grep -qF "nopage.session:1: no page is open: undo" "$work/stderr" || fail "undo without a page is not named"

"$tool" "$examples/grid4x4.cxm" -o "$work/x" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a missing --script is not a wrong command line"

[ "$failures" -eq 0 ] && echo "cx_session command: all checks passed"
exit $((failures > 0))
