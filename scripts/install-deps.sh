#!/usr/bin/env bash
# Installs every Debian package the project builds with or tests against.
# This is the one list of dependencies; it does nothing when all are present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config git python3
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang-16 libclang-rt-16-dev
  # libraries
  zlib1g-dev libzstd-dev libsnappy-dev libusb-1.0-0-dev libudev-dev libblkid-dev
  libsqlite3-dev libssl-dev libcurl4-openssl-dev libmspack-dev
  libx11-dev libxext-dev libxdamage-dev libxfixes-dev libxtst-dev libxrandr-dev libxcursor-dev libxi-dev
  qt6-base-dev qt6-svg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # what Holvane opens its web links and its logs with
  xdg-utils
  # outside oracles used by the tests
  zstd rsync unison trash-cli python3-snappy openssl
  xvfb xauth xdotool x11-apps x11-utils x11-xserver-utils x11-xkb-utils xkb-data xclip
  gcab cabextract iproute2 sqlite3 e2fsprogs
  # the volume kinds of users' USB disks, as images mounted through FUSE in a test's own namespace
  dosfstools exfatprogs fusefat exfat-fuse ntfs-3g
  # a btrfs volume, whose files' device numbers are their subvolume's, not the mount table's
  btrfs-progs
  desktop-file-utils lintian
  xdg-user-dirs libglib2.0-bin adwaita-icon-theme shared-mime-info fonts-dejavu-core qt6-qpa-plugins
  # a French desktop for the user-dirs oracle (localedef builds the locale in a test folder)
  locales
  # counts of a peer's system calls: a test of the idle server, bench/sync_bench.py, bench/move_bench.py
  strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
