// The program's fixed messages as its users see them, written out here once
// rather than taken from the program, so that a change to them shows.
#pragma once

#include <string>

namespace expected {

const std::string syntax =
    "Error in sytax!\n"
    "   ./Kestravin <input_TIR_list.dat> <output.graph_edges.dat> [MinScoreCutOff]\n";

}  // namespace expected
