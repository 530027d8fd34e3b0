// Compressed edge lists: each block of text becomes one gzip member or one
// zstd frame on its own, so blocks compress on any thread, in any order,
// and the members (frames) written in order form one valid stream; the
// files of parts concatenate the same way.
#pragma once

#include <string>
#include <vector>

namespace kestravin {

enum class codec { plain, gzip, zstd };

// By the output's name: .gz is gzip, .zst zstd, anything else plain.
codec codec_for(const std::string& path);

// Appends to `out` the compressed form of the pieces, concatenated, as one
// member (frame). Returns false if the library fails (out of memory).
bool compress_block(codec kind, const std::vector<std::string>& pieces, size_t size, std::string& out);

}  // namespace kestravin
