#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the tree: the programs, valid desktop
# entries, the icon, manual pages that render without warnings, the completion, the units, LICENSE.
# usage: check_install_tree.sh BUILD_DIR WITH_WINDOWS(ON|OFF)
set -euo pipefail
build=$1
windows=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$root" cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
tree=$root$prefix

programs=(quobran-cli)
pages=(quobran-cli)
if [ "$windows" = ON ]; then
  programs+=(quobran velnor)
  pages+=(quobran velnor)
fi
for program in "${programs[@]}"; do
  [ -x "$tree/bin/$program" ] || fail "program $program missing"
  "$tree/bin/$program" --version | grep -qx "$program [0-9.]*" || fail "$program --version"
done
for page in "${pages[@]}"; do
  file=$tree/share/man/man1/$page.1
  if [ ! -f "$file" ]; then
    fail "manual page $page(1) missing"
    continue
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null || echo "man failed")
  [ -z "$warnings" ] || fail "manual page $page(1): $warnings"
  MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NAME" || fail "manual page $page(1) renders no NAME"
done
[ -f "$tree/share/bash-completion/completions/quobran-cli" ] || fail "completion missing"
bash -n "$tree/share/bash-completion/completions/quobran-cli" || fail "completion is no valid bash"
[ -f "$tree/share/doc/quobran/LICENSE" ] && grep -q "GNU GENERAL PUBLIC LICENSE" "$tree/share/doc/quobran/LICENSE" ||
  fail "LICENSE missing"
[ -f "$tree/share/doc/quobran/NEWS" ] || fail "NEWS missing"

# The scheduled stretch: a user's service and timer, installed but enabled by no wants link.
user_units=$tree/lib/systemd/user
for unit in quobran-stretch.service quobran-stretch.timer; do
  [ -f "$user_units/$unit" ] || fail "user unit $unit missing"
done
service=$user_units/quobran-stretch.service
grep -qx "ExecStart=$prefix/bin/quobran-cli --scheduled" "$service" || fail "quobran-stretch.service does not start the installed quobran-cli"
for setting in Nice=19 IOSchedulingClass=idle CPUSchedulingPolicy=idle; do
  grep -qx "$setting" "$service" || fail "quobran-stretch.service lacks $setting"
done
enabled=$(find "$root" -path '*.wants/*' -name 'quobran-stretch.*')
[ -z "$enabled" ] || fail "quobran-stretch enabled by the install: $enabled"
if command -v systemd-analyze >/dev/null; then
  # Verified as installed, but starting the tree's quobran-cli, which is not at the prefix yet.
  units=$(mktemp -d)
  sed "s|^ExecStart=$prefix/bin/|ExecStart=$tree/bin/|" "$service" >"$units/quobran-stretch.service"
  cp "$user_units/quobran-stretch.timer" "$units/"
  # It warns of unknown keys and bad values but still succeeds: any word from it is a fault.
  report=$(cd "$units" && systemd-analyze verify --man=no quobran-stretch.service quobran-stretch.timer 2>&1) ||
    report="failed: $report"
  [ -z "$report" ] || fail "systemd-analyze verify: $report"
  rm -rf "$units"
else
  echo "systemd-analyze missing: the user units are not verified"
fi

if [ "$windows" = ON ]; then
  autostart=$(find "$root" -path '*/xdg/autostart/velnor.desktop')
  [ -n "$autostart" ] || fail "autostart entry missing"
  for entry in "$tree/share/applications/quobran.desktop" "$tree/share/applications/velnor.desktop" $autostart; do
    if [ ! -f "$entry" ]; then
      fail "desktop entry $entry missing"
      continue
    fi
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop entry $entry: $report"
    [ -z "$report" ] || fail "desktop entry $entry: $report"
  done
  icon=$tree/share/icons/hicolor/scalable/apps/quobran.svg
  [ -f "$icon" ] && python3 -c 'import sys, xml.etree.ElementTree as e; r = e.parse(sys.argv[1]).getroot(); sys.exit(r.tag != "{http://www.w3.org/2000/svg}svg")' "$icon" ||
    fail "icon missing or no SVG"
  unit=$tree/lib/systemd/system/velnor.service
  [ -f "$unit" ] || fail "systemd unit missing"
  grep -qx "ExecStart=$prefix/bin/velnor --headless" "$unit" || fail "systemd unit does not start the installed velnor"
  [ "$(readlink "$tree/lib/systemd/system/multi-user.target.wants/velnor.service")" = ../velnor.service ] ||
    fail "systemd unit not enabled"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) in the installed tree"
  exit 1
fi
echo "installed tree complete: ${programs[*]}"
