// Linked into every test program of a sanitized build, so the options hold
// however the program is started (ctest, by hand, under a debugger).
extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

// Leaks that belong to libraries, not to us. oneTBB keeps the record of a
// scheduler observer when an arena goes away while a worker is leaving it.
const char* __lsan_default_suppressions() { return "leak:tbb::detail::r1::observe\n"; }

}
