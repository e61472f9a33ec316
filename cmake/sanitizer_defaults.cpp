// Linked into every test program of a sanitized build, so the options hold
// however the program is started (ctest, by hand, under a debugger).
extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

// Leaks that belong to libraries, not to us. libgit2 1.5 keeps the match
// data of its configuration regex when a repository lists an allowed
// extension such as worktreeconfig (the quick unwinder stops inside libpcre2,
// which only libgit2 uses here). glibc keeps a thread's dlerror buffer until
// the thread ends, so a detached worker still running at exit shows it as
// lost. For the same reason libcrypto's state of a thread (libgit2 hashes
// through it) shows as lost when the program ends while the detached thread
// that opened a repository is still leaving.
const char* __lsan_default_suppressions() {
  return "leak:libpcre2-8.so\n"
         "leak:_dlerror_run\n"
         "leak:libcrypto.so\n";
}

}
