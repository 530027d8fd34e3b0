// What a run is asked to do, as the command line gave it: the files it
// reads and writes and the switches that shape their bytes. Plain data, so
// that the code writing those files needs nothing of the grammar.
#pragma once

#include <cstdint>
#include <string>

#include "compare/kernels/abi.h"
#include "compare/dispatch/request.h"
#include "compare/edge.h"
#include "driver/io/edge_filter.h"

namespace kestravin {

struct run_config {
  std::string input, output;
  int32_t cutoff = 5;
  int32_t threads = 1;  // 0: every CPU this process may use
  int32_t part = 1, parts = 1;
  bool part_given = false;  // --part given, even as 1/1: the run is a part of a split
  bool quiet = false;     // silences both kinds of progress
  bool progress = false;  // progress lines on standard error, terminal or not
  std::string stats;      // where to write the run summary; empty: nowhere
  // Node naming and families (node_files.h): empty paths write nothing.
  std::string nodes, families;
  // The families' representatives and their members turned to the
  // representative's strand, as FASTA (family_members.h); empty: none.
  std::string representatives, family_fasta;
  int32_t min_family_size = 0;  // --min-family-size N: smaller families left out of those files and the summary; 0: none
  bool labels = false;
  bool resume = false;    // keep what an earlier run of the same list wrote
  bool strict = false;    // a list or library with bytes that are not bases refused, not noted
  // --against: the list's lines scored against this library's records
  // instead of against each other; empty: a square run.
  std::string against;
  int32_t best = 0;  // --best K: a line's K best library hits; 0: all
  // Each edge's figures written after its strand (--identity), and the
  // filters an edge must pass besides the cut-off; either has the figures
  // computed.
  bool identity = false;
  edge_filters filters;
  // --strand: which strand a pair's edge stands on when both could.
  strand_rule strand = strand_rule::first;
  // --ends: the alignment scored, global (every base in a column) or the
  // overlap (end gaps free); the figures and the filters follow it.
  end_rule ends = end_rule::global;
  // False: no edge list and no run record, and no edge line is even
  // formatted; the edges go to the run's receiver alone. For a caller in
  // process (the Python module); the option parser never clears it.
  bool edge_list = true;
  // Whether the run lays its families out (family_members.h), keeping its
  // edges to do so.
  bool lays_out_families() const { return !representatives.empty() || !family_fasta.empty(); }
  // What the environment asks of the kernels (KESTRAVIN_KERNEL,
  // KESTRAVIN_CALIBRATE), read once by the run's entrance; the option
  // parser never sets it.
  kernel_request kernels;
};

// A file the run writes, and what a message calls it when another file the
// run reads or writes would be the same one.
struct written_file {
  std::string path;
  const char* role;  // "the edge list", "the run record", ...
};

}  // namespace kestravin
