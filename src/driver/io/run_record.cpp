#include "driver/io/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "driver/io/digest.h"
#include "driver/io/run_config.h"
#include "driver/io/tir_list.h"

namespace kestravin {

namespace {

// The layout of the edge lines and of this record; a record of a format
// not listed here is another run's. Format 1 is still read (see the header).
constexpr int format_version = 2;
constexpr const char* header = "Kestravin run record";

// The list digest of format 1: two 64-bit lanes over the same words, each a
// multiply-rotate round with its own seed, then mixed through. Kept only to
// recognise the list of a format-1 record.
class format1_digest {
 public:
  void add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += size;
    for (; size >= 8; p += 8, size -= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      round(word);
    }
    uint64_t last = 0;
    if (size) std::memcpy(&last, p, size);  // an empty vector's data() may be null
    round(last ^ (uint64_t{size} << 56));
  }
  std::string hex() {
    round(length_);
    std::string out;
    for (uint64_t lane : {finish(a_), finish(b_)}) {
      char buf[17];
      for (int k = 15; k >= 0; --k, lane >>= 4) buf[k] = "0123456789abcdef"[lane & 15];
      out.append(buf, 16);
    }
    return out;
  }

 private:
  static constexpr uint64_t p1 = 0x9E3779B185EBCA87ull, p2 = 0xC2B2AE3D27D4EB4Full, p3 = 0x165667B19E3779F9ull;
  static uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
  void round(uint64_t w) {
    a_ = rotl(a_ + w * p2, 31) * p1;
    b_ = rotl(b_ ^ (w * p3), 27) * p2 + p1;
  }
  static uint64_t finish(uint64_t h) {
    h ^= h >> 33;
    h *= p2;
    h ^= h >> 29;
    h *= p3;
    return h ^ (h >> 32);
  }
  uint64_t a_ = 0x27D4EB2F165667C5ull, b_ = 0x85EBCA77C2B2AE63ull;
  uint64_t length_ = 0;
};

struct field {
  const char* key;
  const char* says;      // the difference, before the recorded value
  const char* fallback;  // a line that may be left out: the value it then has; else null
};
// The lines a record may leave out are those of options added after its
// format: written only when not at their defaults, so that a run without
// them has the record it always had, which an earlier version can resume.
const field fields[] = {
    {"format", "the format version was ", nullptr},
    {"list", "the list was ", nullptr},
    {"cut-off", "the cut-off was ", nullptr},
    {"part", "the part was ", nullptr},
    {"labels", "--labels was ", nullptr},
    {"identity", "--identity was ", "off"},
    {"min-identity", "--min-identity was ", "not given"},
    {"min-coverage", "--min-coverage was ", "not given"},
    {"min-aligned", "--min-aligned was ", "not given"},
    {"strand", "--strand was ", "first"},
    {"ends", "--ends was ", "global"},
};

std::vector<std::string> values(const run_identity& id, int format = format_version) {
  auto given = [](const std::string& v) { return v.empty() ? std::string("not given") : v; };
  return {std::to_string(format),
          id.list,
          std::to_string(id.cutoff),
          std::to_string(id.part) + "/" + std::to_string(id.parts),
          id.labels ? "on" : "off",
          id.identity ? "on" : "off",
          given(id.min_identity),
          given(id.min_coverage),
          given(id.min_aligned),
          id.strand == strand_rule::best ? "best" : "first",
          id.ends};
}

// The lines of a run against a library, after the fields above; none for
// a square run.
std::string against_lines(const run_identity& id) {
  if (id.against.empty()) return "";
  return "against: " + id.against + "\nbest: " + (id.best ? std::to_string(id.best) : std::string("all")) + "\n";
}

// How the against lines recorded (`recorded`, "" for none) differ from this
// run's; "" when they do not.
std::string against_difference(const std::string& recorded, const run_identity& id) {
  const std::string now = against_lines(id);
  if (recorded == now) return "";
  if (recorded.empty()) return "it was not run against a library";
  if (now.empty()) return "it was run against a library";
  const size_t lf = recorded.find('\n');
  if (recorded.compare(0, lf + 1, now, 0, now.find('\n') + 1) != 0)
    return "the library was " + recorded.substr(9, lf - 9);
  return "--best was " + recorded.substr(lf + 7, recorded.size() - lf - 8);
}

// "N bytes" as the state writes it; -1 when it is not that.
int64_t byte_count(const std::string& text) {
  const size_t space = text.find(' ');
  if (space == std::string::npos || space == 0 || space > 18 || text.substr(space) != " bytes") return -1;
  int64_t n = 0;
  for (size_t k = 0; k < space; ++k) {
    if (text[k] < '0' || text[k] > '9' || (k == 0 && text[k] == '0' && space > 1)) return -1;
    n = n * 10 + (text[k] - '0');
  }
  return n;
}

// The state line's value after "running" or "complete": format 2's
// ", N bytes, digest D" into `to`; false when it is not that.
bool vouched_bytes(const std::string& text, record_state& to) {
  const size_t comma = text.find(", digest ");
  if (text.compare(0, 2, ", ") != 0 || comma == std::string::npos || text.size() != comma + 9 + 32) return false;
  to.bytes = byte_count(text.substr(2, comma - 2));
  to.digest = text.substr(comma + 9);
  for (char c : to.digest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return to.bytes >= 0;
}

// What either format digests of a list: the codes the scoring sees, where
// each sequence ends and, for FASTA, the records' names.
template <class Digest>
std::string digest_of(const tir_list& list) {
  Digest d;
  d.add(list.offsets.data(), list.offsets.size() * sizeof list.offsets[0]);
  d.add(list.codes.data(), list.codes.size());
  d.add(list.name_offsets.data(), list.name_offsets.size() * sizeof list.name_offsets[0]);
  d.add(list.names.data(), list.names.size());
  return d.hex();
}

std::string format1_list(const tir_list& list) {
  return std::to_string(list.size()) + " sequences, digest " + digest_of<format1_digest>(list);
}

// This run as a format-1 record would state it.
run_identity as_format1(const run_identity& id) {
  run_identity old = id;
  if (id.list_read) old.list = format1_list(*id.list_read);
  if (id.library_read) old.against = format1_list(*id.library_read);
  return old;
}

}  // namespace

std::string record_path(const std::string& output) { return output + ".kestravin"; }

std::string list_digest(const tir_list& list) { return digest_of<content_digest>(list); }

run_identity identify(const run_config& config, const tir_list& list, const tir_list* library) {
  run_identity id;
  auto statement = [](const tir_list& l) { return std::to_string(l.size()) + " sequences, digest " + list_digest(l); };
  id.list = statement(list);
  if (library) {
    id.against = statement(*library);
    id.best = config.best;
  }
  id.cutoff = config.cutoff;
  id.part = config.part;
  id.parts = config.parts;
  id.labels = config.labels;
  id.identity = config.identity;
  const edge_filters& f = config.filters;
  if (f.identity) id.min_identity = fraction_text(f.min_identity);
  if (f.coverage) id.min_coverage = fraction_text(f.min_coverage);
  if (f.aligned) id.min_aligned = std::to_string(f.min_aligned);
  id.strand = config.strand;
  id.ends = config.ends == end_rule::free ? "free" : "global";
  id.list_read = &list;
  id.library_read = library;
  return id;
}

std::string record_text(const run_identity& id, const record_state& state) {
  std::string text = std::string(header) + "\n";
  const std::vector<std::string> v = values(id);
  for (size_t k = 0; k < v.size(); ++k)
    if (!fields[k].fallback || v[k] != fields[k].fallback) text += std::string(fields[k].key) + ": " + v[k] + "\n";
  text += against_lines(id);
  return text + "state: " + (state.complete ? "complete, " : "running, ") + std::to_string(state.bytes) +
         " bytes, digest " + state.digest + "\n";
}

record_check check_record(const std::string& path, const run_identity& id) {
  record_check r;
  // Without O_NONBLOCK a pipe's open would wait for a writer, forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      r.state = record_check::damaged;
      r.error = std::strerror(errno);
    }
    return r;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.state = record_check::damaged;
    if (S_ISDIR(st.st_mode)) r.error = std::strerror(EISDIR);
    ::close(fd);
    return r;
  }
  // A record is a few hundred bytes; anything much longer is not one.
  std::string text(4096, '\0');
  size_t have = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &text[have], text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) r.error = std::strerror(errno);
      break;
    }
    have += static_cast<size_t>(got);
    if (have == text.size()) break;
  }
  ::close(fd);
  text.resize(have);
  r.state = record_check::damaged;
  if (!r.error.empty() || have == 4096) return r;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) return r;  // a record always ends with a line feed
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  if (lines.size() < 2 || lines[0] != header) return r;
  // The format decides how the rest reads: a format-1 record names the list
  // by its old digest and vouches for no bytes.
  r.format = lines[1] == "format: 1" ? 1 : format_version;
  const run_identity& now = r.format == 1 ? as_format1(id) : id;
  const std::vector<std::string> v = values(now, r.format);
  size_t at = 1;  // the next line to read
  for (size_t k = 0; k < v.size(); ++k) {
    const std::string key = std::string(fields[k].key) + ": ";
    std::string recorded;
    if (at < lines.size() && lines[at].compare(0, key.size(), key) == 0) {
      recorded = lines[at++].substr(key.size());
    } else if (fields[k].fallback) {
      recorded = fields[k].fallback;
    } else {
      return r;
    }
    if (recorded != v[k]) {
      r.state = record_check::differs;
      r.difference = fields[k].says + recorded;
      return r;
    }
  }
  // The against lines, when there are any, before the state.
  std::string against;
  for (const char* key : {"against: ", "best: "}) {
    if (at + 1 >= lines.size() || lines[at].compare(0, std::strlen(key), key) != 0) break;
    against += lines[at++] + "\n";
  }
  if ((!against.empty() && against.find("\nbest: ") == std::string::npos)) return r;
  if (const std::string difference = against_difference(against, now); !difference.empty()) {
    r.state = record_check::differs;
    r.difference = difference;
    return r;
  }
  if (at + 1 != lines.size()) return r;
  const std::string& state = lines.back();
  if (r.format == 1) {
    if (state == "state: running") {
      r.state = record_check::running;
    } else if (state.compare(0, 17, "state: complete, ") == 0 &&
               (r.vouched.bytes = byte_count(state.substr(17))) >= 0) {
      r.state = record_check::complete;
      r.vouched.complete = true;
    }
  } else if (state.compare(0, 14, "state: running") == 0 && vouched_bytes(state.substr(14), r.vouched)) {
    r.state = record_check::running;
  } else if (state.compare(0, 15, "state: complete") == 0 && vouched_bytes(state.substr(15), r.vouched)) {
    r.state = record_check::complete;
    r.vouched.complete = true;
  }
  return r;
}

bool remove_record(const std::string& path, std::string& error) {
  // An edge list's name a few bytes short of the limit leaves no room for
  // a record: there is none to remove then.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENAMETOOLONG) return true;
  error = "can't write " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace kestravin
