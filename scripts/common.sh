# Shared by run.sh and test.sh: installing what is missing and building.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-2}"

BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev
  libjpeg-dev libpng-dev libcups2-dev zlib1g-dev libdeflate-dev fonts-ipafont-gothic qt6-translations-l10n libwayland-dev
  wayland-protocols)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libxcb-xtest0-dev clang clang-format libclang-rt-14-dev
  xvfb xauth x11-xserver-utils x11-utils xdotool xclip imagemagick poppler-utils openbox
  cups cups-client printer-driver-cups-pdf binutils-mingw-w64-x86-64 desktop-file-utils
  dpkg-dev file lintian appstream
  sway swaybg grim xwayland xdg-desktop-portal xdg-desktop-portal-wlr pipewire qt6-wayland wl-clipboard wtype
  dbus python3-dbus python3-gi libwayland-dev)
# What a screen reader is told, read by the tests: the AT-SPI bus and its registry, and the Python binding.
TEST_PACKAGES+=(at-spi2-core python3-pyatspi)
# The pixel kernels are compiled for a processor without x86 vector units.
TEST_PACKAGES+=(g++-aarch64-linux-gnu)
# The core and its tests built for Windows (GoogleTest from its sources) and run under Wine; Pravelo.exe on
# an X desktop that Wine sees with two monitors (Xorg's dummy driver), in Japanese (the locale's sources).
TEST_PACKAGES+=(g++-mingw-w64-x86-64-posix googletest libz-mingw-w64-dev wine wine64 xserver-xorg-core xserver-xorg-video-dummy locales)
# The MSI, made and installed under Wine by the tests.
TEST_PACKAGES+=(wixl)
# The packages signed with a certificate of the test's own.
TEST_PACKAGES+=(osslsigncode openssl)

# An ordinary user for the tests that must not run as root (sway refuses root; a read-only program folder).
TEST_USER="${TEST_USER:-pravelo-test}"
ensure_test_user() {
  id -u "$TEST_USER" >/dev/null 2>&1 || as_root useradd -m -s /bin/bash "$TEST_USER"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}"
}

build() { # build DIR [cmake options...] [-- targets...]
  local dir="$1"; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=("$@")
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$JOBS" ${targets[@]:+--target "${targets[@]}"}
}
