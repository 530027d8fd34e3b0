#!/usr/bin/env bash
# Runs the README's worked examples as they stand: writes the block marked
# "<!-- example: tirs.fa -->" (and any other marked block whose name ends in
# .fa) to that file in a fresh directory, runs the block marked
# "<!-- example: run -->" and then each marked "<!-- example: run NAME -->",
# in the README's order, with Kestravin on PATH, and fails unless each run
# exits 0 and prints nothing and every other marked block
# ("<!-- example: FILE -->") is byte for byte the file FILE they wrote.
#
# With TAG, the same for the README's blocks marked "<!-- TAG: NAME -->"
# instead, in a directory of their own: an example that is not a step of
# the first (its "<!-- TAG: run -->" is required, tirs.fa is not).
#
#   scripts/readme_example.sh BINARY [README [TAG]]      (README: README.md)
set -euo pipefail
if (($# < 1 || $# > 3)); then
  echo "usage: $0 BINARY [README [TAG]]" >&2
  exit 2
fi
bin=$(realpath "$1") readme=$(realpath "${2:-$(dirname "$0")/../README.md}") tag=${3:-example}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "readme example: $*" >&2; fail=1; }

source "$(dirname "$0")/readme_blocks.sh"
block() { readme_block "$readme" "$tag" "$1"; }
names=$(readme_marks "$readme" "$tag")
grep -qx run <<<"$names" || { problem "$readme has no block marked <!-- $tag: run -->"; exit 1; }
if [[ $tag == example ]]; then
  grep -qx tirs.fa <<<"$names" || { problem "$readme has no block marked <!-- example: tirs.fa -->"; exit 1; }
fi
# One file, one block: a second block of the same name would never be read.
if dup=$(sort <<<"$names" | uniq -d) && [[ -n $dup ]]; then
  problem "$readme marks more than one block <!-- $tag: $(head -n 1 <<<"$dup") -->"
  exit 1
fi

mkdir "$work/bin" "$work/run"
ln -s "$bin" "$work/bin/Kestravin"
while read -r f; do
  [[ $f == *.fa ]] && block "$f" >"$work/run/$f"
done <<<"$names"
while read -r run; do
  [[ $run == run || $run == "run "* ]] || continue
  cmd=$(block "$run")
  rc=0
  (cd "$work/run" && PATH=$work/bin:$PATH bash -e -o pipefail -c "$cmd" >"$work/stdout" 2>"$work/stderr") || rc=$?
  ((rc == 0)) || problem "the example's command exited with $rc: $cmd"
  [[ -s $work/stdout || -s $work/stderr ]] && problem "the example's command printed: $(cat "$work/stdout" "$work/stderr")"
done < <(readme_runs "$names")

checked=0
while read -r f; do
  [[ $f == run || $f == "run "* || $f == *.fa ]] && continue
  checked=$((checked + 1))
  if [[ ! -f $work/run/$f ]]; then
    problem "the example wrote no $f"
  elif ! cmp -s <(block "$f") "$work/run/$f"; then
    problem "$f is not what the README shows:"
    diff <(block "$f") "$work/run/$f" >&2 || true
  fi
done <<<"$names"
((checked)) || problem "$readme shows no output file of the example"

((fail)) && exit 1
echo "readme example: the command wrote the $checked files the README shows"
