#include "driver/io/digest.h"

// Inlined: the hash is a handful of functions, and the binary then needs no
// libxxhash at run time (only its header to build).
#define XXH_INLINE_ALL
#include <xxhash.h>


namespace kestravin {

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
  // Fails only for a null state, which this one never is.
  if (size) (void)XXH3_128bits_update(&state_->xxh, data, size);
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
