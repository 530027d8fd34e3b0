#include "driver/io/node_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "compare/figures/figures.h"
#include "driver/io/edge_format.h"
#include "driver/io/families.h"
#include "driver/io/hit_counts.h"
#include "driver/io/messages.h"
#include "driver/io/run_config.h"
#include "driver/io/tir_list.h"

namespace kestravin {

namespace {

// A table goes out in writes of about a megabyte.
constexpr size_t table_write_size = size_t{1} << 20;

void append_number(std::string& out, int64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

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
  ok = ok && write_all(fd, text);
  if (!ok) error = cannot_write(path, errno);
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
  const int64_t from = list.name_offsets[static_cast<size_t>(k)];
  const int64_t to = list.name_offsets[static_cast<size_t>(k) + 1];
  out.append(list.names, static_cast<size_t>(from), static_cast<size_t>(to - from));
}

}  // namespace

void format_named_row(std::string& text, const tir_list& list, const tir_list& targets, int32_t row,
                      const std::vector<edge>& edges, const alignment_figures* figures) {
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
    if (config.nodes.empty() || !hits_) return true;
    nodes_path_ = config.nodes;
    nodes_fd_ = create(nodes_path_);
    if (nodes_fd_ < 0) {
      error = cannot_write(nodes_path_, errno);
      return false;
    }
    return true;
  }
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
  nodes_fd_ = -1;
  const int32_t lines = list_->size();
  return write_table(fd, nodes_path_, lines + library_->size(), [&](std::string& text, int32_t node) {
    const bool line = node < lines;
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

bool node_files::finish(std::string& error) {
  if (library_) return finish_library(error);
  if (!forest_) return true;
  const std::vector<int32_t> family = forest_->numbers();
  const int fd = families_fd_;
  families_fd_ = -1;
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
