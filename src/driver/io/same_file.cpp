#include "driver/io/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestravin {

namespace {

// A file by what the kernel knows of it: an existing regular file by its
// device and inode (`name` empty), a file still to be made by its
// directory's and its name there.
struct file_key {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  bool operator==(const file_key& o) const {
    return known && o.known && dev == o.dev && ino == o.ino && name == o.name;
  }
};

file_key key_of_stat(const struct stat& st) {
  file_key k;
  if (!S_ISREG(st.st_mode)) return k;  // devices and pipes: never the same file
  k.known = true;
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  return k;
}

file_key key_of(std::string path) {
  struct stat st;
  // A dangling symbolic link is followed to where open() would create the
  // file; a few hops are enough, a loop is left unknown.
  for (int hop = 0; hop < 16 && !path.empty(); ++hop) {
    if (::stat(path.c_str(), &st) == 0) return key_of_stat(st);
    if (errno != ENOENT || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(4096, '\0');
    const ssize_t got = ::readlink(path.c_str(), &target[0], target.size());
    if (got <= 0 || static_cast<size_t>(got) >= target.size()) return {};
    target.resize(static_cast<size_t>(got));
    const size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  if (path.empty() || path.back() == '/' || ::lstat(path.c_str(), &st) == 0) return {};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  file_key k;
  k.known = true;
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  k.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (k.name == "." || k.name == "..") return {};
  return k;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return key_of_stat(sa) == key_of_stat(sb);
}

namespace {

// A file the run reads, by its key: standard input for "-".
file_key input_key(const std::string& input) {
  struct stat st;
  if (input != "-") return key_of(input);
  if (::fstat(STDIN_FILENO, &st) == 0) return key_of_stat(st);
  return {};
}

struct read_file {
  file_key key;
  const char* role;
};

std::string clash(const std::vector<read_file>& inputs, const std::vector<written_file>& files) {
  std::vector<file_key> keys;
  for (const auto& f : files) keys.push_back(key_of(f.path));
  for (size_t k = 0; k < files.size(); ++k)
    for (const auto& in : inputs)
      if (keys[k] == in.key) return "can't write " + files[k].path + ": it is " + in.role;
  for (size_t k = 1; k < files.size(); ++k)
    for (size_t e = 0; e < k; ++e)
      if (keys[k] == keys[e]) return "can't write " + files[k].path + ": it is also " + files[e].role;
  return "";
}

}  // namespace

std::string write_clash(const std::string& input, const std::string& library, const std::vector<written_file>& files) {
  if (library.empty()) return clash({{input_key(input), "the input file"}}, files);
  return clash({{input_key(input), "the input file"}, {input_key(library), "the library file"}}, files);
}

}  // namespace kestravin
