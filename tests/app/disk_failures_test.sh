#!/usr/bin/env bash
# The game's command line against a broken disk: every failure gives one clear line and its exit
# status, never a hang or a false success, and nothing saved is lost.
# Usage: disk_failures_test.sh BROVANA ASSETS WORKDIR
set -uo pipefail
BROVANA=$1
ASSETS=$2
WORK=$3
rm -rf "$WORK"
mkdir -p "$WORK"
fail() {
  echo "FAIL: $*" >&2
  echo "--- stdout:" >&2
  cat "$WORK/out" >&2
  echo "--- stderr:" >&2
  cat "$WORK/err" >&2
  exit 1
}
# run EXPECTED_STATUS ARGS...: runs brovana with a time limit, so a hang fails the test.
run() {
  local want=$1
  shift
  timeout 120 "$BROVANA" --assets "$ASSETS" "$@" >"$WORK/out" 2>"$WORK/err"
  local rc=$?
  [ "$rc" -eq 124 ] && fail "brovana $* hung"
  [ "$rc" -eq "$want" ] || fail "brovana $*: exit $rc, expected $want"
}
err_has() { grep -qF -- "$1" "$WORK/err" || fail "stderr lacks: $1"; }
out_is_levels_only() {
  if grep -vE '^(level [0-9]+: |autoplay: )' "$WORK/out" >/dev/null; then
    fail "stdout holds more than level lines"
  fi
}
first_level() { sed -n 's/^level \([0-9]*\): .*/\1/p' "$WORK/out" | head -1; }
autoplay() { run "$1" --data-dir "$2" play --headless --autoplay --levels "$3"; }

# A data directory that cannot be one: one line naming it and the fix, exit 2, before any level.
echo x >"$WORK/file"
autoplay 2 "$WORK/file" 1
err_has "cannot create the data directory '$WORK/file'"
err_has "--data-dir DIR"
[ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "more than one line"
[ -s "$WORK/out" ] && fail "a level was played"
autoplay 2 "$WORK/file/sub" 1
run 2 --data-dir "" play --headless --autoplay --levels 1
err_has "--data-dir: must not be empty"
timeout 60 "$BROVANA" --assets "" play --headless --frames 1 >"$WORK/out" 2>"$WORK/err"
[ $? -eq 2 ] || fail "--assets '' was accepted"
(unset HOME XDG_DATA_HOME; run 2 play --headless --autoplay --levels 1) || exit 1
err_has "neither XDG_DATA_HOME nor HOME is set"
# The default data directory is where every earlier version kept its saves.
(unset XDG_DATA_HOME; HOME="$WORK/home" run 0 play --headless --autoplay --levels 1) || exit 1
[ -e "$WORK/home/.local/share/brovana/saves_DataGameState" ] ||
  fail "no save under ~/.local/share/brovana"
(XDG_DATA_HOME="$WORK/xdg" HOME="$WORK/home2" run 0 play --headless --autoplay --levels 1) || exit 1
[ -e "$WORK/xdg/brovana/saves_DataGameState" ] || fail "no save under \$XDG_DATA_HOME/brovana"
[ -e "$WORK/home2/.local/share/brovana" ] && fail "XDG_DATA_HOME was not used"

# Numbers as a person would write them.
run 2 play --headless --autoplay --levels -1
err_has '--levels: expected a whole number 0 or more, got "-1"'
run 2 play --headless --frames abc
err_has '--frames: expected a whole number 0 or more, got "abc"'

# A save that cannot be written: the levels are played, the reason is on stderr, exit 3.
mkdir -p "$WORK/d1/saves_DataGameState"
autoplay 3 "$WORK/d1" 1
out_is_levels_only
err_has "Progress could not be saved: cannot write '$WORK/d1/saves_DataGameState': not a regular file"

# A damaged save and damaged preferences: set aside (kept), the game starts over from the first
# level, and autoplay says so on stderr rather than quietly playing from nothing.
mkdir -p "$WORK/dmg"
autoplay 0 "$WORK/dmg" 2
printf 'garbage{' >"$WORK/dmg/preferences.json"
head -c 20 /dev/urandom >"$WORK/dmg/saves_DataGameState"
autoplay 0 "$WORK/dmg" 1
out_is_levels_only
[ "$(first_level)" = 1 ] || fail "a damaged save did not start over from level 1"
err_has "progress save $WORK/dmg/saves_DataGameState is damaged; set aside as saves_DataGameState.damaged"
err_has "preferences file $WORK/dmg/preferences.json is damaged"
[ -e "$WORK/dmg/saves_DataGameState.damaged" ] || fail "the damaged save was not kept"

# A FIFO in place of the analytics log neither blocks nor spoils stdout.
mkdir -p "$WORK/d2"
mkfifo "$WORK/d2/analytics.jsonl"
autoplay 0 "$WORK/d2" 1
out_is_levels_only

# Stale temporary files of interrupted saves go at start-up; newer ones and others stay.
touch -d '1 hour ago' "$WORK/d2/.saves_DataGameState.tmp-99-0-0123abcd" "$WORK/d2/.keep.tmp-x"
autoplay 0 "$WORK/d2" 1
[ -e "$WORK/d2/.saves_DataGameState.tmp-99-0-0123abcd" ] && fail "stale temporary file kept"
[ -e "$WORK/d2/.keep.tmp-x" ] || fail "a file not of the store was swept"

# One process per data directory.
mkdir -p "$WORK/d3"
exec 9>"$WORK/d3/.lock"
flock -n 9 || fail "cannot take the lock for the test"
autoplay 2 "$WORK/d3" 1
exec 9>&-
err_has "the data directory '$WORK/d3' is in use by another process"
autoplay 0 "$WORK/d3" 1

# Killed at random moments: a level reported won is never lost, and the next start leaves no
# temporary file behind.
mkdir -p "$WORK/d4"
won=0
for round in 1 2 3 4 5 6; do
  "$BROVANA" --assets "$ASSETS" --data-dir "$WORK/d4" play --headless --autoplay --levels 4 \
    >"$WORK/out" 2>"$WORK/err" &
  pid=$!
  sleep "0.$((RANDOM % 9 + 1))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  last=$(sed -n 's/^level \([0-9]*\): won.*/\1/p' "$WORK/out" | tail -1)
  [ -n "$last" ] && won=$last
  autoplay 0 "$WORK/d4" 1
  next=$(first_level)
  [ "$next" -gt "$won" ] || fail "round $round: level $won was won, the next start plays $next"
  won=$next
  ls -a "$WORK/d4" | grep -q '\.tmp-' && fail "round $round: temporary files left: $(ls -a "$WORK/d4")"
done

# A read-only and a full file system (root can mount a small one; others cannot).
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIP: read-only and full file systems need root (mount in a private namespace)"
  exit 0
fi
mkdir -p "$WORK/mnt"
unshare -m bash -s "$BROVANA" "$ASSETS" "$WORK" <<'INNER' || exit 1
set -uo pipefail
BROVANA=$1 ASSETS=$2 WORK=$3
M="$WORK/mnt"
mount -t tmpfs -o size=256k tmpfs "$M" || { echo "SKIP: cannot mount a small file system here"; exit 0; }
b() { timeout 120 "$BROVANA" --assets "$ASSETS" --data-dir "$M/data" play --headless --autoplay --levels 1 >"$WORK/out" 2>"$WORK/err"; echo $?; }
[ "$(b)" -eq 0 ] || { echo "FAIL: first run on tmpfs"; cat "$WORK/err"; exit 1; }
dd if=/dev/zero of="$M/fill" bs=4k 2>/dev/null
[ "$(b)" -eq 3 ] || { echo "FAIL: full disk not exit 3"; cat "$WORK/err"; exit 1; }
grep -q "Progress could not be saved: .*No space left on device" "$WORK/err" || { echo "FAIL: no ENOSPC line"; cat "$WORK/err"; exit 1; }
rm "$M/fill"
[ "$(b)" -eq 0 ] || { echo "FAIL: run after freeing space"; exit 1; }
grep -q "^level 2: won" "$WORK/out" || { echo "FAIL: the saved level was lost"; cat "$WORK/out"; exit 1; }
mount -o remount,ro "$M"
[ "$(b)" -eq 2 ] || { echo "FAIL: read-only not exit 2"; cat "$WORK/err"; exit 1; }
grep -q "the data directory '$M/data' is not writable: Read-only file system" "$WORK/err" || { echo "FAIL: read-only line"; cat "$WORK/err"; exit 1; }
umount "$M"
INNER
echo "all disk failure checks passed"
