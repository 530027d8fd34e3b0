#include "driver/io/compress.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace kestravin {

namespace {

// gzip at level 1: on edge lists it costs little over half the time of
// zlib's default level 6 for about a tenth more bytes (a 1 GB edge list:
// 25 s against 44 s on one thread, 180 MB against 163 MB). zstd at its own
// default level 3 is smaller and faster than either.
constexpr int gzip_level = 1;
constexpr int zstd_level = 3;

bool ends_with(const std::string& s, const char* suffix, size_t n) {
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool gzip_member(const std::vector<std::string>& pieces, size_t size, std::string& out) {
  z_stream z{};
  // 15 + 16: a gzip header and trailer; zlib writes no name and no time in
  // the header, so the bytes depend on the text alone.
  if (deflateInit2(&z, gzip_level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const size_t at = out.size();
  out.resize(at + deflateBound(&z, static_cast<uLong>(size)) + 64);
  z.next_out = reinterpret_cast<Bytef*>(&out[at]);
  z.avail_out = static_cast<uInt>(out.size() - at);
  bool ok = true;
  for (const auto& piece : pieces)
    for (size_t from = 0; ok && from < piece.size();) {
      const size_t take = std::min<size_t>(piece.size() - from, UINT_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data() + from));
      z.avail_in = static_cast<uInt>(take);
      while (ok && z.avail_in) ok = deflate(&z, Z_NO_FLUSH) == Z_OK;
      from += take;
    }
  int r = Z_OK;
  while (ok && (r = deflate(&z, Z_FINISH)) == Z_OK) {
  }
  ok = ok && r == Z_STREAM_END;
  out.resize(at + z.total_out);
  deflateEnd(&z);
  return ok;
}

struct cctx_free {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

bool zstd_frame(const std::vector<std::string>& pieces, size_t size, std::string& out) {
  // One context a thread, kept from block to block.
  thread_local std::unique_ptr<ZSTD_CCtx, cctx_free> cctx(ZSTD_createCCtx());
  if (!cctx) return false;
  ZSTD_CCtx* c = cctx.get();
  ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, zstd_level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setPledgedSrcSize(c, size);
  const size_t at = out.size();
  out.resize(at + ZSTD_compressBound(size) + 64);
  ZSTD_outBuffer o{&out[at], out.size() - at, 0};
  for (const auto& piece : pieces) {
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    while (in.pos < in.size)
      if (ZSTD_isError(ZSTD_compressStream2(c, &o, &in, ZSTD_e_continue))) return false;
  }
  ZSTD_inBuffer none{nullptr, 0, 0};
  for (;;) {
    const size_t left = ZSTD_compressStream2(c, &o, &none, ZSTD_e_end);
    if (ZSTD_isError(left)) return false;
    if (left == 0) break;
  }
  out.resize(at + o.pos);
  return true;
}

}  // namespace

codec codec_for(const std::string& path) {
  if (ends_with(path, ".gz", 3)) return codec::gzip;
  if (ends_with(path, ".zst", 4)) return codec::zstd;
  return codec::plain;
}

bool compress_block(codec kind, const std::vector<std::string>& pieces, size_t size, std::string& out) {
  if (kind == codec::gzip) return gzip_member(pieces, size, out);
  if (kind == codec::zstd) return zstd_frame(pieces, size, out);
  return false;
}

}  // namespace kestravin
