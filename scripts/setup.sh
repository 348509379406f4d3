# Sourced by scripts/run, scripts/test and scripts/fuzz: installs what the
# build needs when it is missing, so the commands work on a fresh Debian
# machine and cost nothing the second time. The builds themselves are the
# presets in CMakePresets.json.
RTFSEARCH_PACKAGES=(cmake ninja-build g++ clang
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev libgl-dev libicu-dev libbenchmark-dev
  libwmf-dev libemf2svg-dev fonts-urw-base35
  fonts-noto-cjk fonts-dejavu-core xvfb xauth xdotool x11-utils python3 time
  dpkg-dev appstream desktop-file-utils)

# rtfsearch_install PACKAGE...: installs those of the packages that are missing.
rtfsearch_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

rtfsearch_install_missing() {
  rtfsearch_install "${RTFSEARCH_PACKAGES[@]}"
  # libFuzzer and the sanitizer runtimes must be those of the clang that is
  # installed, whichever version Debian's clang is now.
  local major
  major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  if [ -z "$major" ]; then
    echo "Cannot tell the version of clang from: $(clang --version | head -n 1)" >&2
    return 1
  fi
  rtfsearch_install "libclang-rt-$major-dev"
}

# rtfsearch_build DIR [cmake options...]: the default preset's build in DIR.
rtfsearch_build() {
  local dir=$1; shift
  cmake --preset default -S "$RTFSEARCH_ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
