// Rows of one plan scored by several threads at once, as a run's workers
// share it, for the tests that check the engine's shared stores.
#pragma once

#include <cstdint>
#include <string>

#include "compare/engine/engine.h"

// Rows [0, rows) of `plan`, taken in turn by `threads` threads, each with
// its own scratch; the edge lines of all of them in row order.
std::string rows_on_threads(const kestravin::pair_plan& plan, int32_t rows, int threads);
