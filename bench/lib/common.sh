# Sourced by the benchmark scripts (bash): the tree's root, the program under
# test, a work folder removed on exit, and the helpers of bench/lib.
#   bench_init PREFIX          sets root, exe (OPL_EXECUTABLE or build/, built
#                              first when missing) and work (a fresh folder)
#   bench_helper NAME PKG...   compiles bench/lib/NAME.c into $work/NAME against
#                              the pkg-config packages PKG
#   bench_python SCRIPT ARGS   runs python3 SCRIPT under scripts/test-env with
#                              bench/lib on its module path (test-env's options,
#                              e.g. --no-wm, may come first)
bench_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$bench_lib/../.." && pwd)

bench_init() {
  exe=${OPL_EXECUTABLE:-$root/build/orvanta-pallock}
  [[ -x "$exe" ]] || "$root/scripts/build" >/dev/null
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

bench_helper() {
  local name=$1
  shift
  # shellcheck disable=SC2046 # pkg-config's flags are words
  cc -O2 -o "$work/$name" "$bench_lib/$name.c" $(pkg-config --cflags --libs "$@")
}

bench_python() {
  local options=()
  while [[ ${1:-} == --* ]]; do
    options+=("$1")
    [[ $1 == --screen ]] && { options+=("$2"); shift; }
    shift
  done
  PYTHONPATH="$bench_lib" "$root/scripts/test-env" "${options[@]}" /usr/bin/python3 "$@"
}
