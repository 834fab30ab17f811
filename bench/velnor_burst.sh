#!/usr/bin/env bash
# A burst of file operations (create, write, read, rename, delete) on a fresh loop-mounted btrfs
# while a drive monitor records it and a save holds its table: bench_velnor_burst prints changes
# per second, CPU time per change and queue overflows. Root only (mounts, fanotify).
#
#   bench/velnor_burst.sh [OPERATIONS [HOLD_MILLISECONDS]]    defaults 200000 and 2000
set -u
source "$(dirname "${BASH_SOURCE[0]}")/btrfs_volume.sh"

bench_require_root
bench_build_targets bench_velnor_burst
trap bench_cleanup EXIT
trap 'exit 130' INT TERM
bench_make_volume burst 2
"$bench_build/bench/bench_velnor_burst" "$bench_volume/" "${1:-200000}" "${2:-2000}"
