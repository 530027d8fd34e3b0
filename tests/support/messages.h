// The program's fixed messages as its users see them, written out here once
// rather than taken from the program, so that a change to them shows.
#pragma once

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

}  // namespace expected
