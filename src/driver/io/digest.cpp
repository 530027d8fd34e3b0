#include "driver/io/digest.h"

// Inlined: the hash is a handful of functions, and the binary then needs no
// libxxhash at run time (only its header to build).
#define XXH_INLINE_ALL
#include <xxhash.h>


namespace kestravin {

#if defined(KESTRAVIN_DIGEST_AVX2)
void xxh3_update_avx2(void* state, const void* data, size_t size);  // digest_avx2.cpp

namespace {
const bool avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
}  // namespace
#endif

struct content_digest::state {
  XXH3_state_t xxh;
};

content_digest::content_digest() : state_(new state) { XXH3_128bits_reset(&state_->xxh); }
content_digest::~content_digest() = default;
content_digest::content_digest(const content_digest& other) : state_(new state) {
  XXH3_copyState(&state_->xxh, &other.state_->xxh);
}
content_digest& content_digest::operator=(const content_digest& other) {
  if (this != &other) XXH3_copyState(&state_->xxh, &other.state_->xxh);
  return *this;
}

void content_digest::add(const void* data, size_t size) {
  if (!size) return;
#if defined(KESTRAVIN_DIGEST_AVX2)
  if (avx2) return xxh3_update_avx2(&state_->xxh, data, size);
#endif
  // Fails only for a null state, which this one never is.
  (void)XXH3_128bits_update(&state_->xxh, data, size);
}

std::string content_digest::hex() const {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh));
  std::string out;
  out.reserve(32);
  for (unsigned char byte : canonical.digest) {
    out += "0123456789abcdef"[byte >> 4];
    out += "0123456789abcdef"[byte & 15];
  }
  return out;
}

}  // namespace kestravin
