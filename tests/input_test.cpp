// The list reader on both text forms, against a splitter written here from
// the rules alone, on fixed cases and on random bytes fed in random pieces;
// and the family forest against a search of the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compare/scheme.h"
#include "driver/io/families.h"
#include "driver/io/family_members.h"
#include "driver/io/tir_list.h"
#include "list_split.h"
#include "reference.h"

namespace {

struct node {
  std::string name;  // FASTA only
  std::string sequence;
  bool operator==(const node& o) const { return name == o.name && sequence == o.sequence; }
};

// The rules, applied to the whole text at once: lines end at LF; FASTA when
// the first line with anything but blanks, tabs and CRs starts with '>',
// after a UTF-8 byte-order mark if there is one (a one-per-line list keeps
// every byte, the mark included); in FASTA a line loses one CR before its
// LF, a header starts a record named up to the first blank or tab, and the
// other lines are joined into the record's sequence.
std::vector<node> reference_nodes(const std::string& text, bool& fasta) {
  std::vector<node> nodes;
  const std::string mark = "\xef\xbb\xbf";
  const size_t start = text.compare(0, 3, mark) == 0 ? 3 : 0;
  const size_t first = text.find_first_not_of(" \t\r\n", start);
  fasta = first != std::string::npos && text[first] == '>' && (first == start || text[first - 1] == '\n');
  if (!fasta) {
    for (auto& line : reference::split_lines(text)) nodes.push_back({"", line});
    return nodes;
  }
  size_t at = first;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    const bool ended = lf != std::string::npos;
    if (!ended) lf = text.size();
    std::string line = text.substr(at, lf - at);
    at = lf + 1;
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '>') {
      nodes.push_back({line.substr(1, line.find_first_of(" \t", 1) - 1), ""});
    } else {
      nodes.back().sequence += line;
    }
  }
  return nodes;
}

// The census of bytes that are not bases, from the same rules: the lines
// that give a sequence bytes (every line of a one-per-line list; in FASTA
// the lines after the first header that are not headers, each without the
// CR before its LF), numbered from 1 in the whole text.
struct census {
  int64_t lines = 0, tab_lines = 0, line = 0, column = 0;
  int32_t node = 0;
  unsigned char byte = 0;
  std::string seen;
  bool more = false;
  bool operator==(const census& o) const {
    return lines == o.lines && tab_lines == o.tab_lines && line == o.line && column == o.column && node == o.node &&
           byte == o.byte && seen == o.seen && more == o.more;
  }
};

bool is_base(unsigned char c) {
  return c < 128 && std::string("ACGTNRYSWKMBDHVUacgtnryswkmbdhvu").find(static_cast<char>(c)) != std::string::npos;
}

census reference_census(const std::string& text, bool fasta) {
  census got;
  int64_t number = 0;
  int32_t node = -1;
  bool started = !fasta;
  const size_t mark = !fasta ? 0 : (text.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0);
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    const bool ended = lf != std::string::npos;
    if (!ended) lf = text.size();
    std::string line = text.substr(at, lf - at);
    if (at == 0) line.erase(0, mark);
    at = lf + 1;
    ++number;
    if (!fasta) {
      ++node;
    } else {
      if (!line.empty() && line[0] == '>') {
        started = true;
        ++node;
        continue;
      }
      if (!started) continue;
      if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    }
    bool odd = false, tab = false;
    for (size_t k = 0; k < line.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(line[k]);
      if (is_base(c)) continue;
      if (got.line == 0) {
        got.line = number;
        got.column = static_cast<int64_t>(k) + 1;
        got.node = node;
        got.byte = c;
      }
      odd = true;
      tab = tab || c == '\t';
      if (got.seen.find(static_cast<char>(c)) == std::string::npos) {
        if (got.seen.size() < 5)
          got.seen.push_back(static_cast<char>(c));
        else
          got.more = true;
      }
    }
    got.lines += odd;
    got.tab_lines += odd && tab;
  }
  return got;
}

census census_of(const kestravin::odd_bytes& o) {
  return {o.lines, o.tab_lines, o.line, o.column, o.node, o.byte, o.seen, o.more};
}

std::vector<node> nodes_of(const kestravin::tir_list& list) {
  std::vector<node> nodes;
  for (int32_t k = 0; k < list.size(); ++k) {
    node n;
    if (list.named())
      n.name = list.names.substr(list.name_offsets[k], list.name_offsets[k + 1] - list.name_offsets[k]);
    n.sequence.assign(list.codes.begin() + list.offsets[k], list.codes.begin() + list.offsets[k + 1]);
    nodes.push_back(n);
  }
  return nodes;
}

// What the reader stores for a sequence: its codes.
std::vector<node> coded(std::vector<node> nodes) {
  for (auto& n : nodes)
    for (auto& c : n.sequence) c = static_cast<char>(kestravin::code_of[static_cast<unsigned char>(c)]);
  return nodes;
}

TEST(Input, FastaRecords) {
  const std::pair<std::string, std::vector<node>> cases[] = {
      {">a\nACGT\n", {{"a", "ACGT"}}},
      {">a\nAC\nGT\n>b\nTT", {{"a", "ACGT"}, {"b", "TT"}}},
      {">a desc here\r\nAC\r\nGT\r\n", {{"a", "ACGT"}}},
      {">a\tdesc\nAC\n", {{"a", "AC"}}},
      {">a\n>b\n>c", {{"a", ""}, {"b", ""}, {"c", ""}}},
      {">", {{"", ""}}},
      {">\n\n\n", {{"", ""}}},
      {"> a\nAC\n", {{"", "AC"}}},
      {">x\r\n\r\nA\r\r\nC\r", {{"x", "A\rC\r"}}},  // one CR per LF; none without one
      {">x\rname\nA C\tG\n", {{"x\rname", "A C\tG"}}},
      {">a\nAC>GT\n;c\n", {{"a", "AC>GT;c"}}},
      {">a\r\r\nA\n", {{"a\r", "A"}}},
      // What editors and other programs put ahead of the first header.
      {"\xef\xbb\xbf>a\nAC\n", {{"a", "AC"}}},
      {"\n\n>a\nAC\n", {{"a", "AC"}}},
      {"\r\n \t\n\r\n>a\nAC\n>b\nG", {{"a", "AC"}, {"b", "G"}}},
      {"\xef\xbb\xbf\r\n\n>\xef\xbb\xbf\n", {{"\xef\xbb\xbf", ""}}},
  };
  for (const auto& [text, nodes] : cases) {
    kestravin::tir_list list;
    ASSERT_TRUE(kestravin::split_list(text.data(), text.size(), list));
    EXPECT_TRUE(list.named());
    EXPECT_EQ(nodes_of(list), coded(nodes)) << text;
    bool fasta;
    EXPECT_EQ(reference_nodes(text, fasta), nodes) << text;
  }
}

TEST(Input, LinesStayLines) {
  // A byte-order mark, or a part of one, stays in a one-per-line list.
  for (const std::string text : {"", "\n", "AC\r\nGT\r\n", " >a\nAC\n", "A\n>b\n", "\x1f\x8b", "\n \t\r\n",
                                 "\n\n \n A\n>b\n", "\xef\xbb\xbf", "\xef\xbb\xbf" "ACGT\n", "\xef\xbb>a\n",
                                 "\xef\xbb\xbf\xef\xbb\xbf>a\n", "\n\xef\xbb\xbf>a\n"}) {
    kestravin::tir_list list, lines;
    ASSERT_TRUE(kestravin::split_list(text.data(), text.size(), list));
    ASSERT_TRUE(kestravin::split_lines(text.data(), text.size(), lines));
    EXPECT_FALSE(list.named());
    EXPECT_EQ(list.codes, lines.codes);
    EXPECT_EQ(list.offsets, lines.offsets);
  }
}

// Random bytes, mostly the ones the rules turn on, split into random pieces
// as reads hand them over.
TEST(Input, RandomTextInRandomPieces) {
  const std::string alphabet = ">>\n\n\n\r\r  \tACGTacgtNRyu\x01\xff*X";
  std::mt19937_64 rng(77);
  for (int round = 0; round < 3000; ++round) {
    std::uniform_int_distribution<size_t> length(0, round % 10 == 0 ? 2000 : 60);
    std::string text(length(rng), 'A');
    for (auto& c : text) c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
    if (round % 2 == 0 && !text.empty()) text[0] = '>';
    // Some FASTA, and some lines, behind a byte-order mark or blank lines.
    if (round % 3 == 0) text.insert(0, round % 4 ? "\n\r\n  \n" : "\xef\xbb\xbf");
    bool fasta;
    const std::vector<node> raw = reference_nodes(text, fasta);
    const std::vector<node> expect = coded(raw);

    // Every other round keeps the bytes as read too, which must change
    // nothing else.
    kestravin::list_reader reader;
    if (round % 2) reader.keep_bytes();
    for (size_t at = 0; at < text.size();) {
      const size_t piece = std::min(text.size() - at, std::uniform_int_distribution<size_t>(0, 9)(rng));
      reader.feed(text.data() + at, piece);
      at += piece;
    }
    ASSERT_TRUE(reader.finish());
    // Bytes that are not bases, wherever the pieces split the lines and
    // their CRs.
    ASSERT_EQ(census_of(reader.odd()), reference_census(text, fasta)) << "round " << round;
    const kestravin::tir_list list = reader.take();
    ASSERT_EQ(list.named(), fasta) << round;
    ASSERT_EQ(nodes_of(list), expect) << "round " << round;
    if (list.named()) {
      ASSERT_EQ(list.name_offsets.size(), list.offsets.size());
    }
    if (round % 2) {
      ASSERT_EQ(list.bytes.size(), list.codes.size()) << "round " << round;
      for (size_t k = 0; k < raw.size(); ++k)
        ASSERT_EQ(list.bytes.substr(static_cast<size_t>(list.offsets[k]), static_cast<size_t>(list.offsets[k + 1] - list.offsets[k])),
                  raw[k].sequence)
            << "round " << round << ", node " << k;
    } else {
      ASSERT_TRUE(list.bytes.empty());
    }

    kestravin::tir_list whole;
    ASSERT_TRUE(kestravin::split_list(text.data(), text.size(), whole));
    ASSERT_EQ(nodes_of(whole), expect) << "round " << round;
  }
}

TEST(Families, Numbering) {
  // {0, 3}, {1, 2, 4}, {5}, {6, 7}: the largest first, then {0, 3} before
  // {6, 7} by their smallest members.
  kestravin::family_forest forest(8);
  for (auto [a, b] : {std::pair{4, 2}, {0, 3}, {1, 4}, {6, 7}, {2, 1}}) forest.join(a, b);
  EXPECT_EQ(forest.numbers(), (std::vector<int32_t>{1, 0, 0, 1, 0, 3, 2, 2}));
  EXPECT_EQ(kestravin::family_forest(0).numbers(), std::vector<int32_t>{});
}

// Random graphs, their edges joined from several threads at once, against
// the search.
TEST(Families, ThreadedJoinsMatchSearch) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 40; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 3000);
    const size_t m = rng() % (2 * static_cast<size_t>(n));
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (size_t e = 0; e < m; ++e)
      edges.push_back({static_cast<int32_t>(rng() % n), static_cast<int32_t>(rng() % n)});
    kestravin::family_forest forest(n);
    const int threads = 1 + round % 4;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (size_t e = static_cast<size_t>(t); e < edges.size(); e += static_cast<size_t>(threads))
          forest.join(edges[e].first, edges[e].second);
      });
    for (auto& w : workers) w.join();
    ASSERT_EQ(forest.numbers(), reference::families(n, edges)) << "round " << round;
  }
}

// The edges kept for the families' layout, rows added from several threads
// at once in any order: the layout is the one of the same edges added in
// row order on one thread.
TEST(Families, KeptEdgesFromThreadsLayOutAsFromOne) {
  std::mt19937_64 rng(9);
  for (int round = 0; round < 20; ++round) {
    const int32_t n = 2 + static_cast<int32_t>(rng() % 2000);
    std::vector<std::vector<kestravin::edge>> rows(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = i + 1; j < n; ++j)
        if (rng() % static_cast<uint64_t>(n) < 2)
          rows[static_cast<size_t>(i)].push_back({j, static_cast<int32_t>(rng() % 20), rng() % 2 == 0});
    std::vector<int64_t> offsets(1, 0);
    for (int32_t k = 0; k < n; ++k) offsets.push_back(offsets.back() + static_cast<int64_t>(rng() % 4));
    kestravin::kept_edges one, many;
    for (int32_t i = 0; i < n; ++i) one.add(i, rows[static_cast<size_t>(i)]);
    const int threads = 2 + round % 3;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (int32_t i = n - 1 - t; i >= 0; i -= threads) many.add(i, rows[static_cast<size_t>(i)]);
      });
    for (auto& w : workers) w.join();
    const kestravin::family_layout a = kestravin::lay_out(n, offsets, one.all());
    const kestravin::family_layout b = kestravin::lay_out(n, offsets, many.all());
    ASSERT_EQ(a.family, b.family) << "round " << round;
    ASSERT_EQ(a.representative, b.representative) << "round " << round;
    ASSERT_EQ(a.members, b.members) << "round " << round;
    ASSERT_EQ(a.flipped, b.flipped) << "round " << round;
    ASSERT_EQ(a.conflicts, b.conflicts) << "round " << round;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (const auto& e : one.all()) pairs.push_back({e.i, e.j()});
    ASSERT_EQ(a.family, reference::families(n, pairs)) << "round " << round;
  }
}

}  // namespace
