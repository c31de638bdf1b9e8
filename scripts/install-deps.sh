#!/usr/bin/env bash
# Installs the system packages the build, the tests and the benchmarks need,
# when any is missing. Debian/Ubuntu (apt-get); uses sudo when not root.
# Given package names, installs those instead (./fuzz.sh names its compiler).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache dpkg-dev file
  libgtest-dev libgmock-dev
  librtaudio-dev libfftw3-dev nlohmann-json3-dev
  qt6-base-dev qt6-svg-dev qt6-websockets-dev qt6-sensors-dev qt6-qpa-plugins libgl-dev
  librtmidi-dev libx11-dev libxcb1-dev
  # MIDI and OSC out; the tests run a JACK server with the dummy driver.
  # jackd2 comes with libjack-jackd2-dev in the same call: alone, it replaces
  # libjack0 and apt removes the RtAudio and RtMidi development packages.
  liblo-dev jackd2 libjack-jackd2-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libopus-dev libsndfile1-dev libsmf-dev
  libfluidsynth-dev fluid-soundfont-gm
  fonts-jetbrains-mono fonts-firacode
  pulseaudio pulseaudio-utils
  xvfb xdotool x11-xserver-utils ffmpeg
  dbus at-spi2-core python3-pyatspi
  desktop-file-utils appstream
  nodejs locales
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The tests read and write numbers under a comma-decimal locale as well.
need_locale=0
if [ $# -eq 0 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then need_locale=1; fi
generate_locale() {
  [ "$need_locale" -eq 1 ] || return 0
  local as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
}
if [ ${#missing[@]} -eq 0 ]; then generate_locale; exit 0; fi

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
generate_locale
