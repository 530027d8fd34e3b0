#include "driver/run/run_files.h"

#include <sys/stat.h>

#include "driver/io/compress.h"
#include "driver/io/run_record.h"

namespace kestravin {

namespace {

// Do two input names stand for one stream that can be read only once: one
// pipe or socket, or standard input ("-") and another name of it? A regular
// file named twice is read twice, from its start each time.
bool one_stream(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  auto look = [](const std::string& path, struct stat& st) {
    return path == "-" ? ::fstat(0, &st) == 0 : ::stat(path.c_str(), &st) == 0;
  };
  if (a == "-" && b == "-") return true;
  if (!look(a, sa) || !look(b, sb) || sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) return false;
  // A device such as /dev/null reads alike each time it is opened; a
  // terminal does not, and only standard input is one here.
  return S_ISFIFO(sa.st_mode) || S_ISSOCK(sa.st_mode) || (S_ISCHR(sa.st_mode) && (a == "-" || b == "-"));
}

}  // namespace

bool has_record(const run_config& config) {
  // /dev/stdout or /dev/fd/1 redirected to a file is a regular file too,
  // but its record would land in /dev: a file written there to stand for
  // a descriptor has no place beside it.
  for (const char* system : {"/dev/", "/proc/"})
    if (config.output.rfind(system, 0) == 0) return false;
  struct stat st;
  const bool regular = ::stat(config.output.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  return regular && codec_for(config.output) == codec::plain;
}

std::vector<written_file> written_files(const run_config& config) {
  std::vector<written_file> files = {{config.output, "the edge list"}};
  if (has_record(config)) files.push_back({record_path(config.output), "the run record"});
  if (!config.nodes.empty()) files.push_back({config.nodes, "the node table"});
  if (!config.families.empty()) files.push_back({config.families, "the family table"});
  if (!config.representatives.empty()) files.push_back({config.representatives, "the representatives"});
  if (!config.family_fasta.empty()) files.push_back({config.family_fasta, "the family FASTA"});
  if (!config.stats.empty()) files.push_back({config.stats, "the run summary"});
  return files;
}

std::string inputs_problem(const run_config& config) {
  // One standard input cannot be read as two files, under either of its
  // names (- or /dev/stdin), and no more can one pipe: the second read
  // would find it drained and take an empty file for the library.
  if (!config.against.empty() && one_stream(config.input, config.against))
    return "the list and the library cannot both be standard input";
  return "";
}

}  // namespace kestravin
