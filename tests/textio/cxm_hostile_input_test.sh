#!/usr/bin/env bash
# The cxm command under hostile and damaged input, one row per case: floods of one fault end
# quickly with a bounded list of problems, each with its file and line; numbers that cannot
# be read are warnings naming file, line and text; an unreadable knot interval is named as
# such. Every failure leaves the existing output file as it was.
# Usage: cxm_hostile_input_test.sh PATH_TO_CXM EXAMPLES_FOLDER
set -u
cxm=$1
examples=$2
. "$(dirname "${BASH_SOURCE[0]}")/../fixtures/command_test_prologue.sh"
grid="$examples/grid4x4.cxm"
flood=20000

# after KEYWORD COUNT LINE: the grid with COUNT copies of LINE after its last KEYWORD line.
after() {
  awk -v k="$1" -v n="$2" -v l="$3" '{ text[NR] = $0; if ($1 == k) last = NR }
    END { for (i = 1; i <= NR; i++) { print text[i]; if (i == last) for (j = 0; j < n; j++) print l } }' "$grid"
}
# replace KEYWORD LINE: the grid with its first KEYWORD line replaced by LINE.
replace() {
  awk -v k="$1" -v l="$2" '$1 == k && !done { print l; done = 1; next } { print }' "$grid"
}
# lineof KEYWORD: the line number of the grid's first KEYWORD line; lastof: of its last.
lineof() {
  awk -v k="$1" '$1 == k { print NR; exit }' "$grid"
}
lastof() {
  awk -v k="$1" '$1 == k { last = NR } END { print last }' "$grid"
}

links=$(grep -c '^l ' "$grid")
grips=$(grep -c '^0g' "$grid")
firstbad=$(( $(lastof l) + 1 ))
firstgrip=$(( $(lastof 0g) + 1 ))

# Rows: name | exit status | most lines on standard error | texts standard error must hold (";"
# between them, FILE standing for the input's path) | a text it must not hold
rows=(
  "badlinks|1|24|FILE:$firstbad: L$links did not cycle to itself when following neighbor pointers;and $((flood - 20)) more of this kind: L# did not cycle to itself when following neighbor pointers|"
  "unusedgrips|1|24|FILE:$firstgrip: G$grips is not used by any vertex.;and $((flood - 20)) more of this kind: G# is not used by any vertex.|"
  "unreadgrips|1|46|FILE:$firstgrip: warning: cannot read \"abc\" as a number;FILE: warning: and $((flood - 20)) more numbers that cannot be read;and $((flood - 20)) more of this kind|"
  "z-1e400|0|1|FILE:$(lineof 0g): warning: cannot read \"-1e400\" as a number|"
  "z1e400|0|1|FILE:$(lineof 0g): warning: cannot read \"1e400\" as a number|"
  "znan|0|1|FILE:$(lineof 0g): warning: cannot read \"nan\" as a number|"
  "zinf|0|1|FILE:$(lineof 0g): warning: cannot read \"inf\" as a number|"
  "zabc|0|1|FILE:$(lineof 0g): warning: cannot read \"abc\" as a number|"
  "tolnan|0|1|FILE:$(lineof tol): warning: cannot read \"nan\" as a number|"
  "knot1e400|1|3|FILE:$(lineof e): warning: cannot read \"1e400\";FILE:$(lineof e): E0 has a knot interval that is not a finite number: nan|negative knot interval"
  "knotnan|1|3|FILE:$(lineof e): warning: cannot read \"nan\";FILE:$(lineof e): E0 has a knot interval that is not a finite number: nan|negative knot interval"
)

make_input() {
  local edge
  edge=$(awk '$1 == "e" { print $2; exit }' "$grid")
  case $1 in
    badlinks) after l "$flood" "l 3 1 64 0 0 0 0" ;;
    unusedgrips) after 0g "$flood" "0g 1 2 3 1" ;;
    unreadgrips) after 0g "$flood" "0g abc" ;;
    z*) replace 0g "0g 4 4 ${1#z} 7" ;;
    tolnan) replace tol "tol nan" ;;
    knot*) replace e "e $edge ${1#knot}" ;;
  esac
}

for row in "${rows[@]}"; do
  IFS='|' read -r name status most needs shunned <<<"$row"
  input="$work/$name.cxm"
  make_input "$name" >"$input"
  printf 'old\n' >"$work/out.cxm"
  timeout 60 "$cxm" "$input" -o "$work/out.cxm" >"$work/stdout" 2>"$work/stderr"
  got=$?
  [ "$got" -ne 124 ] || { fail "$name: cxm did not end within 60 s"; continue; }
  [ "$got" -eq "$status" ] || fail "$name: cxm exited $got, expected $status"
  count=$(wc -l <"$work/stderr")
  [ "$count" -le "$most" ] || fail "$name: $count lines on standard error, at most $most expected"
  IFS=';' read -r -a texts <<<"$needs"
  for text in "${texts[@]}"; do
    grep -qF -- "${text//FILE/$input}" "$work/stderr" || fail "$name: standard error lacks: ${text//FILE/$input}"
  done
  [ -z "$shunned" ] || ! grep -qF -- "$shunned" "$work/stderr" || fail "$name: standard error holds: $shunned"
  if [ "$status" -eq 0 ]; then
    grep -q '^#CX0200' "$work/out.cxm" || fail "$name: the model was not written"
  else
    [ "$(cat "$work/out.cxm")" = old ] || fail "$name: the output file was overwritten"
  fi
  ls -A "$work" | grep -q 'partial\|\.tmp$' && fail "$name: a partial file was left"
done

# The fallbacks stay what a stored file relies on: the grip keeps x and y, z and w their
# defaults (the warning said so).
make_input z-1e400 >"$work/z.cxm"
"$cxm" "$work/z.cxm" -o "$work/z-copy.cxm" >/dev/null 2>&1
grep -qx '0g 4 4 0 1' "$work/z-copy.cxm" || fail "the grip with an unreadable z was not written with its defaults"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "cxm hostile input: all checks passed"
