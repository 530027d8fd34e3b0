#include "driver/io/edge_filter.h"

#include <algorithm>

#include "compare/figures/figures.h"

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
  return wide(static_cast<uint64_t>(num)) * power_of_ten(t.digits) >= wide(t.numerator) * static_cast<uint64_t>(den);
}

}  // namespace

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
  value.digits = static_cast<int32_t>(part.size());
  value.numerator = units == "1" ? power_of_ten(value.digits) : 0;
  for (char c : part) value.numerator = value.numerator * 10 + static_cast<uint64_t>(c - '0');
  return true;
}

std::string fraction_text(const decimal_fraction& value) {
  if (value.digits == 0) return value.numerator ? "1" : "0";
  std::string digits = std::to_string(value.numerator);
  digits.insert(0, static_cast<size_t>(value.digits) - std::min(digits.size(), static_cast<size_t>(value.digits)), '0');
  return "0." + digits;
}

bool passes(const alignment_figures& f, const edge_filters& filters) {
  if (filters.aligned && f.aligned() < filters.min_aligned) return false;
  if (filters.identity && !at_least(f.matches, f.columns(), filters.min_identity)) return false;
  if (filters.coverage && !at_least(f.aligned(), std::max(f.m, f.n), filters.min_coverage)) return false;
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
  for (int k = 5; k >= 2; --k, rest /= 10) p[k] = static_cast<char>('0' + rest % 10);
  return p + fraction_chars;
}

}  // namespace kestravin
