#!/usr/bin/env bash
# Keeps the documentation in step with the sources on what a user is told
# when a run is refused. Fails when
#  - a "can't ..." message of src/driver (the words up to the path, and each
#    whole reason written as text after it, such as "it is the input file")
#    is not in the man page's EXIT STATUS section;
#  - an option pair that the option parser refuses ("--labels cannot be used
#    with --resume") is not stated by `Kestravin --help`, by the man page's
#    OPTIONS section and by the option list of doc/usage.md (its Options
#    section), each at the entry of one of the two options naming the other;
#  - the stages that doc/development.md lists under "Continuous integration"
#    (its bullets "- `scripts/NAME.sh`: ...") are not those of .ci/run, in
#    the same order.
#
#   scripts/doc_check.sh BINARY
set -euo pipefail
if (($# != 1)); then
  echo "usage: $0 BINARY" >&2
  exit 2
fi
bin=$1
cd "$(dirname "$0")/.."
page=doc/Kestravin.1.in
fail=0
problem() { echo "doc check: $*" >&2; fail=1; }

# The roff source as plain text: font and quote escapes gone, the words of
# macro lines kept, every run of blanks and line feeds one space.
plain_roff() {
  sed -e 's/\\f[BIRP]//g' -e 's/\\(lq/"/g' -e 's/\\(rq/"/g' -e 's/\\(aq/'"'"'/g' -e 's/\\(en/-/g' \
    -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\&//g' -e 's/^\.[A-Z]*[ ]*//' | tr -s ' \t\n' '   '
}
section() { # name: the roff lines of that .SH section
  awk -v name="$1" '/^\.SH/ {s = $0; sub(/^\.SH +/, "", s); gsub(/"/, "", s); on = (s == name); next} on' "$page"
}

# 1. Every "can't" message in the EXIT STATUS section.
exit_text=$(section "EXIT STATUS" | plain_roff)
[[ -n $exit_text ]] || problem "$page has no EXIT STATUS section"
# One message a source line: its first literal gives "can't VERB", later
# literals that start with ": " and end the message give the reasons.
messages=$(grep -ho '"can'"'"'t [^"]*".*' src/driver/*/*.cpp | awk '{
    n = 0; line = $0
    while (match(line, /"([^"\\]|\\.)*"/)) {
      lit[++n] = substr(line, RSTART + 1, RLENGTH - 2)
      line = substr(line, RSTART + RLENGTH)
    }
    head = lit[1]; sub(/ *$/, "", head); sub(/:$/, "", head)
    print "head\t" head
    for (k = 2; k <= n; k++)
      if (lit[k] ~ /^: ./ && lit[k] ~ /\\n$/) {
        r = lit[k]; sub(/^: /, "", r); sub(/\\n$/, "", r); print "reason\t" r
      }
  }' | sort -u)
[[ -n $messages ]] || problem "no \"can't\" message found in src/driver"
count=0
while IFS=$'\t' read -r kind text; do
  count=$((count + 1))
  [[ $exit_text == *"$text"* ]] || problem "the message $kind \"$text\" (src/driver) is not in the EXIT STATUS section of $page"
done <<<"$messages"

# 2. Refused option pairs, in the help, the man page and doc/usage.md.
help=$("$bin" --help)
# The text of one option's entry: from the line that starts with it to the
# next entry (help: an indented line starting with "-"; man: the next .TP;
# doc/usage.md: the next "- " bullet of its Options section).
help_entry() {
  awk -v o="$1" '/^  -/ {on = 0; n = split($0, w, /[ ,=]+/); for (k = 1; k <= n; k++) if (w[k] == o) on = 1}
    /^[^ ]/ {on = 0} on' <<<"$help" | tr -s ' \n' '  '
}
man_entry() {
  section OPTIONS | awk -v o="$1" '/^\.TP/ {tag = 1; on = 0; next}
    tag {tag = 0; t = $0; gsub(/\\f[BIRP]/, "", t); gsub(/\\-/, "-", t); n = split(t, w, /[ ,=]+/)
      for (k = 1; k <= n; k++) if (w[k] == o) on = 1}
    on' | plain_roff
}
usage=doc/usage.md
[[ -r $usage ]] || problem "cannot read $usage"
usage_entry() {
  awk -v o="$1" '/^## / {sec = ($0 == "## Options"); on = 0; next} !sec {next}
    /^- / {on = index($0, "- `" o "`") == 1 || index($0, "- `" o " ") == 1} /^[^- ]/ {on = 0}
    on' "$usage" | tr -s ' \n' '  '
}
pairs=$(grep -ho '"--[a-z-]* cannot be used with --[a-z-]*"' src/driver/cli/options.cpp | tr -d '"' | awk '{print $1, $NF}')
[[ -n $pairs ]] || problem "no \"cannot be used with\" refusal found in src/driver/cli/options.cpp"
mentions() { # text option
  grep -qE -- "(^|[^a-z-])$2([^a-z-]|$)" <<<"$1"
}
while read -r a b; do
  count=$((count + 1))
  for where in help man usage; do
    if ! mentions "$("${where}_entry" "$a")" "$b" && ! mentions "$("${where}_entry" "$b")" "$a"; then
      case $where in
        help) what="\`Kestravin --help'" ;;
        man) what="the OPTIONS section of $page" ;;
        usage) what="the option list of $usage" ;;
      esac
      problem "$what does not say that $a is refused with $b (neither entry names the other)"
    fi
  done
done <<<"$pairs"

# 3. The CI stages of doc/development.md against .ci/run.
dev=doc/development.md
run_stages=$(awk '$1 == "stage" {print $2}' .ci/run)
doc_stages=$(awk '/^## / {on = ($0 == "## Continuous integration"); next}
  on && /^- `scripts\/[^`]*\.sh`/ {s = $2; gsub(/[`:]/, "", s); print s}' "$dev")
[[ -n $run_stages ]] || problem "no stage found in .ci/run"
if [[ $doc_stages != "$run_stages" ]]; then
  problem "the stages under \"Continuous integration\" in $dev are not those of .ci/run in its order:"
  diff <(echo "$run_stages") <(echo "$doc_stages") | sed 's/^/  /' >&2 || true
fi
count=$((count + $(wc -l <<<"$run_stages")))

((fail)) && exit 1
echo "doc check: $count messages, refusals and CI stages documented ($(wc -l <<<"$pairs") option pairs, $(wc -l <<<"$run_stages") stages)"
