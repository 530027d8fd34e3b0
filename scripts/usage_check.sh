#!/usr/bin/env bash
# Keeps the manual's option list in step with the binary. Fails when an
# option that `Kestravin --help` shows (any word starting with "-" in its
# Options section) is not named by an entry of the option list in
# doc/usage.md, or an entry there names an option --help does not show.
#
# The option list is the "- " bullets of the "## Options" section; an entry
# names the options in the code spans it starts with ("- `-t N`,
# `--threads N`: ..." names -t and --threads); a bullet that starts with
# plain text ("- An output name ...") names none.
#
#   scripts/usage_check.sh BINARY [USAGE]      (USAGE: doc/usage.md)
set -euo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: $0 BINARY [USAGE]" >&2
  exit 2
fi
bin=$1 usage=${2:-$(cd "$(dirname "$0")/.." && pwd)/doc/usage.md}
fail=0
problem() { echo "usage check: $*" >&2; fail=1; }
# shellcheck source=scripts/help_options.sh
source "$(dirname "$0")/help_options.sh"

help_options=$(help_option_words < <("$bin" --help))
[[ -n $help_options ]] || { problem "\`$bin --help' shows no options section"; exit 1; }
[[ -r $usage ]] || { problem "cannot read $usage"; exit 1; }

# The leading code spans of each bullet of the Options section, one a line:
# from "- `-t N`, `--threads N`, `--threads=N`: worker" the three spans.
listed=$(awk '/^## / {on = ($0 == "## Options"); next}
  on && /^- `/ {
    line = substr($0, 3)
    while (match(line, /^`[^`]+`/)) {
      print substr(line, 2, RLENGTH - 2)
      line = substr(line, RLENGTH + 1)
      if (!sub(/^[,;] /, "", line)) break
    }
  }' "$usage" | option_words | awk '!seen[$0]++')
[[ -n $listed ]] || { problem "$usage has no option list (\"- \`OPTION\`\" bullets under \"## Options\")"; exit 1; }

while read -r o; do
  grep -qxF -- "$o" <<<"$listed" ||
    problem "option $o is shown by \`Kestravin --help' but has no entry in the option list of $usage"
done <<<"$help_options"
while read -r o; do
  grep -qxF -- "$o" <<<"$help_options" ||
    problem "option $o has an entry in the option list of $usage but \`Kestravin --help' does not show it"
done <<<"$listed"

((fail)) && exit 1
echo "usage check: $usage lists all $(wc -l <<<"$help_options") options of --help ($(tr '\n' ' ' <<<"$help_options"))"
