// One run: the list (and the library of a run against one), the plan, the
// sink, the edge list and the node files, and the steps that take them from
// the files read to the summary. The command line (cli/main.cpp) tells it
// as a story; a caller holding its list in memory can drive the same run
// and take the edges through its own receiver as well.
//
// Lifetime: a run lives as long as the caller that made it, which for the
// program is main() from the reading of the inputs to its return. Its
// workers are joined inside score(); the stop signals' thread reads its
// edge list until the run ends (~run lets go of it first); nothing else
// outlives a step.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/io/run_config.h"
#include "driver/io/tir_list.h"
#include "driver/run/run_state.h"

namespace kestravin {

class edge_receiver;

// The list and, with --against, the library, as read.
struct run_inputs {
  tir_list list;
  std::optional<tir_list> library;
};

// Reads the list and the library that `config` names, in full, and checks
// their names with --labels. -1 to go on, or the exit status after saying
// why not.
int read_inputs(const run_config& config, run_inputs& inputs);

class run {
 public:
  // `written`: every file the run writes, which must be none that it reads
  // nor one another; `recorded`: the edge list has a run record beside it
  // (never without an edge list, config.edge_list).
  run(const run_config& config, run_inputs inputs, std::vector<written_file> written, bool recorded);
  ~run();
  run(const run&) = delete;
  run& operator=(const run&) = delete;

  // Before open(): every row's selected edges also go to `receiver`.
  void send_edges_to(edge_receiver* receiver);
  // Before open(): what the run says (a note, or why a step cannot go on,
  // each ending in a newline) goes to `hear` rather than to the terminal.
  void say_to(std::function<void(const std::string&)> hear) { hear_ = std::move(hear); }

  // Each step returns -1 to go on, or the exit status after saying why not.
  // The files it writes are checked against those it reads; the rows of
  // its part are planned, their kernels chosen; the edge list is opened
  // (or, with --resume, an earlier one kept), its record and the node
  // table written.
  int open();
  // The rows of this part, on the threads asked for. After stop(): 1, said
  // nowhere, once the workers have been joined; the run is then over, its
  // edge list cut short and its record, if any, still "running", as after
  // a stop signal.
  int score();
  // From any thread, during or before score(): the workers take no further
  // row, and those scoring one finish it.
  void stop() { state_.stopped = true; }
  // The pairs of the rows scored so far, and of all the rows to score (both
  // known once open() has gone on).
  uint64_t pairs_done() const { return state_.pairs_done; }
  uint64_t pairs() const { return state_.kind->pairs(state_.rows); }
  // Everything on disk and the record marked complete, then the summary.
  int finish(std::chrono::steady_clock::time_point started);

 private:
  void tell(const std::string& text) const;  // says it, or hands it to hear_
  bool say_if(bool failed);  // says error_ when `failed`
  void write_record(const record_state& state, bool durable) const;
  int resume();         // open()'s --resume: what an earlier run left, kept and continued
  void start_record();  // open()'s record, before the first edge line
  std::string clash() const;

  run_state state_;
  const std::vector<written_file> written_;
  plan_options options_;
  // --resume: what an earlier run left that this one keeps.
  bool record_kept_ = false;  // the record is this run's and stays; else the run writes its own
  bool complete_ = false;     // the run had ended and its file is whole: nothing is left to do
  uint64_t tail_pairs_ = 0;   // pairs of the continued row that this process writes
  std::string resumed_;       // what it kept, to say; "" when nothing
  std::string error_;
  std::function<void(const std::string&)> hear_;
};

}  // namespace kestravin
