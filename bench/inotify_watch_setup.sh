#!/usr/bin/env bash
# The plain user's Velnor: time and kernel memory to set up one inotify watch per folder over a
# home folder of 100,000 files in 10,000 folders, against a plain walk of the same folders in the
# same run. Prints figures only.
#
#   bench/inotify_watch_setup.sh [TREE]   TREE defaults to /var/tmp/quobran-bench-home; made once
#   BENCH_BUILD_DIR=...                   build folder, default build-bench beside the sources
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${BENCH_BUILD_DIR:-$(dirname "$here")/build-bench}
tree=${1:-/var/tmp/quobran-bench-home}
[[ $(id -u) -eq 0 ]] || echo "not root: /proc/slabinfo is unreadable, only the Slab total is shown" >&2

if [[ ! -e $tree/.made ]]; then
  mkdir -p "$tree" || exit 2
  python3 - "$tree" <<'PY'
import os, sys
top = sys.argv[1]
# 100 folders of 100 folders (10,000 in all, with the 100 in between), 10 files in each leaf.
for a in range(100):
    for b in range(100):
        leaf = os.path.join(top, f"d{a:02}", f"e{b:02}")
        os.makedirs(leaf, exist_ok=True)
        for f in range(10):
            open(os.path.join(leaf, f"f{f}.txt"), "w").close()
PY
  touch "$tree/.made"
fi

if [[ ! -x $build/bench/bench_inotify_setup ]]; then
  cmake -S "$(dirname "$here")" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 2
  ninja -C "$build" bench_inotify_setup >/dev/null || exit 2
fi
# The mount holding the tree; the watch count must fit the user's limit.
mount=$(stat -c %m "$tree")
[[ $mount == */ ]] || mount=$mount/
echo "fs.inotify.max_user_watches = $(cat /proc/sys/fs/inotify/max_user_watches)"
sync
"$build/bench/bench_inotify_setup" "$mount" "$(realpath "$tree")/"
