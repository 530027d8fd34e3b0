// The figures written with an edge (--identity) and the filters on them
// (--min-identity, --min-coverage, --min-aligned): thresholds held exactly
// as the decimals given, and compared with the figures' fractions in whole
// numbers, so that an edge exactly at a threshold is kept whatever the
// digits.
#pragma once

#include <cstdint>
#include <string>

#include "compare/pass_bound.h"

namespace kestravin {

struct alignment_figures;
struct tir_list;

// A decimal from 0 to 1 as given: numerator / 10^digits, trailing zeros of
// the fraction dropped (0.80 is 8 / 10^1).
struct decimal_fraction {
  uint64_t numerator = 0;
  int32_t digits = 0;
};
// At most this many digits after the point: numerator * a 32-bit count stays
// well inside 128 bits.
constexpr int32_t fraction_digits_max = 18;

// "0.8", ".8", "1", "1.000": digits with at most one point, at least one
// digit, a value from 0 to 1. False for anything else.
bool parse_fraction(const std::string& text, decimal_fraction& value);
// The shortest decimal of the value ("0.8", "1", "0"): how the run record
// states it, so that 0.80 and 0.8 are the same run.
std::string fraction_text(const decimal_fraction& value);

struct edge_filters {
  bool identity = false, coverage = false, aligned = false;  // which are given
  decimal_fraction min_identity, min_coverage;
  int64_t min_aligned = 0;
  bool any() const { return identity || coverage || aligned; }
};

// The same thresholds as the engine's bound on a pair's score reads them.
pass_filters bound_filters(const edge_filters& filters);

// Whether an edge with these figures passes every filter given. A fraction
// of 0/0 (two empty sequences) counts as 0: it passes only a threshold of 0.
bool passes(const alignment_figures& f, const edge_filters& filters);

// A line for the message stream when a filter given can pass no pair of a
// run by the lengths alone, whatever the sequences; "" when some pair might
// pass. --min-aligned counts columns with a base on both sides, at most the
// shorter length; --min-coverage is at most the shorter length over the
// longer. One form for each kind of run (run_kind.cpp asks its own): the
// pairs of two lines of `list`, or of a line of `list` and a record of
// `library`.
std::string filters_never_met_square(const edge_filters& filters, const tir_list& list);
std::string filters_never_met_library(const edge_filters& filters, const tir_list& list, const tir_list& library);

// num / den (0 <= num <= den) with four digits after the point, rounded to
// the nearest, halves up: "0.8125", "1.0000"; 0/0 is "0.0000". Writes the
// six bytes at `p` and returns the end.
char* put_fraction(char* p, int64_t num, int64_t den);
constexpr size_t fraction_chars = 6;

}  // namespace kestravin
