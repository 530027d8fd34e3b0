/*
 * Each function feeds the whole text in one call and hands over the reader's list even when finish
 * reports failure.
 */
#include "list_split.h"

#include <utility>

namespace kestravin {

bool split_lines(const char* data, size_t size, tir_list& list) {
  line_reader reader;
  reader.feed(data, size);
  const bool ok = reader.finish();
  list = std::move(reader.list);
  return ok;
}

bool split_list(const char* data, size_t size, tir_list& list) {
  list_reader reader;
  reader.feed(data, size);
  const bool ok = reader.finish();
  list = reader.take();
  return ok;
}

}  // namespace kestravin
