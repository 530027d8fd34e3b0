// The program's fixed messages as its users see them, written out here once
// rather than taken from the program, so that a change to them shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace expected {

const std::string syntax =
    "Error in sytax!\n"
    "   ./Kestravin <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n";

// `text` without the note on sequence bytes that are not bases: for the
// tests whose lists hold such bytes on purpose (CRs, blanks, binary) and
// look at the other messages. The note itself is tested on its own
// (InputForms.BytesThatAreNotBases).
inline std::string without_base_notes(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (line.rfind("note: ", 0) != 0 || line.find(" that are not bases (") == std::string::npos) out += line;
    at = end;
  }
  return out;
}

// What --resume says when it keeps the whole lines of `before` (those
// before a gap of NUL bytes), the part's rows starting at `first`: "" when
// it keeps none.
inline std::string resumed(const std::string& before, int64_t first = 0) {
  std::string kept = before.substr(0, before.find('\0'));
  const size_t end = kept.rfind('\n');
  if (end == std::string::npos) return "";
  kept.resize(end + 1);
  const size_t start = end == 0 ? std::string::npos : kept.rfind('\n', end - 1);
  const int64_t last = std::stoll(kept.substr(start == std::string::npos ? 0 : start + 1));
  return "resumed: kept " + std::to_string(std::count(kept.begin(), kept.end(), '\n')) + " lines (rows " +
         std::to_string(first) + "\u2013" + std::to_string(last) + "), scoring from row " + std::to_string(last + 1) +
         "\n";
}

const std::string already_complete = "already complete: nothing to score\n";

}  // namespace expected
