#!/usr/bin/env bash
# Runs the demonstration (scripts/lib/demo.sh) as root: its saving must be close to compsize's,
# and neither a finished nor an interrupted run may leave a mount, a loop device or an image.
# usage: demo_check.sh DEMO_SCRIPT QUOBRAN_CLI
set -uo pipefail
demo=$1
cli=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the demonstration needs root"
  exit 77
fi
output=$(mktemp)
trap 'rm -f "$output"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Everything a run made, found from the mount point it printed.
check_nothing_left() {
  local work
  work=$(sed -n 's|.*mounted at \(.*\)/mnt, holds.*|\1|p' "$output")
  if [ -z "$work" ]; then
    fail "no mount point printed"
    return
  fi
  [ ! -e "$work" ] || fail "$1: folder $work left behind"
  [ ! -e "$work.img" ] || fail "$1: image $work.img left behind"
  ! grep -qF " $work/mnt " /proc/self/mountinfo || fail "$1: $work/mnt still mounted"
  ! losetup -a | grep -qF "$work.img" || fail "$1: loop device still attached to $work.img"
}

# Markers are abstract socket names: a namespace of its own keeps other tests' quobran-cli apart.
if ! unshare --net "$demo" "$cli" >"$output" 2>&1; then
  fail "the demonstration failed"
  cat "$output"
fi
read -r ours theirs < <(sed -n 's/^Saved: Quobran says \([0-9]*\) MiB, compsize counts \([0-9]*\) MiB.*/\1 \2/p' "$output")
if [ -z "${ours:-}" ]; then
  fail "no saving line"
else
  [ "$theirs" -gt 0 ] || fail "compsize counts no saving"
  difference=$((ours > theirs ? ours - theirs : theirs - ours))
  # The figures are whole mebibytes, and Quobran rounds each file to clusters.
  [ "$difference" -le $((1 + theirs / 10)) ] || fail "Quobran says $ours MiB, compsize $theirs MiB"
  echo "Quobran says $ours MiB saved, compsize $theirs MiB"
fi
check_nothing_left "finished run"

# Interrupted once the copy is made. The first run's words are cleared first: found there, they
# would send the signal at once, to a child not yet the demonstration, which could lose it.
: >"$output"
unshare --net "$demo" "$cli" >"$output" 2>&1 &
pid=$!
for _ in $(seq 300); do
  grep -q "holds" "$output" && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
code=$?
[ "$code" -ne 0 ] || fail "an interrupted run ended with 0"
check_nothing_left "interrupted run"

[ "$failures" -eq 0 ]
