// What a run owns, as one plain record: the list (and through its kind the
// library), the plan, the sink, the edge list and the node files. The run
// (run.h) fills it in step by step, and applies what --resume (resume.h) keeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "compare/dispatch/calibrate.h"
#include "compare/engine/engine.h"
#include "driver/io/node_files.h"
#include "driver/io/output.h"
#include "driver/io/run_config.h"
#include "driver/io/run_record.h"
#include "driver/io/tir_list.h"
#include "driver/run/parts.h"
#include "driver/run/row_sink.h"
#include "driver/run/run_kind.h"

namespace kestravin {

struct run_state {
  run_state(const run_config& c, tir_list l) : config(c), list(std::move(l)), sink(c.labels ? &list : nullptr) {}
  run_state(const run_state&) = delete;
  run_state& operator=(const run_state&) = delete;

  const run_config config;  // the cut-off is config.cutoff, and nowhere else
  const tir_list list;
  std::unique_ptr<run_kind> kind;  // square, or against a library (which it owns)
  int32_t threads = 1;
  row_range part;  // the rows of this part
  row_range rows;  // those still to score: --resume moves rows.first past the rows kept
  kernel_calibration kernels;
  owned_plan plan;
  row_sink sink;
  edge_output out;
  node_files nodes;
  std::string record;  // the run record's path; empty: none
  run_identity identity;
  std::atomic<uint64_t> pairs_done{0};
  std::atomic<bool> stopped{false};  // run::stop()
};

}  // namespace kestravin
