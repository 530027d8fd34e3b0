#include "driver/io/edge_filter.h"

#include <algorithm>
#include <vector>

#include "compare/figures/figures.h"
#include "driver/io/tir_list.h"

namespace kestravin {

namespace {

using wide = unsigned __int128;

uint64_t power_of_ten(int32_t k) {
  uint64_t p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// num / den >= threshold, exactly: num * 10^digits >= numerator * den. An
// empty fraction (den 0) is 0 and passes only a threshold of 0.
bool at_least(int64_t num, int64_t den, const decimal_fraction& t) {
  if (den == 0) return t.numerator == 0;
  // 13/16 against 0.8 (8 / 10^1) compares 13 * 10 = 130 with 8 * 16 = 128 and passes; each side is
  // widened before it is multiplied, or the product could wrap at 64 bits.
  return wide(static_cast<uint64_t>(num)) * power_of_ten(t.digits) >= wide(t.numerator) * static_cast<uint64_t>(den);
}

}  // namespace

pass_filters bound_filters(const edge_filters& f) {
  pass_filters b;
  b.identity = f.identity;
  b.coverage = f.coverage;
  b.aligned = f.aligned;
  b.min_identity = {f.min_identity.numerator, power_of_ten(f.min_identity.digits)};
  b.min_coverage = {f.min_coverage.numerator, power_of_ten(f.min_coverage.digits)};
  b.min_aligned = f.min_aligned;
  return b;
}

bool parse_fraction(const std::string& text, decimal_fraction& value) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  std::string part = point == std::string::npos ? "" : text.substr(point + 1);
  if (whole.empty() && part.empty()) return false;
  for (char c : whole + part)
    if (c < '0' || c > '9') return false;  // a second point, a sign, an exponent, a space
  while (!part.empty() && part.back() == '0') part.pop_back();
  if (part.size() > static_cast<size_t>(fraction_digits_max)) return false;
  // The whole part is 0 or 1 however written (00, 01); 1 only with no fraction left.
  const size_t lead = whole.find_first_not_of('0');
  const std::string units = lead == std::string::npos ? "0" : whole.substr(lead);
  if (units != "0" && units != "1") return false;
  if (units == "1" && !part.empty()) return false;
  // Set only once the checks above have passed, so a refused text leaves value as it was; 0.85
  // gives digits 2 and a numerator going 0, 8, 85.
  value.digits = static_cast<int32_t>(part.size());
  value.numerator = units == "1" ? power_of_ten(value.digits) : 0;
  for (char c : part) value.numerator = value.numerator * 10 + static_cast<uint64_t>(c - '0');
  return true;
}

std::string fraction_text(const decimal_fraction& value) {
  if (value.digits == 0) return value.numerator ? "1" : "0";
  std::string digits = std::to_string(value.numerator);
  // Restores the leading zeros a whole number can't hold: 5 / 10^2 is padded to 05, hence 0.05.
  digits.insert(0, static_cast<size_t>(value.digits) - std::min(digits.size(), static_cast<size_t>(value.digits)), '0');
  return "0." + digits;
}

bool passes(const alignment_figures& f, const edge_filters& filters) {
  if (filters.aligned && f.aligned() < filters.min_aligned) return false;
  if (filters.identity && !at_least(f.matches, f.columns(), filters.min_identity)) return false;
  if (filters.coverage && !at_least(f.aligned(), f.coverage_of(), filters.min_coverage)) return false;
  return true;
}

char* put_fraction(char* p, int64_t num, int64_t den) {
  // round(num / den * 10^4) = floor((2 * num * 10^4 + den) / (2 * den)),
  // from 0 to 10^4 since num <= den.
  const uint64_t q = den == 0 ? 0
                              : static_cast<uint64_t>((wide(static_cast<uint64_t>(num)) * 20000 + static_cast<uint64_t>(den)) /
                                                      (wide(static_cast<uint64_t>(den)) * 2));
  p[0] = static_cast<char>('0' + q / 10000);
  p[1] = '.';
  uint64_t rest = q % 10000;
  // Filled from the back so that leading zeros stay: 1/16 gives q = 20016 / 32 = 625, written as
  // 0.0625, with no terminating null.
  for (int k = 5; k >= 2; --k, rest /= 10) p[k] = static_cast<char>('0' + rest % 10);
  return p + fraction_chars;
}

namespace {

std::vector<int64_t> sorted_lengths(const tir_list& list) {
  const code_strings lines = list.strings();
  std::vector<int64_t> lengths(static_cast<size_t>(lines.n));
  for (int32_t k = 0; k < lines.n; ++k) lengths[k] = lines.length(k);
  std::sort(lengths.begin(), lengths.end());
  return lengths;
}

// Whether a pair of lengths a <= b can reach coverage `x`: a / b >= x,
// compared in whole numbers as passes() does (0/0 counts as 0).
bool coverage_reachable(int64_t a, int64_t b, const decimal_fraction& x) {
  if (b == 0) return x.numerator == 0;
  wide scale = 1;
  for (int32_t d = 0; d < x.digits; ++d) scale *= 10;
  return static_cast<wide>(a) * scale >= static_cast<wide>(x.numerator) * static_cast<wide>(b);
}

}  // namespace

namespace {

// The note for a kind whose pairs (`pairs` names them) have at most `most`
// aligned columns, and reach the coverage asked for when `coverage_met`.
std::string never_met(const edge_filters& filters, const char* pairs, int64_t most, bool coverage_met) {
  if (filters.aligned && filters.min_aligned > most)
    return "note: --min-aligned " + std::to_string(filters.min_aligned) + " can never be met: " + pairs +
           " are both that long (at most " + std::to_string(most) + " aligned columns); no edge will pass it";
  if (filters.coverage && !coverage_met)
    return "note: --min-coverage " + fraction_text(filters.min_coverage) + " can never be met: " + pairs +
           " are that close in length; no edge will pass it";
  return "";
}

}  // namespace

std::string filters_never_met_square(const edge_filters& filters, const tir_list& list) {
  const std::vector<int64_t> rows = sorted_lengths(list);
  if (rows.size() < 2) return "";  // no pair at all
  // The longest shorter side of two lines; the closest lengths, which make
  // the best ratio, are neighbours in sorted order.
  bool reachable = !filters.coverage;
  for (size_t k = 1; k < rows.size() && !reachable; ++k)
    reachable = coverage_reachable(rows[k - 1], rows[k], filters.min_coverage);
  return never_met(filters, "no two lines of the list", rows[rows.size() - 2], reachable);
}

std::string filters_never_met_library(const edge_filters& filters, const tir_list& list, const tir_list& library) {
  const std::vector<int64_t> rows = sorted_lengths(list), targets = sorted_lengths(library);
  if (rows.empty() || targets.empty()) return "";  // no pair at all
  // The closest lengths to a line are the library's on either side of it.
  bool reachable = !filters.coverage;
  for (size_t k = 0; k < rows.size() && !reachable; ++k) {
    const auto at = std::lower_bound(targets.begin(), targets.end(), rows[k]);
    if (at != targets.end()) reachable = coverage_reachable(rows[k], *at, filters.min_coverage);
    if (!reachable && at != targets.begin()) reachable = coverage_reachable(*(at - 1), rows[k], filters.min_coverage);
  }
  return never_met(filters, "no line of the list and record of the library", std::min(rows.back(), targets.back()),
                   reachable);
}

}  // namespace kestravin
