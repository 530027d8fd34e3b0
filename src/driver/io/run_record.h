// The run record: a few lines beside an edge list naming the run that
// writes it, so that --resume continues only a file of this very run.
//
// It is written (atomically) after the edge list is created and before its
// first line, and rewritten, marked complete with the file's length, once
// the edge list is complete. A fresh run removes an older record before it
// truncates the edge list, so a record on disk always describes what the
// edge list beside it holds, or a prefix of it.
#pragma once

#include <cstdint>
#include <string>

namespace kestravin {

struct run_config;
struct tir_list;

// Where the record of an edge list at `output` lives.
std::string record_path(const std::string& output);

// What decides the bytes of the edge list, as the record states it: one
// "key: value" line each, compared in this order.
struct run_identity {
  std::string list;  // sequences and digest of the list as read
  int32_t cutoff = 0;
  int32_t part = 1, parts = 1;
  bool labels = false;
  // A run against a library: its sequences and digest, as for the list,
  // and --best (0: all hits). Empty: a square run, whose record has no
  // such lines (so a record of a square run reads the same as before).
  std::string against;
  int32_t best = 0;
  // --identity and the filters: the figures' columns and which edges are
  // left. A record without their lines (of a run without them) states the
  // defaults: off, and no filter.
  bool identity = false;
  std::string min_identity, min_coverage, min_aligned;  // as fraction_text states them; empty: not given
};
// The identity of a run over `list`, and against `library` unless it is
// null.
run_identity identify(const run_config& config, const tir_list& list, const tir_list* library);

// A 128-bit digest, in hex, of the list as read: the codes the scoring sees,
// where each sequence ends and, for FASTA, the records' names.
std::string list_digest(const tir_list& list);

// The record's text; `complete_bytes` < 0: the run is still going.
std::string record_text(const run_identity& id, int64_t complete_bytes);

struct record_check {
  enum { missing, damaged, differs, running, complete } state = missing;
  std::string difference;    // differs: "the cut-off was 90", ...
  int64_t complete_bytes = -1;
  std::string error;         // the record could not be read: why
};
// Reads the record at `path` and compares it with this run's.
record_check check_record(const std::string& path, const run_identity& id);

// Removes an older record; false with `error` set unless it is gone.
bool remove_record(const std::string& path, std::string& error);

}  // namespace kestravin
