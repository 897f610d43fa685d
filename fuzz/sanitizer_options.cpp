// Linked into the program in the sanitizer and fuzz builds only. A sanitizer
// report must end the process with a signal: the sanitizers' own exit status
// is 1, which is the program's "completed", so a test that runs the binary
// could take a report for a good run. ASAN_OPTIONS and UBSAN_OPTIONS from the
// environment still come on top of these.
//
// ASan's handle_sigbus stays at its default (1): that lets the program's own
// SIGBUS handler (platform_posix.cpp, for a map truncated under the run)
// replace ASan's. Fault.MapChangedWhileRead runs that path.
extern "C" const char* __asan_default_options() { return "abort_on_error=1"; }

extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}
