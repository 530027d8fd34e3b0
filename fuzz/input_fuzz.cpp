// Whole files through the loader: raw bytes, or a text compressed here with
// gzip, zstd, xz or bzip2 (one or two members, frames or streams), then maybe
// cut short or with a byte changed. An intact file must load as its text splits (a one-per-
// line list or FASTA, whichever its first byte says); a damaged one must be
// loaded or refused, never crash or hang.
//
// Input: byte 0 picks the packing (bits 0-1: none, gzip, zstd, and then
// bit 3: xz or bzip2) and one or two members (bit 2); byte 1 the damage (0-1 none, 2 cut, 3 a changed
// byte) and the changing mask; bytes 2-3 where. The rest is the text.
#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/io/tir_list.h"
#include "list_split.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::string gzip(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zstd(const std::string& text) {
  ZSTD_CCtx* z = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(z, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const size_t size = ZSTD_compress2(z, &out[0], out.size(), text.data(), text.size());
  if (ZSTD_isError(size)) fail("ZSTD_compress2");
  out.resize(size);
  ZSTD_freeCCtx(z);
  return out;
}

std::string xz(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  size_t size = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                              text.size(), reinterpret_cast<uint8_t*>(&out[0]), &size, out.size()) != LZMA_OK)
    fail("lzma_easy_buffer_encode");
  out.resize(size);
  return out;
}

std::string bzip2(const std::string& text) {
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  unsigned size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(&out[0], &size, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()),
                               9, 0, 0) != BZ_OK)
    fail("BZ2_bzBuffToBuffCompress");
  out.resize(size);
  return out;
}

// Plain text that starts like a compressed file is read as one.
bool starts_packed(const std::string& s) {
  const auto u = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 256u; };
  return (u(0) == 0x1f && u(1) == 0x8b) || s.rfind("\x28\xb5\x2f\xfd", 0) == 0 ||
         ((u(0) & 0xf0) == 0x50 && s.compare(1, 3, "\x2a\x4d\x18") == 0) ||
         s.rfind(std::string("\xfd" "7zXZ\0", 6), 0) == 0 || (s.rfind("BZh", 0) == 0 && u(3) >= '1' && u(3) <= '9');
}

}  // namespace

// The loader's messages go to standard output: not the fuzzer's business.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int packing = data[0] & 3;
  const bool two = data[0] & 4;
  const int damage = data[1] & 3;
  const uint8_t mask = static_cast<uint8_t>(data[1] | 1);
  const size_t at = data[2] | size_t{data[3]} << 8;
  const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

  std::string file;
  if (packing == 0) {
    file = text;
  } else {
    const size_t half = two ? text.size() / 2 : text.size();
    auto pack = packing == 1 ? gzip : packing == 2 ? zstd : data[0] & 8 ? bzip2 : xz;
    file = pack(text.substr(0, half));
    if (two) file += pack(text.substr(half));
  }
  bool known = packing == 0 ? !starts_packed(text) : true;
  if (damage == 2 && at < file.size()) {
    file.resize(at);
    known = false;
  } else if (damage == 3 && !file.empty()) {
    file[at % file.size()] = static_cast<char>(file[at % file.size()] ^ mask);
    known = false;
  }

  const int fd = ::memfd_create("list", 0);
  if (fd < 0) fail("memfd_create");
  if (::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) fail("write");
  kestravin::tir_list list;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::string said;  // handed back, not printed at every input
  const int status = kestravin::load_list(path, list, &said);
  // With strict, the same file is refused exactly when its note was given.
  kestravin::tir_list strict_list;
  std::string refused;
  const int strict_status = kestravin::load_list(path, strict_list, &refused, true);
  ::close(fd);
  if (status != -1 && status != 1) fail("load_list returned " + std::to_string(status));
  const bool noted = status == -1 && said.rfind("note: ", 0) == 0;
  if (status == -1 && !said.empty() && !noted) fail("a list that was read said " + said);
  if (status == -1 && strict_status != (noted ? 1 : -1)) fail("strict and the note disagree: " + said + refused);
  if (!known) return 0;
  if (status != -1) fail("an intact file was refused");
  kestravin::tir_list expect;
  if (!kestravin::split_list(text.data(), text.size(), expect)) fail("split_list refused a small list");
  if (list.codes != expect.codes || list.offsets != expect.offsets || list.names != expect.names ||
      list.name_offsets != expect.name_offsets)
    fail("the loaded list differs from the text's");
  return 0;
}
