# Sourced by the scripts that build: the configure step they share.
#
#   opl_configure DIR [CMAKE_ARGS...]
#
# Configures the source tree into DIR: with Ninja when it is installed and DIR
# is new (a configured folder keeps its generator), with CMAKE_ARGS every time
# (cmake re-runs quickly when nothing changed).
opl_configure() {
  local dir=$1
  shift
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local generator=()
  if [[ ! -f "$dir/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S "$root" -B "$dir" "${generator[@]}" "$@" >/dev/null
}
