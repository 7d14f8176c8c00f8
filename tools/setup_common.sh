# Set-up shared by the scripts in tools/ (sourced, not run): Debian packages
# and a virtual environment with the build tools.

# install_debian_packages PACKAGE...: installs the packages named, as root or
# through sudo; nothing happens when none is named.
install_debian_packages() {
  [ $# -gt 0 ] || return 0
  local sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

# use_build_tools VENV: CMake and Ninja from PyPI in the virtual environment
# VENV (made if missing), first on PATH, so that a machine whose own CMake is
# older than the build needs (or missing) works the same.
use_build_tools() {
  [ -x "$1/bin/python" ] || python3 -m venv "$1"
  "$1/bin/pip" install -q -U pip
  "$1/bin/pip" install -q "cmake>=3.26" ninja
  export PATH="$1/bin:$PATH"
}
