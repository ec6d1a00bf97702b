# Sourced by the scripts: the Debian packages every build needs, and a
# function that installs those of its arguments that are missing (with
# sudo unless run as root).
build_packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
                libicu-dev libssl-dev zlib1g-dev libfltk1.3-dev)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}
