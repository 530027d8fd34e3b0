#!/usr/bin/env bash
# Inside each library the folders stand in an order, and an include runs
# down it or stays in its folder, never up:
#
#   src/compare: (its own top files) < kernels < figures < dispatch < engine
#   src/driver:  io < run < cli
#
# so that the registry and the kernel choice (dispatch) sit above the
# kernels and figure passes they pick among, and the engine above them all;
# and the driver's files (io) know nothing of the run, the run nothing of
# the command line. Every "..." include of a source or header is checked.
#
#   tests/include_order_test.sh SOURCE_DIR
set -euo pipefail
src=$1/src
fail=0
# check LIBRARY FOLDER... (lowest first; "." names the library's top files)
check() {
  local lib=$1
  shift
  local -A floor=()
  local k=0
  for room in "$@"; do floor[$room]=$k; k=$((k + 1)); done
  local file room target to line
  while IFS= read -r file; do
    room=${file#"$src/$lib/"}
    [[ $room == */* ]] && room=${room%%/*} || room=.
    [[ -v floor[$room] ]] || { echo "include order: $file is in no folder of $lib's order" >&2; fail=1; continue; }
    while IFS= read -r line; do
      target=${line#*\"}
      target=${target%%\"*}
      [[ $target == "$lib"/* ]] || continue
      to=${target#"$lib/"}
      [[ $to == */* ]] && to=${to%%/*} || to=.
      [[ -v floor[$to] ]] || continue  # generated files (built.def) stand with their folder's sources
      if ((floor[$to] > floor[$room])); then
        echo "include order: ${file#"$1/"} ($room) includes $target ($to), a folder above it" >&2
        fail=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
  done < <(find "$src/$lib" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.def' -o -name '*.in' \) | sort)
}
check compare . kernels figures dispatch engine
check driver io run cli
((fail)) && exit 1
echo "include order: every include of src/compare and src/driver runs down its library's order"
