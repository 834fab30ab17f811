#!/usr/bin/env bash
# Checks a built quobran_<version>_amd64.deb: its name, computed Depends (Qt and zlib), its file
# list; as root, and where quobran is not installed already, also that apt installs it and that
# `apt remove` leaves none of its files behind.
# usage: check_debian_package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[[ $(basename "$deb") =~ ^quobran_[0-9.]+_amd64\.deb$ ]] || fail "package name $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libqt6widgets6 libqt6svg6 zlib1g libc6; do
  grep -qw "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
for file in /usr/bin/quobran /usr/bin/velnor /usr/bin/quobran-cli /usr/share/applications/quobran.desktop \
  /usr/share/applications/velnor.desktop /etc/xdg/autostart/velnor.desktop \
  /usr/share/icons/hicolor/scalable/apps/quobran.svg /usr/share/man/man1/quobran.1 \
  /usr/share/man/man1/quobran-cli.1 /usr/share/man/man1/velnor.1 \
  /usr/share/bash-completion/completions/quobran-cli /usr/lib/systemd/system/velnor.service \
  /usr/lib/systemd/user/quobran-stretch.service /usr/lib/systemd/user/quobran-stretch.timer \
  /usr/share/doc/quobran/LICENSE; do
  grep -qx "$file" <<<"$files" || fail "package lacks $file"
done
# No maintainer script is needed: icon, menu and manual caches follow dpkg triggers, and the unit
# is enabled by the wants link the package carries.
scripts=$(dpkg-deb -I "$deb" | grep -oE '\b(preinst|postinst|prerm|postrm)\b' || true)
[ -z "$scripts" ] || fail "unexpected maintainer scripts: $scripts"
wants=/usr/lib/systemd/system/multi-user.target.wants/velnor.service
[ "$(dpkg-deb -c "$deb" | awk '$6 == "./usr/lib/systemd/system/multi-user.target.wants/velnor.service" {print $8}')" = \
  ../velnor.service ] || fail "velnor.service not enabled by a wants link in the package"
# The scheduled stretch is the user's choice: no wants link for it, in the package or after install.
stretch_links=$(grep -E '\.wants/quobran-stretch\.' <<<"$files" || true)
[ -z "$stretch_links" ] || fail "quobran-stretch enabled by the package: $stretch_links"

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' quobran 2>/dev/null | grep -q installed; then
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null 2>&1; then
    quobran-cli --version >/dev/null || fail "installed quobran-cli does not run"
    [ "$(readlink -f "$wants")" = /usr/lib/systemd/system/velnor.service ] || fail "velnor.service not enabled"
    stretch_enabled=$(find /etc/systemd /usr/lib/systemd -path '*.wants/*' -name 'quobran-stretch.*' 2>/dev/null)
    [ -z "$stretch_enabled" ] || fail "quobran-stretch enabled after install: $stretch_enabled"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quobran >/dev/null 2>&1 || fail "apt remove failed"
    for file in $files; do
      [ -d "$file" ] || [ ! -e "$file" ] || fail "left behind after apt remove: $file"
    done
    ! dpkg-query -W quobran >/dev/null 2>&1 || fail "dpkg still knows quobran after apt remove"
    [ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "velnor.service still enabled after apt remove"
  else
    fail "apt install $deb failed"
  fi
else
  echo "apt install/remove not tried (needs root, and no quobran installed already)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) in $(basename "$deb")"
  exit 1
fi
echo "package $(basename "$deb") complete; Depends: $depends"
