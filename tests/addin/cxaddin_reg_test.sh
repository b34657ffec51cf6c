#!/usr/bin/env bash
# The cxaddin_reg command: registration writes the host's add-in key and the classes into the
# registry file, unregistration takes them out again; bad modules, a corrupt registry file
# and wrong command lines fail with one line on standard error and leave the file alone.
# Usage: cxaddin_reg_test.sh PATH_TO_CXADDIN_REG PATH_TO_MODULE
set -u
reg=$1
module=$2
. "$(dirname "${BASH_SOURCE[0]}")/../fixtures/command_test_prologue.sh"

# expect_failure STATUS ARGS... : one line on standard error, the registry file unchanged.
expect_failure() {
  local status=$1
  shift
  local before
  before=$(cat "$CX_REGISTRY_FILE" 2>/dev/null)
  "$reg" "$@" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" -eq "$status" ] || fail "cxaddin_reg $* exited $got, expected $status"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "cxaddin_reg $* wrote $(wc -l <"$work/stderr") lines to standard error"
  [ "$(cat "$CX_REGISTRY_FILE" 2>/dev/null)" = "$before" ] || fail "cxaddin_reg $* changed the registry file"
}

export CX_REGISTRY_FILE=$work/registry.txt
"$reg" "$module" >/dev/null || fail "registration exited non-zero"
grep -q "Quarlo for SolidWorks" "$CX_REGISTRY_FILE" || fail "registration wrote no add-in key"
grep -q "cxSwAddin.cxSwAddin.1" "$CX_REGISTRY_FILE" || fail "registration wrote no versioned ProgID"
"$reg" --unregister "$module" >/dev/null || fail "unregistration exited non-zero"
grep -q "Quarlo for SolidWorks" "$CX_REGISTRY_FILE" && fail "unregistration left the add-in key"
grep -q "cxSwAddin\." "$CX_REGISTRY_FILE" && fail "unregistration left a class"
# The file registration made holds no key beyond the three roots once unregistered.
[ "$(grep -c '^key ' "$CX_REGISTRY_FILE")" -eq 3 ] || fail "unregistration left keys registration made:
$(cat "$CX_REGISTRY_FILE")"
# An empty key that was there before registration stays, also after registering twice.
export CX_REGISTRY_FILE=$work/existing.txt
printf 'CXREG 1\nkey "HKEY_CLASSES_ROOT"\nkey "HKEY_CLASSES_ROOT" "CLSID"\nkey "HKEY_CURRENT_USER"\nkey "HKEY_LOCAL_MACHINE"\n' \
  >"$CX_REGISTRY_FILE"
cp "$CX_REGISTRY_FILE" "$work/existing.before"
"$reg" "$module" >/dev/null && "$reg" "$module" >/dev/null && "$reg" --unregister "$module" >/dev/null \
  || fail "registering twice and unregistering failed"
cmp -s "$CX_REGISTRY_FILE" "$work/existing.before" || fail "unregistration did not give back the registry as it was:
$(cat "$CX_REGISTRY_FILE")"
export CX_REGISTRY_FILE=$work/registry.txt

cp /dev/null "$work/cxSwAddinU.dll"
mkdir -p "$work/folder/cxSwAddinU.dll"
echo "module" >"$work/other.dll"
expect_failure 1 "$work/missing/cxSwAddinU.dll"
expect_failure 1 "$work/folder/cxSwAddinU.dll"
expect_failure 1 "$work/other.dll"
expect_failure 2
expect_failure 2 --bogus "$module"
echo "not a registry" >"$CX_REGISTRY_FILE"
expect_failure 1 "$module"
CX_REGISTRY_FILE= expect_failure 2 "$module"

[ "$failures" -eq 0 ] && echo "cxaddin_reg: all checks passed"
exit $((failures > 0))
