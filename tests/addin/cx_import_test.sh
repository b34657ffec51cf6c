#!/usr/bin/env bash
# The cx_import command: every example goes end to end (summary, valid bodies, reopened part
# equal, the four outputs written); files that do not import print the message box the user
# would see and the reason, write nothing and exit 1; damaged part files say what is damaged;
# failed writes give the system's reason and leave no output of the run; an output that is
# the input, or a wrong command line, exits 2.
# Usage: cx_import_test.sh PATH_TO_CX_IMPORT EXAMPLES_FOLDER
set -u
tool=$(realpath "$1")
examples=$(realpath "$2")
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
# An OBJ file the reader refuses names file and line; every refusal ends naming the file.
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1 2 0\n' >"$work/zero.obj"
expect_refused "$work/zero.obj" "$work/zero.obj:5: vertex number 0 names no point"
tail -n 1 "$work/stderr" | grep -qF "cx_import: $work/zero.obj: the file was not imported" \
  || fail "a refused OBJ file does not end naming the file"
# The counts come before the import, whatever it makes of the mesh.
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 9 9 9\nvt 0 0\nvt 1 0\ng a\nf 1 2 3\nf 1 2\n' >"$work/tri.obj"
"$tool" "$work/tri.obj" -o "$work/tri/out" >"$work/stdout" 2>"$work/stderr"
grep -qF "OBJ: 3 points, 1 faces; lines not read: vt 2, g 1; dropped: 1 faces with fewer than three corners, 0 repeated corners, 1 unused points" \
  "$work/stdout" || fail "the OBJ counts are not printed"

# Hostile and damaged input, and outputs that cannot be written. Each case runs in a folder of
# its own: ARGS for cx_import (relative paths count from that folder), the exit status, a text
# that standard error must hold, and files that must not exist afterwards. Every file that was
# in the folder before is left byte for byte as it was.
# A part file of the grid to damage, and byte surgery on it (offsets from the compound file's
# header: the first FAT sector at 0x4C, the first directory sector at 0x30, 512-byte sectors).
"$tool" "$examples/grid4x4.cxm" -o "$work/part/grid" >/dev/null 2>&1 || fail "the grid does not import"
damage() { # FILE PYTHON-STATEMENTS on b (a bytearray of the file)
  python3 -c "import struct,sys
b=bytearray(open(sys.argv[1],'rb').read())
$2
open(sys.argv[1],'wb').write(b)" "$1"
}
setup_case() { # NAME: a fresh folder with the inputs the cases use
  local dir=$work/cases/$1
  mkdir -p "$dir"
  cp "$examples/grid4x4.cxm" "$dir/m.cxm"
  echo "note kept as the user wrote it" >>"$dir/m.cxm"
  cp "$work/part/grid.prt" "$dir/p.prt"
  echo "$dir"
}
# run_case NAME STATUS MESSAGE ABSENT ARGS...
run_case() {
  local name=$1 status=$2 message=$3 absent=$4
  shift 4
  local dir before got
  dir=$work/cases/$name
  before=$(cd "$dir" && find . -type f ! -name '*.out' ! -name '*.err' -exec md5sum {} + | sort)
  # file_limit (KiB) makes writes fail as on a full device, with the system's reason.
  (cd "$dir" && ulimit -f "${file_limit:-unlimited}" && trap '' XFSZ && timeout 60 "$tool" "$@" >"$dir/run.out" 2>"$dir/run.err")
  got=$?
  [ "$got" -eq "$status" ] || fail "$name: cx_import $* exited $got, expected $status"
  grep -qF -- "$message" "$dir/run.err" || fail "$name: standard error lacks: $message"
  [ "$(wc -c <"$dir/run.err")" -lt 20000 ] || fail "$name: standard error holds $(wc -c <"$dir/run.err") bytes"
  for file in $absent; do
    [ ! -e "$dir/$file" ] || fail "$name: $file was left behind"
  done
  after=$(cd "$dir" && find . -type f ! -name '*.out' ! -name '*.err' -exec md5sum {} + | grep -F -f <(echo "$before" | awk '{print $2}') | sort)
  [ "$after" = "$before" ] || fail "$name: a file that was there before changed"
}

dir=$(setup_case same); run_case same 2 "would overwrite the input ./m.cxm" "m.prt" ./m.cxm -o ./m
dir=$(setup_case hardlink); ln "$dir/m.cxm" "$dir/h.cxm"
run_case hardlink 2 "the output h.cxm would overwrite the input m.cxm" "h.prt" m.cxm -o h
dir=$(setup_case symlink); ln -s m.cxm "$dir/s.cxm"
run_case symlink 2 "would overwrite the input" "s.prt" m.cxm -o s
dir=$(setup_case reopen); run_case reopen 2 "the output p.prt would overwrite the input p.prt" "p.cxm" p.prt -o p
dir=$(setup_case bare); run_case bare 0 "" "" m.cxm -o gridbare
for ext in prt cxm step png; do [ -s "$dir/gridbare.$ext" ] || fail "bare: no gridbare.$ext"; done
dir=$(setup_case reopened); run_case reopened 0 "" "" p.prt -o again
grep -q "Working directory:" "$dir/run.out" && fail "reopened: an empty working directory is printed"
dir=$(setup_case stdout)
(cd "$dir" && "$tool" m.cxm -o out/g >/dev/full 2>"$dir/run.err"); got=$?
[ "$got" -eq 1 ] || fail "stdout: a full standard output exited $got"
grep -q "standard output cannot be written" "$dir/run.err" || fail "stdout: no message"
dir=$(setup_case notfolder); : >"$dir/file"
run_case notfolder 1 "cannot make the folder file: Not a directory" "" m.cxm -o file/g
dir=$(setup_case toolarge)
file_limit=4 run_case toolarge 1 'cannot save out/g.prt: Cannot write "out/g.prt": File too large' "out/g.prt out/g.cxm" m.cxm -o out/g
dir=$(setup_case rollback); mkdir -p "$dir/out/g.cxm"
run_case rollback 1 'Cannot write "out/g.cxm": it is a folder' "out/g.prt out/g.step out/g.png" m.cxm -o out/g
grep -q "removed out/g.prt" "$dir/run.err" || fail "rollback: the part file written first is not said to be removed"
dir=$(setup_case unread); echo "4000000zz 1 2 3" >>"$dir/m.cxm"
run_case unread 0 "" "" m.cxm -o out/g
grep -q "have changed since" "$dir/run.err" && fail "unread: the box says the surfaces changed"
grep -qx "4000000zz 1 2 3" "$dir/out/g.cxm" || fail "unread: the line of the unread type is lost"
dir=$(setup_case unsound); sed -i '0,/^l /s//l 3 1 64 0 0 0 0\nl /' "$dir/m.cxm"
run_case unsound 1 "did not cycle to itself" "out" m.cxm -o out/g
grep -qx "\[message box\] File load error: There was an error in Quarlo while loading that file." "$dir/run.err" \
  || fail "unsound: the box's first line is not the load error"
grep -q "m.cxm is not a sound model; the validity check found:" "$dir/run.err" || fail "unsound: no list of problems"
dir=$(setup_case words); echo "no model here" >"$dir/w.cxm"
run_case words 1 'w.cxm cannot be read: The text is no model: no face was read from it' "out" w.cxm -o out/g
dir=$(setup_case truncated); head -c 3000 "$work/part/grid.prt" >"$dir/t.prt"
run_case truncated 1 "t.prt: its compound-file structure is damaged" "out" t.prt -o out/g
dir=$(setup_case signature); cp "$work/part/grid.prt" "$dir/s.prt"; damage "$dir/s.prt" "b[0]^=0xFF"
run_case signature 1 "s.prt: it is not a compound file" "out" s.prt -o out/g
dir=$(setup_case fat); cp "$work/part/grid.prt" "$dir/f.prt"
damage "$dir/f.prt" "o=512*(struct.unpack_from('<I',b,0x4C)[0]+1)
for i in range(64): b[o+i]^=0xFF"
run_case fat 1 "f.prt: its compound-file structure is damaged" "out" f.prt -o out/g
dir=$(setup_case dirsize); cp "$work/part/grid.prt" "$dir/d.prt"
damage "$dir/d.prt" "o=512*(struct.unpack_from('<I',b,0x30)[0]+1)
e=next(o+128*k for k in range(4) if b[o+128*k+66]==2)
struct.pack_into('<I',b,e+120,0x7FFFFFFF)"
run_case dirsize 1 "d.prt: " "out" d.prt -o out/g
grep -q "the file was not imported" "$dir/run.err" || fail "dirsize: a damaged directory imports"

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

# An old model file takes the same road, converted: the outputs hold "#CX0200" text.
for model in "$examples/old/grid4x3-headerless.cxm"; do
  name=$(basename "$model" .cxm)
  "$tool" "$model" -o "$work/out/$name" >"$work/stdout" 2>"$work/stderr" || fail "cx_import $model exited non-zero"
  grep -q "BRepCheck: valid" "$work/stdout" || fail "cx_import $model: bodies not valid"
  for ext in prt cxm step png; do
    [ -s "$work/out/$name.$ext" ] || fail "cx_import $model wrote no $ext"
  done
  head -c 7 "$work/out/$name.cxm" | grep -q "#CX0200" || fail "cx_import $model: text is not #CX0200"
done

[ "$failures" -eq 0 ] && echo "cx_import command: all checks passed"
exit $((failures > 0))
