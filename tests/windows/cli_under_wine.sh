#!/usr/bin/env bash
# The real quobran-cli.exe under Wine on a folder of test files, against the Linux build's
# quobran-cli on the same folder: the same counts and sizes, a stretch that changes nothing (Wine
# answers "not supported" to NTFS compression), links and a bad settings file met as on Linux,
# and a second quobran-cli.exe in the same Wine prefix ending with 3.
#
#   cli_under_wine.sh WINDOWS_CLI LINUX_CLI WINE_RUN
set -uo pipefail
windows_cli=$1 linux_cli=$2 wine_run=$3
if [ -z "$linux_cli" ] || [ ! -x "$linux_cli" ]; then
  echo "skipped: no Linux quobran-cli to compare with (configure with -DQUOBRAN_LINUX_CLI=PATH)"
  exit 77
fi

# Not below /tmp: Linux skips its temporary folder as a system folder, Windows only its own.
work=$(mktemp -d "$PWD/cli-under-wine-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# The Windows name of a Unix path: Wine's drive Z: is the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The Linux quobran-cli holds its marker as an abstract socket name: in a network namespace of its
# own (as root), a quobran-cli of another test or of the user cannot make it end with 3.
isolated=()
unshare -n true 2>/dev/null && isolated=(unshare -n)

# Runs a quobran-cli with QUOBRAN_HOME=HOME: standard output to OUT, standard error to OUT.err;
# returns its exit status.
run_linux() {  # run_linux HOME OUT ARGS...
  local home=$1 out=$2
  shift 2
  mkdir -p "$home"
  QUOBRAN_HOME="$home/" "${isolated[@]}" "$linux_cli" "$@" >"$out" 2>"$out.err"
}
# Windows ends the lines it prints with CR LF; they are compared without the CR.
run_windows() {  # run_windows HOME OUT ARGS... (paths in ARGS already in Windows form)
  local home=$1 out=$2 status
  shift 2
  mkdir -p "$home"
  QUOBRAN_HOME="$(windows_path "$home/")" "$wine_run" "$windows_cli" "$@" >"$out.crlf" 2>"$out.err.crlf"
  status=$?
  tr -d '\r' <"$out.crlf" >"$out"
  tr -d '\r' <"$out.err.crlf" >"$out.err"
  return $status
}

# A tree of files last used and written thirty days ago: text that compresses, noise that does
# not, empty and one-byte files, sizes on and off cluster boundaries, a deeper folder.
tree=$work/tree
make_tree() {
  local dir i
  for dir in a b c/deeper; do mkdir -p "$tree/$dir"; done
  for i in $(seq 1 40); do
    yes "line $i of some quite repetitive words" | head -c $((i * 3001)) >"$tree/a/text$i.txt"
    head -c $((i * 1024)) /dev/urandom >"$tree/b/noise$i.bin"
  done
  for i in $(seq 1 10); do
    yes "deeper $i" | head -c $((i * 65536)) >"$tree/c/deeper/log$i.log"
  done
  : >"$tree/c/empty"
  printf x >"$tree/c/one-byte"
  head -c 4096 /dev/urandom >"$tree/c/one-cluster.bin"
  find "$tree" -type f -exec touch -a -m -d '30 days ago' {} +
}
make_tree
# Every file's bytes, access and modification time; read without touching the access time.
fingerprint() {
  python3 - "$1" <<'EOF'
import hashlib, os, sys
top = sys.argv[1]
for folder, _, names in sorted(os.walk(top)):
    for name in sorted(names):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            continue
        info = os.lstat(path)
        descriptor = os.open(path, os.O_RDONLY | os.O_NOATIME)
        with os.fdopen(descriptor, "rb") as data:
            digest = hashlib.sha256(data.read()).hexdigest()
        print(os.path.relpath(path, top), info.st_atime_ns, info.st_mtime_ns, digest)
EOF
}
# Compares the tree with a fingerprint taken before; shows the first differences.
unchanged_since() {  # unchanged_since FINGERPRINT
  local now
  now=$(fingerprint "$tree")
  [ "$1" = "$now" ] && return 0
  diff <(echo "$1") <(echo "$now") | head -6
  return 1
}
before=$(fingerprint "$tree")

# Totals and the folder's own figures of a --json output, one "key value" a line; the path and the
# drives (named differently on each system) are left out.
figures() {  # figures JSON_FILE KEY...
  python3 - "$@" <<'EOF'
import json, sys
document = json.load(open(sys.argv[1]))
for key in sys.argv[2:]:
    print("totals." + key, document["totals"].get(key, "absent"))
for folder in document["folders"]:
    for key in sys.argv[2:]:
        if key in folder:
            print("folder." + key, folder[key])
print("unchanged_by_cause", json.dumps(document["unchanged_by_cause"], sort_keys=True))
EOF
}

# 1. analyze: the same counts, logical sizes and supposed saving; the size on disk rounds to the
# clusters each system reports for the drive (the same here). The real size on disk is not
# compared: Linux measures it in btrfs's extent tree, Windows asks GetCompressedFileSizeW, which
# Wine answers with the allocated blocks; on a btrfs build folder the two differ.
run_linux "$work/home-linux" "$work/linux-analyze.json" analyze --no-exclude-system --json "$tree"
linux_status=$?
run_windows "$work/home-wine" "$work/wine-analyze.json" analyze --no-exclude-system --json "$(windows_path "$tree")"
wine_status=$?
compared=(files compressed_files size size_on_disk supposed_saved)
check "analyze exits alike (Linux $linux_status, Wine $wine_status)" test "$linux_status" = "$wine_status"
check "analyze counts and sizes agree" diff <(figures "$work/linux-analyze.json" "${compared[@]}") \
  <(figures "$work/wine-analyze.json" "${compared[@]}")
check "analyze counted every file" grep -qx 'totals.files 93' <(figures "$work/wine-analyze.json" files)

# The text lines as well, but for the real size on disk and what hangs on it.
text_lines() { grep -vE '^(Real Files Size on Disc|Already Saved Space|Supposed Save Space)' "$1"; }
run_linux "$work/home-linux" "$work/linux-analyze.txt" analyze --no-exclude-system "$tree"
run_windows "$work/home-wine" "$work/wine-analyze.txt" analyze --no-exclude-system "$(windows_path "$tree")"
check "analyze text lines agree" diff <(text_lines "$work/linux-analyze.txt") <(text_lines "$work/wine-analyze.txt")
check "analyze changed no byte and no time (times: access, modification)" unchanged_since "$before"
before=$(fingerprint "$tree")

# 2. stretch: Wine compresses nothing; every file the stretch tries is refused, none is counted as
# compressed, and no byte and no time changes.
run_windows "$work/home-wine" "$work/wine-stretch.json" stretch --no-exclude-system --json "$(windows_path "$tree")"
wine_status=$?
echo "stretch under Wine exited with $wine_status:"
cat "$work/wine-stretch.json" "$work/wine-stretch.json.err"
check "stretch ends with 'nothing compressible' or 'some files unchanged'" test "$wine_status" = 5 -o "$wine_status" = 4
check "stretch compressed nothing" grep -qx 'totals.compressed_files 0' <(figures "$work/wine-stretch.json" compressed_files)
check "stretch saved nothing" python3 -c '
import json, sys
saved = json.load(open(sys.argv[1]))["totals"]["saved"]
sys.exit(0 if saved in (0, None) else 1)' "$work/wine-stretch.json"
check "every file the stretch tried was refused as not supported, and it tried some" python3 -c '
import json, sys
causes = json.load(open(sys.argv[1]))["unchanged_by_cause"]
sys.exit(0 if list(causes) == ["not_supported"] and causes["not_supported"] > 0 else 1)' "$work/wine-stretch.json"
check "stretch changed no byte and no time" unchanged_since "$before"

# 3. Links. A link to a folder outside the tree (three files) is walked on neither system. A link
# to a file (100000 bytes) Linux passes by; Wine shows a Unix link to a file as the file itself,
# with no reparse point, so Win32 cannot tell it: counted under Wine, at most that one file. (On
# real Windows a symbolic link is a reparse point and is passed by: not shown here.)
mkdir -p "$work/outside/folder"
for i in 1 2 3; do echo "outside $i" >"$work/outside/folder/f$i"; done
yes outside | head -c 100000 >"$work/outside/big.txt"
ln -s "$work/outside/folder" "$tree/a/folder-link"
run_linux "$work/home-linux" "$work/linux-links.json" analyze --no-exclude-system --json "$tree"
run_windows "$work/home-wine" "$work/wine-links.json" analyze --no-exclude-system --json "$(windows_path "$tree")"
check "a link to a folder is walked on neither system" \
  diff <(figures "$work/linux-analyze.json" files size) <(figures "$work/wine-links.json" files size)
check "a link to a folder is walked on neither system (Linux)" \
  diff <(figures "$work/linux-analyze.json" files size) <(figures "$work/linux-links.json" files size)
rm "$tree/a/folder-link"
ln -s "$work/outside/big.txt" "$tree/a/file-link"
run_linux "$work/home-linux" "$work/linux-links.json" analyze --no-exclude-system --json "$tree"
run_windows "$work/home-wine" "$work/wine-links.json" analyze --no-exclude-system --json "$(windows_path "$tree")"
echo "with a link to a file, Linux: $(figures "$work/linux-links.json" files size | head -2 | tr '\n' ' ')"
echo "with a link to a file, Wine:  $(figures "$work/wine-links.json" files size | head -2 | tr '\n' ' ')"
check "a link to a file is passed by on Linux" \
  diff <(figures "$work/linux-analyze.json" files size) <(figures "$work/linux-links.json" files size)
check "a link to a file adds at most that file under Wine" python3 -c '
import json, sys
plain, linked = (json.load(open(name))["totals"] for name in sys.argv[1:])
added = (linked["files"] - plain["files"], linked["size"] - plain["size"])
sys.exit(0 if added in ((0, 0), (1, 100000)) else 1)' "$work/wine-analyze.json" "$work/wine-links.json"
rm "$tree/a/file-link"

# A planted link in the program folder: a Quobran.ini that is a link to a file elsewhere is not
# read (its bad algorithm is never warned of), on both systems.
for system in linux wine; do
  mkdir -p "$work/home-$system-link"
  ln -s "$work/outside/Quobran.ini" "$work/home-$system-link/Quobran.ini"
done
printf '[Main]\r\nAlgorithm=gzip\r\n' >"$work/outside/Quobran.ini"
run_linux "$work/home-linux-link" "$work/linux-link.txt" analyze --no-exclude-system "$tree"
linux_status=$?
run_windows "$work/home-wine-link" "$work/wine-link.txt" analyze --no-exclude-system "$(windows_path "$tree")"
wine_status=$?
check "a linked Quobran.ini ends alike (Linux $linux_status, Wine $wine_status)" test "$linux_status" = "$wine_status"
check "a linked Quobran.ini is not read on Linux" bash -c "! grep -q gzip '$work/linux-link.txt.err'"
check "a linked Quobran.ini is not read under Wine" bash -c "! grep -q gzip '$work/wine-link.txt.err'"

# 4. A bad settings file: the same warnings (names aside) and the same exit on both systems.
bad_settings() {
  printf '[Main]\r\nAlgorithm=gzip\r\nLevel=banana\r\nSmartFile=2\r\n[Exclude]\r\nRule1=[\r\n' >"$1/Quobran.ini"
}
mkdir -p "$work/home-linux-bad" "$work/home-wine-bad"
bad_settings "$work/home-linux-bad"
bad_settings "$work/home-wine-bad"
run_linux "$work/home-linux-bad" "$work/linux-bad.txt" analyze --no-exclude-system "$tree"
linux_status=$?
run_windows "$work/home-wine-bad" "$work/wine-bad.txt" analyze --no-exclude-system "$(windows_path "$tree")"
wine_status=$?
# The warnings with the settings file's path cut to its name; the file system's name and the
# progress lines differ by system and by timing.
warnings() { grep -vE 'lies on|^(Scaning|Stretching) |^wine: ' "$1" | sed -E 's/quobran-cli: [^ ]*Quobran\.ini/quobran-cli: Quobran.ini/'; }
echo "bad settings, Linux ($linux_status):"; cat "$work/linux-bad.txt.err"
echo "bad settings, Wine ($wine_status):"; cat "$work/wine-bad.txt.err"
check "a bad settings file ends alike (Linux $linux_status, Wine $wine_status)" test "$linux_status" = "$wine_status"
check "a bad settings file warns alike" diff <(warnings "$work/linux-bad.txt.err") <(warnings "$work/wine-bad.txt.err")
check "a bad settings file leaves the counts alike" diff <(text_lines "$work/linux-bad.txt") <(text_lines "$work/wine-bad.txt")

# 5. One Quobran at a time in a Wine prefix: while a stretch over a large tree runs, a second
# quobran-cli.exe ends with 3 at once. The first has taken its marker once its log says Started.
big=$work/big
for i in $(seq 1 60); do
  mkdir -p "$big/d$i"
  for j in $(seq 1 100); do printf '%s\n' "$i $j" >"$big/d$i/f$j"; done
done
rm -f "$work/home-first/Quobran.log"
mkdir -p "$work/home-first"
run_windows "$work/home-first" "$work/first.txt" stretch --no-exclude-system "$(windows_path "$big")" &
first=$!
for _ in $(seq 1 600); do
  grep -q 'Started' "$work/home-first/Quobran.log" 2>/dev/null && break
  sleep 0.05
done
run_windows "$work/home-second" "$work/second.txt" analyze --no-exclude-system "$(windows_path "$tree")"
second_status=$?
first_still_running=0
kill -0 "$first" 2>/dev/null && first_still_running=1
wait "$first"
echo "second quobran-cli.exe: exit $second_status, $(cat "$work/second.txt.err")"
check "the first quobran-cli.exe was still running when the second started" test "$first_still_running" = 1
check "a second quobran-cli.exe in the same prefix ends with 3" test "$second_status" = 3

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"
