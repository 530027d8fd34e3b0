# Sourced by scripts/readme_example.sh and bench/same_bytes.sh: the README's
# marked code blocks, "<!-- TAG: NAME -->" followed by a fenced block.

# readme_block README TAG NAME: the block after the mark, with its last
# line feed.
readme_block() {
  awk -v name="$3" -v tag="$2" '
    $0 == "<!-- " tag ": " name " -->" {mark = 1; next}
    mark && !inside && /^```/ {inside = 1; next}
    mark && !inside {mark = 0}
    inside && /^```$/ {exit}
    inside {print}' "$1"
}

# readme_marks README TAG: the names marked with TAG, in the README's order.
readme_marks() { sed -n "s/^<!-- $2: \(.*\) -->\$/\1/p" "$1"; }

# readme_runs NAMES: of those names, the commands to run in order: "run"
# first, then each "run NAME".
readme_runs() { grep -x 'run' <<<"$1"; grep '^run ' <<<"$1" || true; }
