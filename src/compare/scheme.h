// The scoring scheme in the form the engine and the kernels use: bytes turned
// into codes once, and the pair score and length bound over codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compare/codes.h"
#include "compare/compare.h"

namespace kestravin {

// Code of a byte for scoring: 0..3 for ACGT/acgt, no_code for the rest.
extern const uint8_t code_of[256];

inline int32_t pair_score(uint8_t a, uint8_t b) { return code_score(a, b); }

// Converts bytes to codes.
std::vector<uint8_t> encode(const char* bytes, size_t length);

}  // namespace kestravin
