#!/usr/bin/env bash
# Keeps the man page, as man(1) renders it, in step with the binary (the
# option tags of its source are checked against the option table by the
# unit test Options.DocumentedAsTheTableSays). Fails when
#  - the page, rendered by man(1), does not show every option that
#    `Kestravin --help` shows (any word starting with "-" in its Options
#    section) in its
#    OPTIONS section, or man reports a problem with the page;
#  - the version in the page (.TH, and every "Kestravin X.Y.Z" it shows)
#    differs from `Kestravin --version`.
#
#   scripts/man_check.sh BINARY PAGE
#
# PAGE is a roff file (a path with a "/"), or the name of an installed page
# ("Kestravin"), found with `man -w` and rendered as `man NAME` renders it.
# Without man(1), after the checks on the roff source, exits 77 (skipped).
set -euo pipefail
if (($# != 2)); then
  echo "usage: $0 BINARY PAGE" >&2
  exit 2
fi
bin=$1 page=$2
fail=0
problem() { echo "man page: $*" >&2; fail=1; }

# shellcheck source=scripts/help_options.sh
source "$(dirname "$0")/help_options.sh"

help=$("$bin" --help)
version=$("$bin" --version)
help_options=$(help_option_words <<<"$help")
if [[ -z $help_options ]]; then
  problem "\`$bin --help' shows no options section (a line \"Options:\" followed by indented lines)"
  exit 1
fi

if [[ $page == */* ]]; then
  file=$page
  render=(-l "$page")
else
  command -v man >/dev/null || { echo "man page: man(1) is missing, cannot find the page $page" >&2; exit 1; }
  file=$(man -w "$page") || { problem "man -w $page finds no page"; exit 1; }
  render=("$page")
fi
[[ -r $file ]] || { problem "cannot read $file"; exit 1; }
case $file in
  *.gz) source=$(gzip -dc "$file") ;;
  *) source=$(cat "$file") ;;
esac

th_version=$(awk '/^\.TH / {
    # Fields of .TH, quoted or not: title section date source manual.
    line = substr($0, 5); n = 0
    while (length(line)) {
      sub(/^[ \t]+/, "", line)
      if (line == "") break
      if (substr(line, 1, 1) == "\"") { line = substr(line, 2); p = index(line, "\""); f = p ? substr(line, 1, p - 1) : line; line = p ? substr(line, p + 1) : "" }
      else { p = match(line, /[ \t]/); f = p ? substr(line, 1, p - 1) : line; line = p ? substr(line, p) : "" }
      if (++n == 4) { print f; exit }
    }
  }' <<<"$source")
if [[ $th_version != "$version" ]]; then
  problem "the page's version (.TH source field) is \"$th_version\" but \`$bin --version' prints \"$version\" ($file)"
fi

if ! command -v man >/dev/null; then
  echo "man page: man(1) is missing (Debian package man-db): the rendered page is not checked" >&2
  ((fail)) && exit 1
  exit 77
fi
# Plain text, wide enough that no option is broken across lines; warnings
# from the formatter count as problems.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
if ! text=$(LC_ALL=C MANWIDTH=200 MAN_KEEP_FORMATTING= man --warnings "${render[@]}" 2>"$err" | sed 's/.\x08//g'); then
  problem "\`man ${render[*]}' failed: $(cat "$err")"
elif [[ -s $err ]]; then
  problem "\`man ${render[*]}' warns: $(cat "$err")"
fi
shown=$(awk '/^[A-Z]/ {on = ($0 == "OPTIONS"); next} on' <<<"$text" | option_words | sort -u)
if [[ -z $shown ]]; then
  problem "\`man ${render[*]}' shows no OPTIONS section"
else
  while read -r o; do
    grep -qxF -- "$o" <<<"$shown" ||
      problem "option $o is shown by \`Kestravin --help' but not by \`man ${render[*]}' under OPTIONS"
  done <<<"$help_options"
fi
versions=$(grep -oE 'Kestravin [0-9]+(\.[0-9]+)+' <<<"$text" | sort -u || true)
if [[ -z $versions ]]; then
  problem "\`man ${render[*]}' shows no version (\"Kestravin X.Y.Z\")"
elif [[ $versions != "$version" ]]; then
  problem "\`man ${render[*]}' shows $(tr '\n' ',' <<<"$versions" | sed 's/,$//') but \`$bin --version' prints \"$version\""
fi

if ((fail == 0)); then
  echo "man page: $file documents all $(wc -l <<<"$help_options") options of --help ($(tr '\n' ' ' <<<"$help_options")) and shows $version"
fi
exit $fail
