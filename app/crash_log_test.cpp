// The crash log in children that really fail: each death test runs this
// program again, the child installs the log, fails, and the parent reads the
// entry from a folder it made and removes. The child finds that folder in the
// environment, so a re-run never makes one of its own.
#include "app/crash_log.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/invariant.h"
#include "base/thread_name.h"

// Outside an anonymous namespace: the backtraces name only exported functions.
namespace quibra::app::crash_log_failures {
// The macro stands two lines below this one, so a line put between them, even a comment, moves it
// away from the expected place and fails the first test.
constexpr int kConstantLine = __LINE__ + 2;
[[gnu::noinline]] void break_invariant_constant() {
  QUIBRA_INVARIANT(false, "the rows are sorted");
}
// Calls the function behind the report directly, as the message is built at run time: rows = 3
// gives "3 rows out of order".
[[gnu::noinline]] void break_invariant_formatted(int rows) {
  base::invariant_failed(std::to_string(rows) + " rows out of order");
}
// The bell character at the end must come out as U+FFFD in the entry.
[[gnu::noinline]] void throw_text() { throw std::runtime_error("the index is gone\x07"); }
// An int has no what(), so the entry is expected to hold kNotText instead of a message.
[[gnu::noinline]] void throw_number() { throw 42; }
// A page the program may not touch: a real fault, not one the sanitizers stop first.
[[gnu::noinline]] void write_to_forbidden_page() {
  // PROT_NONE refuses the store below, which raises SIGSEGV; volatile keeps the compiler from
  // dropping a store nobody reads.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 7;
}
[[gnu::noinline]] void call_abort() { std::abort(); }
}  // namespace quibra::app::crash_log_failures

namespace quibra::app::crash_log {
namespace {

namespace fs = std::filesystem;
namespace fail = crash_log_failures;
using namespace std::string_literals;

constexpr const char* kFolderVariable = "QUIBRA_CRASH_TEST_FOLDER";
// Planted in a settings file and in the environment, then searched for in the finished log.
constexpr std::string_view kSecret = "marker-7f3a9c";

// A file that cannot be opened gives an empty string, so a missing log shows up as zero entries
// and not as an error here.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline drops the newlines and adds nothing after the last one: "a\n\n" gives "a" and "", so an
// entry's closing empty line is the last element.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::size_t entries_in(const std::string& log) {
  std::size_t n = 0;
  for (const auto& l : lines_of(log)) n += l.starts_with("=== ");
  return n;
}

// The child's body: the log installed for the profile folder, then the failure.
template <class F>
void fail_with_log(const fs::path& profile, F&& failure) {
  ::setenv("QUIBC_PROFILE_DIR", profile.c_str(), 1);
  // The header pattern in expect_entry spells out this version, so the two must change together.
  install(build_line("0.1.77"));
  failure();
}

// The parent owns the temporary folder and each child works in the same one, which is how the
// parent can read what a dead child wrote.
class CrashLogDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child runs the test body from its start up to its own death statement, so
    // set-up lines before an EXPECT_EXIT run in the child too and must be harmless when repeated.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // On this branch owner_ stays false, so a child can never remove the folder the parent still
    // has to read.
    if (const char* given = std::getenv(kFolderVariable)) {
      folder_ = given;
    } else {
      // mkdtemp writes the real name over the six X characters, so it needs a writable string, and
      // templ holds the folder's path afterwards.
      std::string templ = (fs::temp_directory_path() / "quibra-crash-XXXXXX").string();
      ASSERT_NE(::mkdtemp(templ.data()), nullptr);
      folder_ = templ;
      owner_ = true;
      ::setenv(kFolderVariable, folder_.c_str(), 1);
    }
    // Only names the folder. Tests that need it beforehand create it; in the others the log has
    // to.
    profile_ = folder_ / "profile";
  }
  void TearDown() override {
    // The owner also clears the variable, or the next test in this process would take the removed
    // folder as a given one.
    if (!owner_) return;
    ::unsetenv(kFolderVariable);
    // With an error code a failed removal is ignored and does not throw out of the tear-down.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path log() const { return profile_ / "crash.log"; }

  fs::path folder_, profile_;
  bool owner_ = false;
};

// Line by line: the header, the thread and place, the message, the frames
// (one naming `function`), and the empty line that ends the entry.
void expect_entry(const std::string& log, const std::string& thread, const std::string& place_pattern,
                  const std::string& message, const std::string& function) {
  // An empty log stops here, before lines[0] is read. A failed ASSERT leaves only this function;
  // the calling test goes on.
  ASSERT_EQ(entries_in(log), 1u) << log;
  utsname machine{};
  ::uname(&machine);
  auto lines = lines_of(log);
  // The processor name comes from uname at run time, so the pattern is not tied to one machine
  // type.
  std::regex header("=== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d\\d:\\d\\d \u00b7 Quibra 0\\.1\\.77 "
                    "\u00b7 linux " + std::string(machine.machine) + " \u00b7 pid [1-9]\\d*");
  EXPECT_TRUE(std::regex_match(lines[0], header)) << lines[0];
  // Both arguments are spliced in as patterns, so "quibra-[ab]" accepts either thread and callers
  // must escape dots in file names.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("thread '" + thread + "' panicked at " + place_pattern + ":")))
      << lines[1];
  auto message_lines = lines_of(message);
  // For a one-line message this asks for more than 5 lines: header, thread, message, "stack
  // backtrace:", at least one frame and the closing empty line.
  ASSERT_GT(lines.size(), 2 + message_lines.size() + 2) << log;
  for (std::size_t i = 0; i < message_lines.size(); ++i) EXPECT_EQ(lines[2 + i], message_lines[i]);
  std::size_t frames = 2 + message_lines.size();
  EXPECT_EQ(lines[frames], "stack backtrace:");
  bool named = false;
  // Stops one short of the end, because the last line is the empty one that closes the entry; an
  // empty line any earlier is a failure.
  for (std::size_t i = frames + 1; i + 1 < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].empty()) << "frame line " << i;
    named = named || lines[i].find(function) != std::string::npos;
  }
  EXPECT_TRUE(named) << function << " in\n" << log;
  // Exactly one empty line at the end, so that entries appended later stay evenly separated.
  EXPECT_TRUE(log.ends_with("\n\n") && !log.ends_with("\n\n\n")) << log;
}

// WTERMSIG has a meaning only after WIFSIGNALED, so the order of the two tests matters.
bool killed_by_abort(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }

TEST_F(CrashLogDeathTest, ABrokenInvariantLeavesItsPlaceAndMessageThenAborts) {
  EXPECT_EXIT(fail_with_log(profile_, fail::break_invariant_constant), killed_by_abort,
              "invariant: the rows are sorted");
  // The text after "invariant: " on stderr is the whole message in the log, and the trailing
  // number in the place is the column, which is left open.
  expect_entry(slurp(log()), "<unnamed>", ".*crash_log_test\\.cpp:" + std::to_string(fail::kConstantLine) + ":\\d+",
               "the rows are sorted", "break_invariant_constant");

  // A formatted message, on a named thread, after the first entry.
  EXPECT_EXIT(fail_with_log(profile_,
                            [] {
                              auto t = base::start_thread("quibra-indexer", [] { fail::break_invariant_formatted(3); });
                            }),
              killed_by_abort, "invariant: 3 rows out of order");
  // The second child appended to the first child's log, so the file must now hold both entries.
  std::string both = slurp(log());
  ASSERT_EQ(entries_in(both), 2u);
  // Skips the two newlines that end the first entry, so the text passed on starts at the second
  // "=== ".
  expect_entry(both.substr(both.find("\n\n=== ") + 2), "quibra-indexer", ".*crash_log_test\\.cpp:\\d+:\\d+",
               "3 rows out of order", "break_invariant_formatted");
}

TEST_F(CrashLogDeathTest, AnUncaughtExceptionLeavesItsTextOrThePlaceholder) {
  struct Case {
    void (*failure)();
    std::string message, function;
  };
  // The parentheses in the function names occur only in demangled frames, so a mangled name would
  // not match.
  for (const Case& c : {Case{fail::throw_text, "the index is gone\uFFFD", "crash_log_failures::throw_text()"},
                        Case{fail::throw_number, std::string(kNotText), "crash_log_failures::throw_number()"}}) {
    SCOPED_TRACE(c.function);
    std::error_code ec;
    // Each case needs an empty start, since expect_entry accepts one entry only.
    fs::remove(log(), ec);
    // Thrown on an unnamed thread, out of its body: std::terminate.
    EXPECT_EXIT(fail_with_log(profile_, [&] { std::thread(c.failure).join(); }), killed_by_abort,
                "terminate called after throwing");
    // Nothing is unwound before std::terminate: the thrower's frame is there, demangled.
    expect_entry(slurp(log()), "<unnamed>", "<unknown>", c.message, c.function);
  }
}

TEST_F(CrashLogDeathTest, AFatalSignalLeavesItsNumberAndNameAndEndsAsWithoutTheLog) {
  struct Case {
    void (*failure)();
    std::string message, function;
  };
  for (const Case& c : {Case{fail::write_to_forbidden_page, "fatal signal 11 (SIGSEGV)", "write_to_forbidden_page"},
                        Case{fail::call_abort, "fatal signal 6 (SIGABRT)", "call_abort"}}) {
    SCOPED_TRACE(c.function);
    std::error_code ec;
    fs::remove(log(), ec);
    // How the child ends without the log (a sanitizer may own the fault).
    int without = -1;
    // Stores the wait status and accepts whatever it is. The parentheses around the lambda keep
    // the macro from splitting it at the comma.
    EXPECT_EXIT(c.failure(), ([&](int status) { return without = status, true; }), "");
    // Proves that the entry read below comes from the second run, the one with the log installed.
    EXPECT_FALSE(fs::exists(log()));
    // The whole wait status must equal the first run's, so the log may change neither the signal
    // nor an exit code.
    EXPECT_EXIT(fail_with_log(profile_,
                              [&] {
                                auto t = base::start_thread("quibra-worker", c.failure);
                              }),
                [&](int status) { return status == without; }, "");
    expect_entry(slurp(log()), "quibra-worker", "<unknown>", c.message, c.function);
  }
}

TEST_F(CrashLogDeathTest, TwoThreadsFailingAtOnceLeaveOneWholeEntry) {
  EXPECT_EXIT(fail_with_log(profile_,
                            [] {
                              // Releases both threads together so that their failures overlap. It
                              // is declared before a and b and so outlives these two objects.
                              std::barrier start(2);
                              auto failing = [&start] {
                                start.arrive_and_wait();
                                fail::break_invariant_formatted(2);
                              };
                              auto a = base::start_thread("quibra-a", failing);
                              auto b = base::start_thread("quibra-b", failing);
                            }),
              killed_by_abort, "invariant: 2 rows out of order");
  std::string entry = slurp(log());
  ASSERT_EQ(entries_in(entry), 1u) << entry;
  // Either thread may win, so the pattern allows both names.
  expect_entry(entry, "quibra-[ab]", ".*crash_log_test\\.cpp:\\d+:\\d+", "2 rows out of order",
               "break_invariant_formatted");
}

TEST_F(CrashLogDeathTest, TheLogIsMovedAsideOnlyWhenTheEntryWouldTakeItPastTheLimit) {
  struct Case {
    std::size_t old_size;
    bool rotated;
  };
  // 1048000 is 576 bytes short of 1048576 and still rotates: the old size plus the new entry
  // decides, not the old size alone.
  for (const Case& c : {Case{0, false}, Case{1000, false}, Case{1048000, true}, Case{1048576, true}}) {
    SCOPED_TRACE(c.old_size);
    std::error_code ec;
    fs::remove_all(profile_, ec);
    fs::create_directories(profile_);
    std::string before(c.old_size, 'o');
    // The old text ends its line so that the new header starts one of its own and is counted.
    // back() on an empty string is undefined, hence the check.
    if (c.old_size > 0) before.back() = '\n';
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child starts; size 0 leaves an empty file.
    std::ofstream(log(), std::ios::binary) << before;
    EXPECT_EXIT(fail_with_log(profile_, fail::break_invariant_constant), killed_by_abort, "");
    std::string now = slurp(log());
    if (c.rotated) {
      EXPECT_EQ(slurp(profile_ / "crash.log.old"), before);
      EXPECT_TRUE(now.starts_with("=== "));
      EXPECT_EQ(entries_in(now), 1u);
    } else {
      EXPECT_FALSE(fs::exists(profile_ / "crash.log.old"));
      EXPECT_EQ(now.substr(0, before.size()), before);
      EXPECT_TRUE(now.substr(before.size()).starts_with("=== "));
    }
  }
}

TEST_F(CrashLogDeathTest, TheFirstEntryMakesThePrivateFolderAndFile) {
  fs::path nested = folder_ / "missing" / "profile";
  // With the umask at 0 no permission bit is masked off, so the 0600 and 0700 found below must be
  // what the log itself asked for.
  EXPECT_EXIT(
      {
        ::umask(0);
        fail_with_log(nested, fail::break_invariant_constant);
      },
      killed_by_abort, "");
  struct stat st{};
  ASSERT_EQ(::stat((nested / "crash.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(entries_in(slurp(nested / "crash.log")), 1u);
}

TEST_F(CrashLogDeathTest, AnUnwritableProfileLeavesOnlyTheUsualReport) {
  // A regular file where a folder should be: not writable even for root.
  fs::create_directories(profile_);
  std::ofstream(folder_ / "plain") << "x";
  // The path leads through a regular file, so creating the profile folder has to fail.
  fs::path under_file = folder_ / "plain" / "profile";
  EXPECT_EXIT(fail_with_log(under_file, fail::break_invariant_constant), killed_by_abort,
              "invariant: the rows are sorted");
  EXPECT_EQ(slurp(folder_ / "plain"), "x");
  // Nothing may be written to another folder in its place.
  EXPECT_TRUE(fs::is_empty(profile_));
}

TEST_F(CrashLogDeathTest, AnEntryHoldsNoEnvironmentAndNoSettings) {
  fs::create_directories(profile_);
  std::ofstream(profile_ / "settings.json") << "{\"default_folder\": \"/home/" << kSecret << "/work\"}\n";
  ::setenv("QUIBRA_CRASH_SECRET", std::string(kSecret).c_str(), 1);
  EXPECT_EXIT(fail_with_log(profile_, [] { std::thread(fail::throw_text).join(); }), killed_by_abort, "");
  // Any ending is accepted, because a sanitizer may handle the fault in its own way.
  EXPECT_EXIT(fail_with_log(profile_, fail::write_to_forbidden_page), [](int) { return true; }, "");
  ::unsetenv("QUIBRA_CRASH_SECRET");
  std::string log_text = slurp(log());
  // Without both entries present, not finding the marker would prove nothing.
  EXPECT_EQ(entries_in(log_text), 2u);
  EXPECT_EQ(log_text.find(kSecret), std::string::npos) << log_text;
}

TEST(CrashLogText, TheHeaderTimeCountsDaysAndOffsetsItself) {
  struct Case {
    std::int64_t seconds;
    std::int32_t nanoseconds, offset;
    std::string text;
  };
  // 1709251199 is the last second of a leap day, and an offset of 3600 carries it into March. 2100
  // has no leap day, so 4107542400 is 1 March in UTC and an offset of -34200 brings it back to 28
  // February. Nanoseconds are cut, not rounded: 999999999 gives .999.
  for (const Case& c : {
           Case{0, 0, 0, "1970-01-01 00:00:00.000 +00:00"},
           Case{0, 0, -3600, "1969-12-31 23:00:00.000 -01:00"},
           Case{1709251199, 999999999, 0, "2024-02-29 23:59:59.999 +00:00"},
           Case{1709251199, 500000000, 3600, "2024-03-01 00:59:59.500 +01:00"},
           Case{951739200, 0, 19800, "2000-02-28 17:30:00.000 +05:30"},
           Case{4107542399, 0, 0, "2100-02-28 23:59:59.000 +00:00"},
           Case{4107542400, 1000000, -34200, "2100-02-28 14:30:00.001 -09:30"},
       }) {
    EXPECT_EQ(header_time(c.seconds, c.nanoseconds, c.offset), c.text) << c.seconds << " " << c.offset;
  }
}

TEST(CrashLogText, AnExceptionTextIsCappedAndHasNoControlCharacters) {
  struct Case {
    std::string text, clean;
  };
  // The two bytes of the accented letter straddle the cap, so the text must end before the letter
  // and not in the middle of it.
  std::string long_text = std::string(kMessageCap - 1, 'a') + "\xC3\xA9" + "tail";
  // A newline stays while the other control characters are replaced. The s suffix keeps the text
  // after the embedded nul, which a plain literal would lose.
  for (const Case& c : {
           Case{"two\nlines", "two\nlines"},
           Case{"nul\0bell\x07 esc\x1b[1m del\x7F cr\r"s,
                "nul\uFFFDbell\uFFFD esc\uFFFD[1m del\uFFFD cr\uFFFD"},
           Case{"bad \xFF byte", "bad \uFFFD byte"},
           Case{long_text, std::string(kMessageCap - 1, 'a')},
       }) {
    EXPECT_EQ(clean_message(c.text), c.clean);
  }
}

}  // namespace
}  // namespace quibra::app::crash_log
