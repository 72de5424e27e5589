#!/usr/bin/env bash
# The include check on small trees: one whose includes all run downwards (it passes and names
# no file), one with two planted upward includes (it fails and names each by file and line, and
# nothing else), and one with a library folder that the stack does not name.
set -u
checker=${1:?usage: check_layers_test.sh CHECKER}
data=$(cd "$(dirname "$0")/data" && pwd)
failed=0

fail() {
    echo "FAIL: $*"
    failed=1
}

out=$("$checker" "$data/layers_clean")
rc=$?
[[ $rc -eq 0 ]] || fail "clean tree: exit $rc, expected 0"
grep -q ': 7 files, 0 upward includes$' <<<"$out" || fail "clean tree: summary line wrong"
if grep -q 'lies above it' <<<"$out"; then
    fail "clean tree: an include was reported"
fi

out=$("$checker" "$data/layers_upward")
rc=$?
[[ $rc -eq 1 ]] || fail "planted tree: exit $rc, expected 1"
expected='openssh/packet.h:3: openssh includes settings/store.h, which lies above it
sources/settings/store.cpp:5: settings includes engine/screen.h, which lies above it'
reported=$(grep 'lies above it' <<<"$out")
[[ $reported == "$expected" ]] || fail "planted tree: reported
$reported
expected
$expected"
grep -q ': 4 files, 2 upward includes$' <<<"$out" || fail "planted tree: summary line wrong"

# A library folder that the stack does not name fails too, so a new library cannot slip by.
out=$("$checker" "$data/layers_unknown")
rc=$?
[[ $rc -eq 1 ]] || fail "unknown folder: exit $rc, expected 1"
grep -q '^sources/extra/tool.h: folder "extra" is not in the stack' <<<"$out" ||
    fail "unknown folder: not named"

out=$("$checker" "$data/no_such_tree" 2>&1)
rc=$?
[[ $rc -eq 2 ]] || fail "missing tree: exit $rc, expected 2"

[[ $failed -eq 0 ]] && echo "check_layers: clean tree passes, planted upward includes named"
exit $failed
