/*
 * Compares what two paths resolve to, not their spelling.
 */
#include "same_file.h"

#include <sys/stat.h>

namespace kestravin {

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Checking only sa's type suffices: matching device and inode make sb the same file.
  return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace kestravin
