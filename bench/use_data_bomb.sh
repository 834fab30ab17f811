#!/usr/bin/env bash
# Peak memory of `quobran-cli analyze --use-velnor` when Morvast.velnr is a zlib bomb: a small file
# that inflates past the use data bound (256 MiB), once of zeros and once of one plausible record
# repeated. The baseline is the same run with no use data file; the figures are maximum resident
# set sizes from /usr/bin/time -v (Debian package `time`). Prints figures only, never fails on them.
#
#   bench/use_data_bomb.sh           target: under 300 MiB for each bomb
#   QUOBRAN_CLI=path                 use that binary instead of building one
set -u
source "$(dirname "${BASH_SOURCE[0]}")/btrfs_volume.sh"
target_kib=$((300 * 1024))

[[ -x /usr/bin/time ]] || bench_die "/usr/bin/time missing (Debian package time)"
command -v python3 >/dev/null || bench_die "python3 missing"
bench_find_cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/none" "$work/zeros" "$work/records"
echo "a file to look at" >"$work/tree/a.txt"

# make_bomb KIND FILE: a level 9 zlib stream of the header and 300 MiB of zeros or records.
make_bomb() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
kind, out = sys.argv[1], sys.argv[2]
if kind == "zeros":
    unit = bytes(65536)
else:
    path = b"/home/user/documents/report-2024.odt"
    unit = (struct.pack("<Hi", len(path), 12345) + path + struct.pack("<qqq", 1700000000, 3600, 7)) * 1000
deflater = zlib.compressobj(9, zlib.DEFLATED, 15, 8)
with open(out, "wb") as f:
    f.write(deflater.compress(struct.pack("<i", 5) + b"1.3.4"))
    for _ in range((300 << 20) // len(unit) + 1):
        f.write(deflater.compress(unit))
    f.write(deflater.flush())
PY
}
make_bomb zeros "$work/zeros/Morvast.velnr" || bench_die "making the bomb failed"
make_bomb records "$work/records/Morvast.velnr" || bench_die "making the bomb failed"

# peak_kib HOME: the maximum resident set size of one analysis with that program folder.
peak_kib() {
  QUOBRAN_HOME=$1 /usr/bin/time -v "$cli" analyze --use-velnor --log "$work/log" "$work/tree" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}

base=$(peak_kib "$work/none")
printf '%-10s %12s %14s %10s %s\n' case file_bytes peak_rss_kib vs_none target
printf '%-10s %12s %14s %10s\n' none 0 "$base" 1.00
for kind in zeros records; do
  peak=$(peak_kib "$work/$kind")
  size=$(stat -c %s "$work/$kind/Morvast.velnr")
  verdict=$( ((peak < target_kib)) && echo met || echo missed)
  printf '%-10s %12s %14s %10s %s\n' "$kind" "$size" "$peak" "$(bench_ratio "$peak" "$base")" "$verdict (< $target_kib KiB)"
done
