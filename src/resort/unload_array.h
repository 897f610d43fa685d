// Writes the section's entries to the result file, each line read again.
#pragma once

#include "mapfile/line_buffer.h"
#include "mapfile/result_writer.h"
#include "resort/entry_array.h"
#include "mapfile/failure.h"
#include "resort/hold_array.h"

namespace zentril {

// Puts the entries in key order and writes them all, first to last, with
// those taken aside put in among them.
Failure UnloadArray(EntryArray& entries, ResultWriter& result);

// Re-reads one entry's line into `line` and writes it as a line.
Failure ArrayLoop(const HoldArray& entry, ResultWriter& result,
                  LineBuffer& line);

}  // namespace zentril
