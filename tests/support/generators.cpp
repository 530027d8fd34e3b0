/*
 * Builds random base lines, and lists of related lines, from a generator the caller passes in or
 * from a seed. random_sequence draws the bases, mutate edits a copy of a line, and family_lines
 * combines the two; the list functions below it mostly fill in a shape and hand it on. The draws
 * come from one generator in sequence, so adding or reordering a draw changes the lists a given
 * seed makes.
 */
#include "generators.h"

#include <cctype>
#include <cstring>

#include "compare/compare.h"

namespace gen {

const char* const bases = "ACGT";
// Repeats weight the draw: of 18 characters, each upper-case base has three, each lower-case base,
// N and CR one.
const char* const dirty = "ACGTACGTACGTacgtN\r";

std::string random_sequence(rng& r, size_t length, const char* alphabet) {
  // Both bounds are inclusive, hence the - 1. The alphabet must hold at least one character, or
  // the subtraction wraps.
  std::uniform_int_distribution<size_t> pick(0, std::strlen(alphabet) - 1);
  std::string s(length, 'A');
  for (auto& c : s) c = alphabet[pick(r)];
  return s;
}

std::string mutate(rng& r, const std::string& s, double rate, const char* alphabet) {
  std::uniform_real_distribution<double> u(0, 1);
  std::string out;
  for (char c : s) {
    // One draw settles the base's fate. At rate 0.3, x below 0.1 drops it, 0.1 to 0.2 substitutes
    // it (perhaps by the same character), 0.2 to 0.3 keeps it and inserts one after it.
    const double x = u(r);
    if (x < rate / 3) continue;
    out += x >= rate / 3 && x < 2 * rate / 3 ? random_sequence(r, 1, alphabet)[0] : c;
    if (x >= 2 * rate / 3 && x < rate) out += random_sequence(r, 1, alphabet);
  }
  return out;
}

std::vector<std::string> family_lines(rng& r, const family_shape& shape) {
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> length(shape.min_len, shape.max_len), long_length(600, 1500);
  std::vector<std::string> lines;
  std::string ancestor;
  for (int k = 0; k < shape.lines; ++k) {
    // A family size of 6 starts new ancestors at k = 0, 6, 12; zero would divide by zero.
    if (k % shape.family_size == 0) {
      const int len = u(r) < shape.long_family ? long_length(r) : length(r);
      ancestor = random_sequence(r, static_cast<size_t>(len), shape.alphabet);
    }
    // The shares are stacked on one draw: with empty 0.1 and unrelated 0.2, below 0.1 is an empty
    // line, below 0.3 an unrelated one, the rest are members.
    const double kind = u(r);
    if (kind < shape.empty) {
      lines.emplace_back();
    } else if (kind < shape.empty + shape.unrelated) {
      lines.push_back(random_sequence(r, static_cast<size_t>(length(r)), shape.alphabet));
    } else {
      std::string s = mutate(r, ancestor, shape.change, shape.changes);
      lines.push_back(u(r) < shape.reverse ? efIR(s) : s);
    }
  }
  return lines;
}

std::string family_text(uint64_t seed, const family_shape& shape) {
  rng r(seed);
  std::string text;
  for (const auto& line : family_lines(r, shape)) text += line + "\n";
  return text;
}

std::string edge_list(uint64_t seed, int n, int min_len, int max_len) {
  family_shape shape;
  shape.lines = n;
  shape.min_len = min_len;
  shape.max_len = max_len;
  shape.change = 0.15;
  shape.changes = "ACGTN";
  return family_text(seed, shape);
}

std::vector<std::string> dirty_families(rng& r, int n, int min_len, int max_len) {
  family_shape shape;
  shape.lines = n;
  shape.min_len = min_len;
  shape.max_len = max_len;
  shape.family_size = 4;
  shape.change = 0.12;
  shape.unrelated = 0.2;
  shape.empty = 0.1;
  shape.alphabet = dirty;
  return family_lines(r, shape);
}

std::vector<std::string> copies_of(rng& r, const std::vector<std::string>& pool, int n) {
  std::vector<std::string> lines;
  for (int k = 0; k < n; ++k) {
    // The pool must not be empty, since its size is the divisor.
    std::string s = pool[r() % pool.size()];
    switch (r() % 4) {
      case 1:
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        break;
      case 2:
        for (auto& c : s)
          if (c == 'N') c = '\r';
        break;
      case 3:
        s += '\r';
        break;
      default:
        break;
    }
    lines.push_back(s);
  }
  return lines;
}

}  // namespace gen
