#!/usr/bin/env bash
# Times a stretch by quobran-cli with --defragment-any against the same stretch without it, over
# a tree of small unfragmented files on a loop-mounted btrfs, warm cache. Nothing is compressed
# (every file is under three clusters), so the difference is what the defragmenter costs for files
# it leaves alone. Prints figures only. Root only.
#
#   bench/defragment_any_vs_plain.sh      BENCH_FILES (default 100000), BENCH_RUNS (default 3)
#   QUOBRAN_CLI=path                      use that binary instead of building one
set -u
source "$(dirname "${BASH_SOURCE[0]}")/btrfs_volume.sh"
target_ratio=2

bench_require_root
bench_find_cli
trap bench_cleanup EXIT
trap 'exit 130' INT TERM
bench_make_volume defrag 2
tree=$bench_volume/tree
echo "generating $bench_files small files in $tree" >&2
python3 - "$tree" "$bench_files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(13)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "f%05d" % i), "wb") as f:
        f.write(b"x" * random.randint(1, 6000))
PY
sync
log=$bench_work/stretch.log
flags=(stretch --no-smart-file --no-exclude-system --no-try-file --no-use-velnor --log "$log")
run_plain() { "$cli" "${flags[@]}" "$tree"; }
run_defrag() { "$cli" "${flags[@]}" --defragment-any "$tree"; }

run_plain >/dev/null 2>&1
best_plain="" best_defrag=""
for ((i = 0; i < bench_runs; i++)); do
  t=$(bench_time run_plain) || { echo "plain stretch failed" >&2; exit 1; }
  best_plain=$(bench_min "$best_plain" "$t")
  t=$(bench_time run_defrag) || { echo "stretch with --defragment-any failed" >&2; exit 1; }
  best_defrag=$(bench_min "$best_defrag" "$t")
done
ratio=$(bench_ratio "$best_defrag" "$best_plain")
echo
echo "tree:    $tree ($bench_files files of 1 to 6,000 bytes), btrfs on a loop device"
echo "cli:     $cli ${flags[*]} [--defragment-any] TREE"
echo "best of $bench_runs runs, warm, wall time with process start; target: at most $target_ratio x plain"
printf '%10s %10s %8s %8s\n' plain_s defrag_s ratio target
printf '%10.3f %10.3f %8s %8s\n' "$best_plain" "$best_defrag" "$ratio" "$(bench_verdict "$ratio" "$target_ratio")"
exit 0
