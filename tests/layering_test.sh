#!/usr/bin/env bash
# The build holds the comparison below the driver: with the include folders
# the comparison's library compiles with, a header of src/compare is found
# and a header of src/driver is not, so a compare source that includes the
# driver fails to build.
#
#   tests/layering_test.sh COMPILER "INCLUDE_DIR;..."
set -euo pipefail
cxx=$1
IFS=';' read -r -a dirs <<<"$2"
flags=()
for d in "${dirs[@]}"; do flags+=(-I "$d"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
compiles() {  # compiles HEADER: a source that includes it, syntax only
  echo "#include \"$1\"" >"$work/probe.cpp"
  "$cxx" -std=c++17 -fsyntax-only "${flags[@]}" "$work/probe.cpp" 2>"$work/err"
}
if ! compiles compare/engine/engine.h; then
  echo "layering: a compare header is not found with the comparison's include folders:" >&2
  cat "$work/err" >&2
  fail=1
fi
for h in driver/io/tir_list.h driver/run/run.h; do
  if compiles "$h"; then
    echo "layering: the comparison's include folders reach $h" >&2
    fail=1
  elif ! grep -q "$h" "$work/err"; then
    echo "layering: $h failed for another reason than not being found:" >&2
    cat "$work/err" >&2
    fail=1
  fi
done
((fail)) && exit 1
echo "layering: the comparison finds its own headers and none of the driver's"
