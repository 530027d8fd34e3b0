// The run record: a few lines beside an edge list naming the run that
// writes it, so that --resume continues only a file of this very run.
//
// It is written (atomically) after the edge list is created and before its
// first line, rewritten about once a second with a checkpoint (the length
// and digest of a prefix of the edge list that ends at a row boundary), and
// rewritten, marked complete with the whole file's length and digest, once
// the edge list is complete. A fresh run removes an older record before it
// truncates the edge list, so a record on disk always describes what the
// edge list beside it holds, or a prefix of it, byte for byte.
//
// Format 1 (0.2.0's successors before checkpoints) had no digest of the edge
// list and another digest of the list; such a record is still read, and its
// file resumed with the checks it had then.
#pragma once

#include <cstdint>
#include <string>

#include "compare/edge.h"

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
  // --strand; a record without its line states the first-strand rule.
  strand_rule strand = strand_rule::first;
  std::string ends = "global";  // --ends; a record without the line states global
  // What the list and library lines were made of, for a format-1 record,
  // whose digests were of another kind: computed only when one is read.
  const tir_list* list_read = nullptr;
  const tir_list* library_read = nullptr;
};
// The identity of a run over `list`, and against `library` unless it is
// null.
run_identity identify(const run_config& config, const tir_list& list, const tir_list* library);

// A 128-bit digest (XXH3-128), in hex, of the list as read: the codes the
// scoring sees, where each sequence ends and, for FASTA, the records' names.
std::string list_digest(const tir_list& list);

// How far the edge list is vouched for: its first `bytes` bytes, whose
// digest is `digest`, are this run's; `complete`: they are the whole file.
struct record_state {
  bool complete = false;
  int64_t bytes = 0;
  std::string digest;  // content_digest's hex of those bytes; empty in a format-1 record
};

// The record's text, in the current format.
std::string record_text(const run_identity& id, const record_state& state);

struct record_check {
  enum { missing, damaged, differs, running, complete } state = missing;
  std::string difference;  // differs: "the cut-off was 90", ...
  int format = 0;          // of a record read: 1 or 2
  // running or complete: the checkpoint, or the whole file. A format-1
  // record has no digest, and while running no length (0).
  record_state vouched;
  std::string error;  // the record could not be read: why
};
// Reads the record at `path` and compares it with this run's. A record that
// is not a regular file (a pipe, a device, or a link to one) is damaged, and
// is found so without waiting on it; a directory cannot be read.
record_check check_record(const std::string& path, const run_identity& id);

// Removes an older record; false with `error` set unless it is gone.
bool remove_record(const std::string& path, std::string& error);

}  // namespace kestravin
