# shellcheck shell=bash
# Sourced by the checks that hold a document's option list against
# `Kestravin --help` (man_check.sh).

# Words that name options, one a line, from text on standard input: "-x",
# "--long" ("--long=N" counts as "--long") and "--" itself, not "-3".
option_words() {
  awk '{
    for (k = 1; k <= NF; k++) {
      w = $k
      sub(/^[[(]+/, "", w); sub(/[],;:.)]+$/, "", w); sub(/=.*/, "", w)
      if (w == "--" || w ~ /^--?[A-Za-z][A-Za-z0-9_-]*$/) print w
    }
  }'
}

# The options of the help text on standard input, each once, in order: the
# words of its Options section, from "Options:" to the next line that is not
# indented (another heading), or to the end; a heading that ends in
# "options:" ("Output options:") goes on with more of them.
help_option_words() {
  awk '/^([A-Za-z].* )?[Oo]ptions:$/ {on = 1; next} /^[^ \t]/ {on = 0} on' | option_words | awk '!seen[$0]++'
}
