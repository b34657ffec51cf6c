#!/usr/bin/env bash
# The cxm command: examples convert to identical text; lines of extension types it does not
# read are written back, with few short warnings on standard error; bad input gives exit 1,
# exactly one line on standard error and no output file; an unsound model gives exit 1, a
# line saying so and the check's sentences, unless --no-check; a wrong command line gives
# exit 2; the output goes through links, keeps modes and hard links, and a full standard
# output is a failure.
# Usage: cxm_command_test.sh PATH_TO_CXM EXAMPLES_FOLDER
set -u
cxm=$1
examples=$2
. "$(dirname "${BASH_SOURCE[0]}")/../fixtures/command_test_prologue.sh"

# expect_failure STATUS INPUT... : runs cxm INPUT... -o $work/out.cxm
expect_failure() {
  local status=$1
  shift
  rm -f "$work/out.cxm"
  "$cxm" "$@" -o "$work/out.cxm" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" -eq "$status" ] || fail "cxm $* exited $got, expected $status"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "cxm $* wrote $(wc -l <"$work/stderr") lines to standard error"
  [ ! -e "$work/out.cxm" ] || fail "cxm $* wrote an output file"
  ls -A "$work" | grep -q 'partial\|\.tmp$' && fail "cxm $* left a partial file"
}

"$cxm" --help >"$work/help" 2>&1 || fail "--help exited non-zero"
grep -q -- "-o PATH" "$work/help" || fail "--help does not describe -o"

for model in "$examples"/*.cxm; do
  "$cxm" "$model" -o "$work/copy.cxm" >"$work/stdout" 2>"$work/stderr" || fail "cxm $model exited non-zero"
  cmp -s "$model" "$work/copy.cxm" || fail "cxm $model did not write the same text back"
  grep -q "faces" "$work/stdout" || fail "cxm $model printed no summary"
done

{ cat "$examples/grid4x4.cxm"; printf '77777zz a b\n77776grip 3\n77775uv 0 0.5 0.5\n0q 1\n'; } >"$work/foreign.cxm"
"$cxm" "$work/foreign.cxm" -o "$work/foreign-copy.cxm" >"$work/stdout" 2>"$work/stderr" || fail "cxm of unread lines exited non-zero"
cmp -s "$work/foreign.cxm" "$work/foreign-copy.cxm" || fail "cxm did not write unread lines back"
[ "$(grep -c '^Model text: skipped' "$work/stderr")" -eq 4 ] || fail "unread lines did not give one warning per type"
grep -q "unknown keyword 0q of extension type 0 (grips)" "$work/stderr" || fail "an unknown keyword of the grips was not named"
grep -q "skipped" "$work/stdout" && fail "warnings went to standard output"

# Symmetry lines are read, not skipped: written back with the symmetry's other lines.
{ cat "$examples/grid4x4.cxm"; printf '105sym 0\n105plane 0 0 0 1 1 0 0 0 0 1 0 0\n'; } >"$work/mirror.cxm"
"$cxm" "$work/mirror.cxm" -o "$work/mirror-copy.cxm" >/dev/null 2>"$work/stderr" || fail "cxm of symmetry lines exited non-zero"
grep -qx '105sym 0' "$work/mirror-copy.cxm" || fail "cxm dropped the 105sym line"
grep -qx '105plane 0 0 0 1 1 0 0 0 0 1 0 0' "$work/mirror-copy.cxm" || fail "cxm dropped the 105plane line"
[ "$(grep -c '^105a' "$work/mirror-copy.cxm")" -eq 6 ] || fail "cxm did not write the mirror's six pair lines"
[ -s "$work/stderr" ] && fail "symmetry lines gave warnings"
"$cxm" "$work/mirror-copy.cxm" -o "$work/mirror-again.cxm" >/dev/null 2>&1 || fail "cxm of its own symmetry text exited non-zero"
cmp -s "$work/mirror-copy.cxm" "$work/mirror-again.cxm" || fail "cxm did not write its symmetry text back unchanged"

# A million distinct unknown keywords: a bounded number of short warning lines.
{ cat "$examples/grid4x4.cxm"
  awk 'BEGIN { for (i = 0; i < 500000; i++) printf "0q%d 1\n%dx\n", i, 200000 + i
               s = "0"; for (i = 0; i < 3000; i++) s = s "q"; print s }'
} >"$work/many.cxm"
"$cxm" "$work/many.cxm" -o "$work/many-copy.cxm" >/dev/null 2>"$work/stderr" || fail "cxm of a million unknown keywords exited non-zero"
[ "$(wc -l <"$work/stderr")" -le 20 ] || fail "a million unknown keywords gave $(wc -l <"$work/stderr") warning lines"
[ "$(awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }' "$work/stderr")" -le 200 ] || fail "a warning line is too long"
cmp -s "$work/many.cxm" "$work/many-copy.cxm" || fail "cxm did not write a million unread lines back"

: >"$work/empty.cxm"
printf 'hello, world\n' >"$work/words.cxm"
printf '#CX02' >"$work/short.cxm"
expect_failure 1 "$work/missing.cxm"
expect_failure 1 "$work"
expect_failure 1 "$work/empty.cxm"
# Words are read as a headerless old model: the line not taken is reported, then the refusal.
rm -f "$work/out.cxm"
"$cxm" "$work/words.cxm" -o "$work/out.cxm" >"$work/stdout" 2>"$work/stderr"
[ $? -eq 1 ] || fail "cxm of words did not exit 1"
grep -qxF "$work/words.cxm:1: tag \"hello,\" not read" "$work/stderr" || fail "cxm of words did not report its line"
tail -n 1 "$work/stderr" | grep -q 'words.cxm.*no face was read' || fail "cxm of words did not say why"
[ ! -e "$work/out.cxm" ] || fail "cxm of words wrote an output file"
expect_failure 1 "$work/short.cxm"

# An old model with lines its reader does not take: each is told as FILE:LINE:, what the
# surface cannot carry as FILE:, and the converted model is written.
{
  printf 'vt 0 0\n'
  sed '0,/^f /s/^f \([0-9]*\) \([0-9]*\) \([0-9]*\) \([0-9]*\)$/f \1\/1 \2\/1 \3\/1 \4\/1/' "$examples/old/torus8x4-headerless.cxm"
  printf 'vn 0 0 1\ng side\n'
} >"$work/odd.cxm"
rm -f "$work/out.cxm"
"$cxm" "$work/odd.cxm" -o "$work/out.cxm" >"$work/stdout" 2>"$work/stderr" || fail "cxm of an old model with odd lines exited non-zero"
grep -qxF "$work/odd.cxm:66: tag \"vn\" not read" "$work/stderr" || fail "cxm did not report line 66 as FILE:LINE:"
grep -qxF "$work/odd.cxm:67: tag \"g\" not read" "$work/stderr" || fail "cxm did not report line 67 as FILE:LINE:"
grep -qxF "$work/odd.cxm: texture coordinates of 1 faces not carried" "$work/stderr" || fail "cxm did not say what is not carried"
grep -q "Old model text" "$work/stderr" && fail "cxm also wrote the reader's own report lines"
head -c 7 "$work/out.cxm" | grep -q "#CX0200" || fail "cxm of an old model wrote no #CX0200 text"

rm -f "$work/out.cxm"
"$cxm" "$examples/grid4x4.cxm" -o "$work/no/such/folder/out.cxm" >/dev/null 2>"$work/stderr"
[ $? -eq 1 ] || fail "an unwritable output path did not exit 1"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "an unwritable output path did not give one line"

# The output side: links, modes, hard links, devices and a full standard output.
model="$examples/grid4x4.cxm"
mkdir "$work/out"
printf 'old\n' >"$work/out/target.cxm"
ln -s target.cxm "$work/out/link.cxm"
"$cxm" "$model" -o "$work/out/link.cxm" >/dev/null 2>&1 || fail "-o onto a symbolic link exited non-zero"
[ -L "$work/out/link.cxm" ] || fail "-o replaced a symbolic link by a file"
[ "$(readlink "$work/out/link.cxm")" = target.cxm ] || fail "-o changed where the link points"
cmp -s "$model" "$work/out/target.cxm" || fail "-o onto a link did not write the link's target"

printf 'old\n' >"$work/out/private.cxm"
chmod 600 "$work/out/private.cxm"
"$cxm" "$model" -o "$work/out/private.cxm" >/dev/null 2>&1 || fail "-o onto a mode 600 file exited non-zero"
[ "$(stat -c %a "$work/out/private.cxm")" = 600 ] || fail "-o changed mode 600 to $(stat -c %a "$work/out/private.cxm")"
cmp -s "$model" "$work/out/private.cxm" || fail "-o onto a mode 600 file did not write it"

printf 'old\n' >"$work/out/first.cxm"
ln "$work/out/first.cxm" "$work/out/second.cxm"
"$cxm" "$model" -o "$work/out/second.cxm" >/dev/null 2>&1 || fail "-o onto a hard link exited non-zero"
[ "$(stat -c %i "$work/out/first.cxm")" = "$(stat -c %i "$work/out/second.cxm")" ] || fail "-o broke a hard link"
cmp -s "$model" "$work/out/first.cxm" || fail "-o onto a hard link did not write the other name"
[ "$(ls -A "$work/out" | wc -l)" -eq 5 ] || fail "-o left files behind: $(ls -A "$work/out")"

"$cxm" "$model" -o /dev/stdout >"$work/stdout" 2>/dev/null || fail "-o /dev/stdout exited non-zero"
grep -q '^#CX0200' "$work/stdout" || fail "-o /dev/stdout did not write the model to standard output"
grep -q '^  faces' "$work/stdout" || fail "-o /dev/stdout lost the summary written before the model"
grep -q '^wrote /dev/stdout' "$work/stdout" || fail "-o /dev/stdout lost the line written after the model"
"$cxm" "$model" -o /dev/stdout 2>/dev/null | cat >"$work/piped"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "-o /dev/stdout into a pipe exited non-zero"
grep -q '^#CX0200' "$work/piped" || fail "-o /dev/stdout into a pipe did not write the model"

if [ -w /dev/full ]; then
  "$cxm" "$model" >/dev/full 2>"$work/stderr"
  [ $? -ne 0 ] || fail "a summary written to a full standard output exited 0"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "a full standard output did not give one line on standard error"
  "$cxm" "$model" -o /dev/full >/dev/null 2>&1
  [ $? -eq 1 ] || fail "-o /dev/full did not exit 1"
fi

"$cxm" "$model" -o "" >/dev/null 2>"$work/stderr"
[ $? -eq 2 ] || fail "-o with an empty path did not exit 2"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "-o with an empty path did not give one line"

# The gate: a model that reads but is not sound is refused with the check's sentences, and
# nothing is written; --no-check lets it through.
grep -q -- "--no-check" "$work/help" || fail "--help does not describe --no-check"
sed 's/^degree 3$/degree 2/' "$examples/grid4x4.cxm" >"$work/degree2.cxm"
# The first link of the grid made its own neighbour.
awk '/^l / && !done { $4 = 0; done = 1 } { print }' "$examples/grid4x4.cxm" >"$work/selfopp.cxm"
for broken in degree2 selfopp; do
  rm -f "$work/out.cxm"
  "$cxm" "$work/$broken.cxm" -o "$work/out.cxm" >"$work/stdout" 2>"$work/stderr"
  [ $? -eq 1 ] || fail "the unsound model $broken did not exit 1"
  [ ! -e "$work/out.cxm" ] || fail "the unsound model $broken was written"
  head -n 1 "$work/stderr" | grep -q "is not a sound model" || fail "$broken: no line saying the model is not sound"
  [ "$(wc -l <"$work/stderr")" -ge 2 ] || fail "$broken: the check's sentences are missing"
done
"$cxm" "$work/degree2.cxm" 2>&1 | grep -qx "$work/degree2.cxm:3: Surface has degree of 2, which is not presently legal." ||
  fail "the degree sentence is missing, or not on the degree line"
"$cxm" "$work/selfopp.cxm" 2>&1 | grep -q "has itself as its neighbor" || fail "the neighbour sentence is missing"
rm -f "$work/out.cxm"
"$cxm" "$work/selfopp.cxm" --no-check -o "$work/out.cxm" >/dev/null 2>&1 || fail "--no-check did not let the model through"
[ -e "$work/out.cxm" ] || fail "--no-check wrote nothing"

"$cxm" >/dev/null 2>&1
[ $? -eq 2 ] || fail "no arguments did not exit 2"
"$cxm" "$examples/grid4x4.cxm" --bogus >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown option did not exit 2"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "cxm command: all checks passed"
