# Sourced by the scripts: the Debian packages every build needs, and a
# function that installs those of its arguments that are missing (with
# sudo unless run as root).
build_packages=(cmake ninja-build g++ ccache lld libgtest-dev libgmock-dev libbenchmark-dev
                libicu-dev libssl-dev zlib1g-dev libfltk1.3-dev netbase)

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

# ccache serves every checkout on this machine from one cache: paths under
# the checkout are hashed relative to it and the build folder is left out
# of the hash, so a fresh clone elsewhere reuses the last build's objects.
# The cache holds about two full sanitizer builds. The engine's precompiled
# header is keyed on the checksum file the build writes beside it (see
# CMakeLists.txt); the sloppiness is what ccache asks for to cache units
# that use a precompiled header at all.
use_ccache() {
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
  export CCACHE_PCH_EXTSUM=${CCACHE_PCH_EXTSUM:-true}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

# Takes "-j N" or "-jN" out of the arguments, wherever it stands (JOBS=N in
# the environment gives the default): jobs is the count, empty for no cap,
# and args the other arguments in their order. A count that is not a
# positive whole number ends the script with status 2.
take_jobs() {
  jobs=${JOBS:-}
  args=()
  while (($#)); do
    case "$1" in
      -j)
        if (($# < 2)); then
          echo "-j needs a job count" >&2
          exit 2
        fi
        jobs=$2
        shift 2
        ;;
      -j?*)
        jobs=${1#-j}
        shift
        ;;
      *)
        args+=("$1")
        shift
        ;;
    esac
  done
  if [ -n "$jobs" ] && ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "the job count must be a positive whole number: '$jobs'" >&2
    exit 2
  fi
}
