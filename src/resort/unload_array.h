// Writes the section's entries to the result file in their final order.
#pragma once

#include "mapfile/failure.h"
#include "mapfile/line_buffer.h"
#include "mapfile/result_writer.h"
#include "resort/entry_array.h"
#include "resort/hold_array.h"

namespace zentril {

// `UnloadArray` sorts the entries and writes them all, first to last, each
// line read again. It stops at the first failure.
Failure UnloadArray(EntryArray& entries, ResultWriter& result);

// `ArrayLoop` writes one entry: it re-reads the entry's line into `line` and
// writes it as a line. A line that is not found again is kCannotRead and is
// not written, not even in part.
Failure ArrayLoop(const HoldArray& entry, ResultWriter& result,
                  LineBuffer& line);

}  // namespace zentril
