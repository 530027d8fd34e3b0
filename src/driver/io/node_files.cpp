/*
 * Writes the tables about nodes (names and lengths, families, representatives, family members) and
 * formats edge rows that carry names. open comes first and creates the requested files, so that a
 * bad path fails there; finish comes once the edges are in and fills what is still open. Without a
 * library the node table is written whole in open, as it needs only the list; against a library it
 * waits for finish, because its last column is the hit counts. open keeps pointers to the lists
 * and counts, so they must outlive finish.
 */
#include "driver/io/node_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <tuple>

#include "compare/figures/figures.h"
#include "driver/io/edge_format.h"
#include "driver/io/families.h"
#include "driver/io/family_members.h"
#include "driver/io/hit_counts.h"
#include "driver/io/messages.h"
#include "driver/io/run_config.h"
#include "driver/io/tir_list.h"

namespace kestravin {

namespace {

// A table goes out in writes of about a megabyte.
constexpr size_t table_write_size = size_t{1} << 20;

void append_number(std::string& out, int64_t value) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// O_TRUNC empties an existing file as soon as it is opened, before there is anything to put in it.
int create(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

// A table of one line per node, `line` appending line k; written in blocks
// and closed. On failure says which file and why.
template <typename Line>
bool write_table(int fd, const std::string& path, int32_t nodes, Line line, std::string& error) {
  std::string text;
  bool ok = true;
  for (int32_t k = 0; k < nodes && ok; ++k) {
    line(text, k);
    if (text.size() >= table_write_size) {
      ok = write_all(fd, text);
      text.clear();
    }
  }
  // Writes the last partial block; after a failed write it is skipped, so errno still holds that
  // write's reason for the message below.
  ok = ok && write_all(fd, text);
  if (!ok) error = cannot_write(path, errno);
  // close can report a write error that came late, so it counts as failure too. It runs even when
  // a write has failed, but then the first error is the one kept.
  if (::close(fd) != 0 && ok) {
    error = cannot_write(path, errno);
    ok = false;
  }
  return ok;
}

// Node k's name: the FASTA record's name, or for a one-per-line list the
// index.
void append_name(std::string& out, const tir_list& list, int32_t k) {
  if (!list.named()) return append_number(out, k);
  // Names lie end to end in one string: name k runs from offset k up to offset k + 1, so the
  // offsets hold one entry more than there are names.
  const int64_t from = list.name_offsets[static_cast<size_t>(k)];
  const int64_t to = list.name_offsets[static_cast<size_t>(k) + 1];
  out.append(list.names, static_cast<size_t>(from), static_cast<size_t>(to - from));
}

}  // namespace

// Appends one line per edge to text without clearing it. row is looked up in list and e.j in
// targets, which may be different lists. figures is null for lines without figures, and otherwise
// must run parallel to edges, as entry k goes with edge k.
void format_named_row(std::string& text, const tir_list& list, const tir_list& targets, int32_t row,
                      const std::vector<edge>& edges, const alignment_figures* figures) {
  // One character more than the figures need, for the newline put after them.
  char line_end[figure_chars + 1];
  for (size_t k = 0; k < edges.size(); ++k) {
    const edge& e = edges[k];
    append_name(text, list, row);
    text += '\t';
    append_name(text, targets, e.j);
    text += '\t';
    append_number(text, e.score);
    text += e.same_strand ? "\tSameStrand" : "\tDiffStrand";
    if (!figures) {
      text += '\n';
      continue;
    }
    char* end = put_figures(line_end, figures[k]);
    *end++ = '\n';
    text.append(line_end, end);
  }
}

// Defined here, where the types behind forest_ and kept_ are complete, as destroying them
// requires.
node_files::node_files() = default;
node_files::~node_files() = default;

bool node_files::open(const run_config& config, const tir_list& list, const library_nodes* against,
                      std::string& error) {
  list_ = &list;
  if (against) {
    library_ = against->library;
    hits_ = against->hits;
    first_ = against->first;
    last_ = against->last;
    // With no node table asked for, or no counts to fill it, there is nothing to create. The
    // family options below are not looked at in a run against a library.
    if (config.nodes.empty() || !hits_) return true;
    nodes_path_ = config.nodes;
    nodes_fd_ = create(nodes_path_);
    if (nodes_fd_ < 0) {
      error = cannot_write(nodes_path_, errno);
      return false;
    }
    return true;
  }
  // Left unset, the family table gives node numbers instead of names.
  if (config.labels) labelled_ = &list;
  if (!config.families.empty()) {
    families_path_ = config.families;
    families_fd_ = create(families_path_);
    if (families_fd_ < 0) {
      error = cannot_write(families_path_, errno);
      return false;
    }
    forest_ = std::make_unique<family_forest>(list.size());
  }
  // The two FASTA outputs are opened alike: the path is stored for later error messages, and an
  // empty option leaves its descriptor alone.
  for (auto [path, fd_of, given] : {std::tuple{&representatives_path_, &representatives_fd_, &config.representatives},
                                    std::tuple{&members_path_, &members_fd_, &config.family_fasta}}) {
    if (given->empty()) continue;
    *path = *given;
    *fd_of = create(*path);
    if (*fd_of < 0) {
      error = cannot_write(*path, errno);
      return false;
    }
  }
  if (config.lays_out_families()) kept_ = std::make_unique<kept_edges>();
  // Clamped to 1 so that 0, the option not given, keeps families of any size. sized_ remembers
  // whether it was given, which the clamped value no longer shows.
  min_family_size_ = std::max(config.min_family_size, 1);
  sized_ = config.min_family_size > 0;
  if (config.nodes.empty()) return true;
  const int fd = create(config.nodes);
  if (fd < 0) {
    error = cannot_write(config.nodes, errno);
    return false;
  }
  return write_table(fd, config.nodes, list.size(), [&](std::string& text, int32_t k) {
    append_number(text, k);
    text += '\t';
    append_name(text, list, k);
    text += '\t';
    // The length is the distance between neighbouring offsets: with offsets 0, 12, 30, node 1 has
    // length 18.
    append_number(text, list.offsets[static_cast<size_t>(k) + 1] - list.offsets[static_cast<size_t>(k)]);
    text += '\n';
  }, error);
}

// index<TAB>name<TAB>length<TAB>file<TAB>hits: the list's lines, then the
// library's records, each numbered from 0 as the edges number them. hits
// counts the node's edge lines; 0 is a line with no hit at the cut-off
// (with --best, no kept hit), "-" a line of another part, not scored here.
bool node_files::finish_library(std::string& error) {
  if (nodes_fd_ < 0) return true;
  const int fd = nodes_fd_;
  // write_table closes the descriptor, so the member gives it up first; a second call then returns
  // at the check above.
  nodes_fd_ = -1;
  const int32_t lines = list_->size();
  return write_table(fd, nodes_path_, lines + library_->size(), [&](std::string& text, int32_t node) {
    const bool line = node < lines;
    // Rows run through both lists in one count. With 5 lines and 3 records, row 6 is record 6 - 5
    // = 1 of the library.
    const int32_t k = line ? node : node - lines;
    const tir_list& from = line ? *list_ : *library_;
    append_number(text, k);
    text += '\t';
    append_name(text, from, k);
    text += '\t';
    append_number(text, from.offsets[static_cast<size_t>(k) + 1] - from.offsets[static_cast<size_t>(k)]);
    text += line ? "\tlist\t" : "\tlibrary\t";
    if (!line)
      append_number(text, static_cast<int64_t>(hits_->record(k)));
    else if (k >= first_ && k < last_)
      append_number(text, static_cast<int64_t>(hits_->line(k)));
    else
      text += '-';
    text += '\n';
  }, error);
}

// The families laid out, in family order, those of fewer than
// --min-family-size members left out (the families are numbered by
// decreasing size, so the rest is a prefix). A representative:
// ">NAME family=K size=S" and its sequence as read; a member: ">NAME
// family=K strand=+" (or -, its bytes reverse-complemented). One line a
// sequence.
bool node_files::finish_layout(std::string& error) {
  family_layout layout = lay_out(list_->size(), list_->offsets, kept_->all());
  // The edges have done their work once laid out, so their memory goes before any text is built.
  kept_.reset();
  const int32_t min_size = min_family_size_;
  summary_.given = true;
  summary_.min_size = min_size;
  int32_t kept_families = 0;
  // Stops at the first family that is too small, relying on the decreasing order: sizes 9, 4, 4, 2
  // with a minimum of 4 keep three families.
  while (kept_families < static_cast<int32_t>(layout.size.size()) && layout.size[static_cast<size_t>(kept_families)] >= min_size)
    ++kept_families;
  summary_.families = kept_families;
  for (int32_t f = 0; f < kept_families; ++f) {
    summary_.members += layout.size[static_cast<size_t>(f)];
    if (layout.conflicts[static_cast<size_t>(f)]) summary_.conflicts.emplace_back(f, layout.conflicts[static_cast<size_t>(f)]);
  }
  const auto sequence = [&](std::string& text, int32_t k, bool flip) {
    const size_t from = static_cast<size_t>(list_->offsets[static_cast<size_t>(k)]);
    const size_t to = static_cast<size_t>(list_->offsets[static_cast<size_t>(k) + 1]);
    if (flip) {
      // The buffer keeps its capacity from one sequence to the next, which saves an allocation for
      // each flipped member.
      thread_local std::string turned;
      reverse_complement_bytes(list_->bytes.data() + from, to - from, turned);
      text += turned;
    } else {
      text.append(list_->bytes, from, to - from);
    }
    text += '\n';
  };
  bool ok = true;
  if (representatives_fd_ >= 0) {
    const int fd = representatives_fd_;
    representatives_fd_ = -1;
    // Here a row is a family, not a node; the representative's node index comes from the layout.
    ok = write_table(fd, representatives_path_, kept_families, [&](std::string& text, int32_t f) {
      const int32_t r = layout.representative[static_cast<size_t>(f)];
      text += '>';
      append_name(text, *list_, r);
      text += " family=";
      append_number(text, f);
      text += " size=";
      append_number(text, layout.size[static_cast<size_t>(f)]);
      text += '\n';
      sequence(text, r, false);
    }, error);
  }
  if (!ok && members_fd_ >= 0) {
    ::close(members_fd_);  // the run has failed: the family FASTA stays as created
    members_fd_ = -1;
  }
  if (ok && members_fd_ >= 0) {
    const int fd = members_fd_;
    members_fd_ = -1;
    // Summed over the kept families above: sizes 9, 4 and 4 give 17, so the first 17 entries of
    // layout.members are written.
    const int32_t count = static_cast<int32_t>(summary_.members);  // the kept families' members lead
    ok = write_table(fd, members_path_, count, [&](std::string& text, int32_t at) {
      // at is a position in family order and k the node found there. flipped and family are
      // indexed by node, so they take k, not at.
      const int32_t k = layout.members[static_cast<size_t>(at)];
      const bool flip = layout.flipped[static_cast<size_t>(k)] != 0;
      text += '>';
      append_name(text, *list_, k);
      text += " family=";
      append_number(text, layout.family[static_cast<size_t>(k)]);
      text += flip ? " strand=-\n" : " strand=+\n";
      sequence(text, k, flip);
    }, error);
  }
  return ok;
}

bool node_files::finish(std::string& error) {
  if (library_) return finish_library(error);
  // The layout goes first because it fills summary_, which the check below relies on to avoid
  // counting the families twice.
  if (kept_ && !finish_layout(error)) return false;
  if (!forest_) return true;
  const std::vector<int32_t> family = forest_->numbers();
  if (!summary_.given && sized_) {
    // The family table alone, with --min-family-size: its summary, which
    // has no strands to count.
    std::vector<int64_t> size;
    for (const int32_t f : family) {
      // Family numbers need not arrive in order, so the vector grows to the largest seen, with
      // zeros for those not met yet.
      if (static_cast<size_t>(f) >= size.size()) size.resize(static_cast<size_t>(f) + 1, 0);
      ++size[static_cast<size_t>(f)];
    }
    summary_.given = true;
    summary_.strands = false;
    summary_.min_size = min_family_size_;
    // Families 0, 1, 0, 2 have sizes 2, 1, 1; a minimum of 2 then reports one family with two
    // members.
    for (const int64_t members : size)
      if (members >= min_family_size_) {
        ++summary_.families;
        summary_.members += members;
      }
  }
  const int fd = families_fd_;
  families_fd_ = -1;
  // The minimum size affects only the summary: this table has a line for each node, those in small
  // families included.
  return write_table(fd, families_path_, list_->size(), [&](std::string& text, int32_t k) {
    if (labelled_)
      append_name(text, *labelled_, k);
    else
      append_number(text, k);
    text += '\t';
    append_number(text, family[static_cast<size_t>(k)]);
    text += '\n';
  }, error);
}

}  // namespace kestravin
