// A whole text in memory read as the program reads a list: for tests and
// fuzz targets, which hand over their bytes at once.
#pragma once

#include <cstddef>

#include "driver/io/tir_list.h"

namespace kestravin {

// Splits bytes into lines (no extra line after a final LF). Returns false
// when there are more lines, or a longer line, than a 32-bit index can name.
bool split_lines(const char* data, size_t size, tir_list& list);

// The same for either text form, as list_reader reads it.
bool split_list(const char* data, size_t size, tir_list& list);

}  // namespace kestravin
