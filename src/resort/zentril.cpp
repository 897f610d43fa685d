// zentril: copies a linker map file to "____wrk.map" with its Publics by
// Value section sorted by address, every other line in its place.
#include <cstdio>
#include <new>

#include "mapfile/platform.h"
#include "resort/console.h"
#include "resort/exit_status.h"
#include "resort/run.h"

int main(int argc, char* argv[]) {
  zentril::KeepRunningOnWriteSignals();
  zentril::Console console(stdout);
  try {
    return zentril::Run(argc, argv, console);
  } catch (const std::bad_alloc&) {
    // Entries report running out of memory themselves; this is for the
    // few small buffers of the start.
    console.OutOfMemory();
    zentril::Cleanup(console);
    return zentril::kExitFailed;
  }
}
