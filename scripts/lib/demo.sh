#!/usr/bin/env bash
# The demonstration: a btrfs image under /var/tmp (not /tmp, the temporary folder that "Exclude
# Windows System Folders" skips), loop-mounted, filled with a copy of real files, analysed,
# stretched, and the saving set beside compsize's figure. Everything it made is removed on the way
# out, also on an error or an interruption. Needs root.
# usage: demo.sh QUOBRAN_CLI
set -euo pipefail
cli=$1
copy_limit=$((32 * 1024 * 1024))

if [ "$(id -u)" -ne 0 ]; then
  echo "The demonstration mounts a btrfs image and needs root: sudo scripts/run --demo" >&2
  exit 1
fi

image=
loop=
mounted=
work=
cleanup() {
  # A watcher with folders of the image open (a running Velnor sees every btrfs drive) keeps it
  # busy for a moment: tried again for a few seconds, then detached lazily, which lets it go once
  # they are closed.
  if [ -n "$mounted" ]; then
    local try
    for try in 1 2 3 4 5 6 7 8 9 10; do
      umount "$mounted" 2>/dev/null && mounted= && break
      sleep 0.5
    done
    [ -z "$mounted" ] || umount -l "$mounted" 2>/dev/null
  fi
  # Only the loop device attached here, never another.
  if [ -n "$loop" ]; then
    losetup -d "$loop" 2>/dev/null
    # The kernel lets the device go once the last opener (udev probing it after the unmount, say)
    # has closed it; waited for, so the image is not removed under an attached device.
    for try in 1 2 3 4 5 6 7 8 9 10; do
      [ -z "$(losetup -j "$image" 2>/dev/null)" ] && break
      sleep 0.5
    done
  fi
  [ -n "$image" ] && rm -f "$image"
  [ -n "$work" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

work=$(mktemp -d /var/tmp/quobran-demo.XXXXXX)
image=$work.img
mkdir "$work/mnt" "$work/home"
truncate -s 256M "$image"
loop=$(losetup --find --show "$image")
mkfs.btrfs -q "$loop" >/dev/null
mount "$loop" "$work/mnt"
mounted=$work/mnt
data=$mounted/files
mkdir "$data"

# Half from /usr/include (headers: plain text), half from /usr/share/doc (text and already gzipped
# changelogs, which compression does not help); files above two 4 KiB clusters, so each may gain.
copy_some() {
  local from=$1 limit=$2
  # find ends on a broken pipe once awk has enough.
  { find "$from" -xdev -type f -size +8k -printf '%s %P\0' 2>/dev/null || true; } |
    awk -v RS='\0' -v ORS='\0' -v limit="$limit" \
      '{ size = $1; sub(/^[0-9]+ /, ""); if (total + size > limit) exit; total += size; print }' |
    tar -C "$from" --null -T - -cf - | tar -C "$data/$(basename "$from")" -xf -
}
mkdir "$data/include" "$data/doc"
copy_some /usr/include $((copy_limit / 2))
copy_some /usr/share/doc $((copy_limit / 2))
sync
files=$(find "$data" -type f | wc -l)
echo "A btrfs image of 256 MiB on $loop, mounted at $mounted, holds $files files ($(du -sm --apparent-size "$data" | cut -f1) MiB) copied from /usr/include and /usr/share/doc."

export QUOBRAN_HOME=$work/home
# The system-folder test matches the temporary folder's name anywhere in a path, so /var/tmp/ counts
# as one too: the demonstration takes its own folder in explicitly. The copies keep their sources'
# access times, often recent, so the smart selector would pass most by as used: the demonstration
# tries every file instead and compresses those that gain.
options=(--no-smart-file --try-file)
run_cli() { "$cli" "$1" "${options[@]}" "$data"; }
echo
echo "\$ quobran-cli analyze ${options[*]} $data"
run_cli analyze 2>/dev/null
echo
echo "\$ quobran-cli stretch ${options[*]} $data"
# 4: done, with files the file system would not change (its summary counts them by cause).
run_cli stretch 2>/dev/null || [ $? -eq 4 ]
sync
echo
echo "\$ quobran-cli analyze ${options[*]} $data   # after the stretch"
after=$(run_cli analyze 2>/dev/null)
echo "$after"
echo
echo "\$ compsize $data"
compsize "$data"

ours=$(sed -n 's/^Already Saved Space: \([0-9]*\) Mebibytes$/\1/p' <<<"$after")
read -r disk uncompressed < <(compsize -b "$data" | awk '$1 == "TOTAL" { print $3, $4 }')
theirs=$(((uncompressed - disk) / 1024 / 1024))
echo
echo "Saved: Quobran says $ours MiB, compsize counts $theirs MiB (of $((uncompressed / 1024 / 1024)) MiB now on $((disk / 1024 / 1024)) MiB)."
echo "Removing the image, its mount and its loop device."
