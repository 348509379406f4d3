# Sourced by scripts/run and scripts/test: installs what the build needs when it
# is missing, so both commands work on a fresh Debian machine and cost nothing
# the second time.
RTFSEARCH_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev libgl-dev libicu-dev libbenchmark-dev
  libwmf-dev libemf2svg-dev fonts-urw-base35
  fonts-noto-cjk fonts-dejavu-core xvfb xauth xdotool x11-utils python3 time)

rtfsearch_install_missing() {
  local missing=()
  for p in "${RTFSEARCH_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# rtfsearch_build DIR [cmake options...]
rtfsearch_build() {
  local dir=$1; shift
  cmake -S "$RTFSEARCH_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
