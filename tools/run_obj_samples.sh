#!/usr/bin/env bash
# File > Open of OBJ meshes end to end, file by file: every OBJ file of Debian's
# assimp-testmodels (read where the package puts them) and four generated meshes (a cube, a
# torus of quads, triangles round a pentagon, and a soup of two quads written with negative
# indices and texture coordinates, which the weld joins). Each must either import (exit 0,
# bodies that pass BRepCheck, every NURBS region a sheet) or be refused with a last line on
# standard error naming the file (exit 1), within 120 seconds; the box and cube files,
# testmixed.obj and the generated meshes must import. Prints one line per file and
# exits 1 when any file does neither. Slow (minutes): not part of the test run.
# Usage: tools/run_obj_samples.sh [CX_IMPORT]   (default: build/release/cx_import, which
# tools/run_import.sh builds)
set -u
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
tool=$(realpath "${1:-build/release/cx_import}")
[ -x "$tool" ] || { echo "run_obj_samples: no cx_import at $tool (run tools/run_import.sh --help once)" >&2; exit 2; }
models=/usr/share/assimp/models
[ -d "$models/OBJ" ] || { echo "run_obj_samples: install Debian's assimp-testmodels first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import math, sys
out = sys.argv[1]
def write(name, points, faces, extra=""):
    with open(f"{out}/{name}", "w") as f:
        f.write(extra)
        for p in points:
            f.write("v %.9g %.9g %.9g\n" % p)
        for face in faces:
            f.write("f " + " ".join(str(i) for i in face) + "\n")
write("gen_cube.obj", [(0,0,0),(1,0,0),(1,1,0),(0,1,0),(0,0,1),(1,0,1),(1,1,1),(0,1,1)],
      [(1,4,3,2),(5,6,7,8),(1,2,6,5),(2,3,7,6),(3,4,8,7),(4,1,5,8)])
n, m, R, r = 8, 4, 2.0, 0.5
pts = [((R + r*math.cos(2*math.pi*j/m))*math.cos(2*math.pi*i/n), (R + r*math.cos(2*math.pi*j/m))*math.sin(2*math.pi*i/n),
        r*math.sin(2*math.pi*j/m)) for i in range(n) for j in range(m)]
idx = lambda i, j: (i % n)*m + (j % m) + 1
write("gen_torus.obj", pts, [(idx(i,j), idx(i+1,j), idx(i+1,j+1), idx(i,j+1)) for i in range(n) for j in range(m)])
inner = [(math.cos(2*math.pi*k/5), math.sin(2*math.pi*k/5), 0) for k in range(5)]
outer = [(2*math.cos(2*math.pi*(k+0.5)/5), 2*math.sin(2*math.pi*(k+0.5)/5), 0) for k in range(5)]
write("gen_pentagon.obj", inner + outer, [(1,2,3,4,5)] + [(k+1, 6+k, (k+1)%5+1) for k in range(5)])
with open(f"{out}/gen_soup.obj", "w") as f:
    f.write("# two quads sharing an edge, each with points of its own\n")
    for quad in [[(0,0,0),(1,0,0),(1,1,0),(0,1,0)], [(1,0,0),(2,0,0),(2,1,0),(1,1,0)]]:
        for p in quad:
            f.write("v %g %g %g\nvt 0 0\n" % p)
        f.write("f -4/1 -3/2 -2/3 -1/4\n")
EOF

mustImport() {
  case $(basename "$1") in
    box.obj | box_mat_with_spaces.obj | box_without_lineending.obj | cube_*.obj | testmixed.obj | gen_*.obj) return 0 ;;
  esac
  return 1
}

status=0
for file in "$models"/OBJ/*.obj "$models"/invalid/*.obj "$work"/gen_*.obj; do
  name=${file#"$models"/}
  start=$(date +%s%N)
  timeout 120 "$tool" "$file" -o "$work/out/$(basename "$file" .obj)" >"$work/stdout" 2>"$work/stderr"
  got=$?
  tenths=$((($(date +%s%N) - start) / 100000000))
  seconds="$((tenths / 10)).$((tenths % 10))"
  summary=$(grep -m1 '^Regions:' "$work/stdout")
  if [ "$got" -eq 0 ] && grep -q 'BRepCheck: valid' "$work/stdout" \
     && echo "$summary" | awk -F'[:,] *' '{ exit !($2 == $4) }'; then
    echo "imported  ${seconds}s  $name: $summary"
  elif [ "$got" -eq 1 ] && grep '^cx_import: ' "$work/stderr" | tail -n 1 | grep -qF "$file" && ! mustImport "$name"; then
    echo "refused   ${seconds}s  $name: $(grep -m1 -E '^\[message box\]' "$work/stderr" | cut -c1-160)"
  else
    echo "FAILED    ${seconds}s  $name: exit $got; $(grep '^cx_import: ' "$work/stderr" | tail -n 1 | cut -c1-160)"
    status=1
  fi
done
exit $status
