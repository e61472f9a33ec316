/*
 * Feeds hand-written escape sequences, random bytes and the output of a real shell to the mark
 * scanner, the shell tracker and the pty wrapper. Table cases go through one scanner or one fresh
 * tracker each, and where a chunk ends is part of the input, since a sequence may be cut at any
 * byte. The take_ calls hand over what has gathered and leave nothing behind, so checks on them
 * depend on their order. The time is an argument of feed_at, which lets a test fix a duration
 * exactly.
 */
#include "terminal/marks.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <random>

namespace quibra::terminal {
namespace {

using Clock = std::chrono::steady_clock;

// One scanner sees all chunks in order, so a sequence begun in one chunk can end in the next.
// feed() appends to the vector, which therefore ends up with the marks of the whole input.
std::vector<Mark> scan(const std::vector<std::string>& chunks) {
  MarkScanner scanner;
  std::vector<Mark> marks;
  for (const auto& c : chunks) scanner.feed(c, marks);
  return marks;
}

Mark kind(Mark::Kind k) { return Mark{.kind = k}; }
// An empty status means the command ended without a readable number, which differs from status 0;
// command_end({}) builds that case.
Mark command_end(std::optional<std::int32_t> status) { return Mark{.kind = Mark::CommandEnd, .exit_status = status}; }

// The default end is BEL; passing ESC and a backslash gives the other terminator, ST. osc("133;A")
// yields ESC ]133;A BEL.
std::string osc(std::string_view payload, std::string_view end = "\x07") {
  return "\x1b]" + std::string(payload) + std::string(end);
}

TEST(MarksTest, ScannerFindsMarksWhateverTheChunks) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Mark> marks;
  };
  // The introducer takes 4 bytes, so with 4996 more the sequence reaches 5000 before its BEL. The
  // case using it also sends a normal mark afterwards, to show that the scanner recovers.
  const std::string long_osc = "\x1b]2;" + std::string(4996, 'x') + "\x07";
  // An OSC can give two marks, as the requests word does, and then their order counts: the prompt
  // first, the announcement second. ESC c is written as two literals because "\x1bc" would be read
  // as a single hex escape.
  const Case cases[] = {
      {"split between ESC and ]", {"out\x1b", "]133;A\x07"}, {kind(Mark::PromptStart)}},
      {"split inside the payload and the ST", {"\x1b]13", "3;B\x1b", "\\"}, {kind(Mark::PromptEnd)}},
      {"an OSC of 5000 bytes is abandoned", {long_osc, osc("133;C")}, {kind(Mark::OutputStart)}},
      {"ESC ] then a whole OSC", {"\x1b]\x1b]133;C\x1b\\"}, {kind(Mark::OutputStart)}},
      {"invalid UTF-8 gives nothing", {osc("2;\xff"), osc("133")}, {}},
      {"D;0", {osc("133;D;0")}, {command_end(0)}},
      {"D alone and D;abc have no status", {osc("133;D"), osc("133;D;abc")}, {command_end({}), command_end({})}},
      {"D; 2 ;x", {osc("133;D; 2 ;x")}, {command_end(2)}},
      {"D;-15", {osc("133;D;-15")}, {command_end(-15)}},
      {"AB is no subcommand", {osc("133;AB"), osc("133;E")}, {}},
      {"the requests word among fields",
       {osc("133;A;cl=m;quibc=requests", "\x1b\\")},
       {kind(Mark::PromptStart), kind(Mark::RequestsAnnounced)}},
      {"a longer word is not it", {osc("133;A;quibc=requests2")}, {kind(Mark::PromptStart)}},
      {"titles are one line", {osc("0;a\tb"), osc("2;x")},
       {Mark{.kind = Mark::Title, .text = "ab"}, Mark{.kind = Mark::Title, .text = "x"}}},
      {"folder", {osc("7;file:///tmp")}, {Mark{.kind = Mark::Folder, .text = "file:///tmp"}}},
      {"progress and status",
       {osc("9;4;1;5"), osc("9;2;x"), osc("7501;state=done"), osc("7501;state=nope")},
       {Mark{.kind = Mark::Progress, .progress = Progress{ProgressKind::Working, 5}},
        Mark{.kind = Mark::Status, .report = status::parse("state=done")}}},
      {"ESC c resets, ESC ESC c too", {"\x1b" "c", "\x1b\x1b" "c", "\x1b[c"}, {kind(Mark::Reset), kind(Mark::Reset)}},
      {"unknown numbers", {osc("8;;http://x"), osc("52;c;aGk=")}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.chunks), c.marks) << c.name;
}

// The output of a command is what lies between 133;C and 133;D, and it comes back as a short list
// of cleaned lines.
TEST(MarksTest, CapturedOutputBecomesAFewLines) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> lines;
  };
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\r\n\n   \n";
  std::vector<std::string> sixteen;
  for (int i = 1; i <= 16; ++i) sixteen.push_back("line " + std::to_string(i));
  // Some shells print a lone % or # before the prompt when output lacks a final newline. It is
  // removed only as the last line, even when wrapped in colours or followed by spaces and carriage
  // returns; a % further up is real output and stays.
  const Case cases[] = {
      {"10,000 bytes keep 4096", std::string(10000, 'x'), {std::string(4096, 'x')}},
      {"at most 16 non-blank lines", twenty, sixteen},
      {"a trailing % line removed", "one\ntwo\x1b[1m\n % \n", {"one", "two"}},
      {"a root shell's # too", "one\n\x1b[7m#\x1b[27m   \r \r", {"one"}},
      {"only the last line", "%\nx\n", {"%", "x"}},
      {"colours and titles stripped", "\x1b[31mred\x1b[0m\x1b]2;t\x07!\n", {"red!"}},
  };
  for (const auto& c : cases) {
    MarkScanner scanner;
    std::vector<Mark> marks;
    scanner.feed(osc("133;C") + c.output + osc("133;D;0"), marks);
    EXPECT_EQ(scanner.take_output(), c.lines) << c.name;
    // The first take emptied the capture, so a second one must not return the same lines again.
    EXPECT_TRUE(scanner.take_output().empty()) << c.name;
  }
}

TEST(MarksTest, StripEscapesLeavesText) {
  // Inside an OSC, an ESC that is not followed by a backslash does not end it, so " x" still
  // belongs to the title. A sequence cut off by the end of the text vanishes whole, and a byte
  // that is not UTF-8 becomes U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb", "a\nb"},
      {"\x1b]0;title\x1b x\x1b\\after", "after"},
      {"\x1b[1;31mred\x1b(Bok\x1b#8", "redok"},
      {"cut \x1b(", "cut "},
      {"cut \x1b]2;never ends", "cut "},
      {"cut \x1b[12", "cut "},
      {"lone\x1b", "lone"},
      {"bad \xff", "bad \uFFFD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(marks::strip_escapes(in), out) << in;
}

TEST(MarksTest, FileUrlsOnAMachineNamedMyhost) {
  const std::optional<std::string> host = "myhost";
  // The host may be empty, localhost in any case, or this machine's name with a domain after it.
  // Escapes that are malformed or cut short, like %zz and %4, stay as written, and a drive letter
  // loses the slash before it. A URL without a path gives nothing.
  const std::pair<std::string, std::optional<std::filesystem::path>> cases[] = {
      {"file://otherhost/tmp", std::nullopt},
      {"file://myhost.example.org/tmp/a%20b", "/tmp/a b"},
      {"file://myhost/tmp/%zz%4", "/tmp/%zz%4"},
      {"file:///C:/Users", "C:/Users"},
      {"file://LOCALHOST/srv", "/srv"},
      {"file://myhost", std::nullopt},
      {"http://myhost/tmp", std::nullopt},
      {"file:///%ff", "/\uFFFD"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(marks::parse_file_url(url, host), path) << url;
  // With our own name unknown, a URL that names a host cannot be matched and is refused.
  EXPECT_FALSE(marks::parse_file_url("file://myhost/tmp", std::nullopt));
  EXPECT_TRUE(marks::local_host());
}

// The check gets a mutable tracker because the take_ calls change it, and some checks feed it
// further.
struct TrackerCase {
  const char* name;
  std::vector<std::string> chunks;
  std::function<void(ShellTracker&)> check;
};

TEST(MarksTest, TrackerFollowsTheShell) {
  const TrackerCase cases[] = {
      {"a full command",
       {osc("7;file:///tmp/") + osc("133;A;quibc=requests") + "$ " + osc("133;B"), "echo hi\r\n" + osc("133;C"),
        "hi\r\n", osc("133;D;3") + osc("7;file:///tmp") + osc("133;A")},
       [](ShellTracker& t) {
         auto s = t.state();
         EXPECT_EQ(s.folder, std::filesystem::path("/tmp/"));  // the same folder without "/" kept the first
         // The prompt that opened the command and the one after it both count.
         EXPECT_EQ(s.prompt_count, 2u);
         EXPECT_EQ(s.finished_count, 1u);
         EXPECT_TRUE(s.integrated && s.at_prompt);
         auto done = t.take_finished();
         ASSERT_EQ(done.size(), 1u);
         EXPECT_EQ(done[0].output_lines, std::vector<std::string>{"hi"});
         EXPECT_EQ(done[0].exit_status, 3);
         EXPECT_TRUE(t.take_finished().empty());
         EXPECT_FALSE(t.requests_word());  // the prompt after the command did not announce
       }},
      {"prompt, command, prompt without an end",
       {osc("133;A") + osc("133;B") + osc("133;C") + "x\n" + osc("133;A")},
       [](ShellTracker& t) {
         auto done = t.take_finished();
         ASSERT_EQ(done.size(), 1u);
         // The second 133;A closes the command that never sent its 133;D. The output is kept, but
         // there is no status to report.
         EXPECT_EQ(done[0].exit_status, std::nullopt);
         EXPECT_EQ(done[0].output_lines, std::vector<std::string>{"x"});
       }},
      {"titles inside a prompt are ignored",
       {osc("133;A") + osc("2;in the prompt") + osc("133;B")},
       [](ShellTracker& t) { EXPECT_EQ(t.title(), std::nullopt); }},
      {"a command's title, then an empty one",
       {osc("133;A") + osc("133;B") + osc("133;C") + osc("2;vim")},
       [](ShellTracker& t) {
         EXPECT_EQ(t.title(), "vim");
         EXPECT_FALSE(t.at_prompt());
         // An empty title clears the one set before it instead of being stored as an empty string.
         t.feed_at(osc("2;"), Clock::now());
         EXPECT_EQ(t.title(), std::nullopt);
       }},
      {"a prompt drops the title and settles the status",
       {osc("2;t") + osc("7501;state=working:id=a") + osc("7501;state=error:id=b") + osc("133;A")},
       [](ShellTracker& t) {
         EXPECT_EQ(t.title(), std::nullopt);
         // The prompt settles the working record of a, while the error of b outlasts it and is the
         // one shown.
         EXPECT_EQ(t.status()->id, "b");
         EXPECT_FALSE(t.status_program_left());
       }},
      {"ESC c clears every record and lets OSC 9;4 count again",
       {osc("7501;state=error:id=b") + osc("9;4;1;5") + "\x1b" "c" + osc("9;4;1;7")},
       [](ShellTracker& t) {
         // The reset dropped the record of b together with progress 5, so 7 can only come from the
         // last sequence. OSC 9;4 carries no id, hence the empty one below.
         EXPECT_EQ(t.status()->progress, 7);
         EXPECT_EQ(t.status()->id, "");
       }},
      {"queries are counted, blocked is noticed",
       {osc("7501;?") + osc("7501; ? ") + osc("7501;state=blocked")},
       [](ShellTracker& t) {
         // Spaces around the question mark do not matter, so both forms count. Taking the number
         // sets it back to zero.
         EXPECT_EQ(t.take_queries(), 2u);
         EXPECT_EQ(t.take_queries(), 0u);
         EXPECT_TRUE(t.take_became_blocked());
         EXPECT_FALSE(t.take_became_blocked());
         EXPECT_FALSE(t.integrated());  // status alone is no integration
       }},
      {"a folder of another host is kept out",
       {osc("7;file://elsewhere/x")},
       [](ShellTracker& t) {
         EXPECT_EQ(t.state().folder, std::nullopt);
         // The mark still proves that the shell reports itself, even though its folder was
         // refused.
         EXPECT_TRUE(t.integrated());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The host name decides which folder URLs count as local; with "myhost", the URL for
    // "elsewhere" is foreign.
    ShellTracker tracker("myhost");
    for (const auto& chunk : c.chunks) tracker.feed_at(chunk, Clock::now());
    c.check(tracker);
  }
}

// The return value of feed_at tells whether the shown state moved, so repeating a mark must return
// false.
TEST(MarksTest, FeedReportsChangesOnlyWhenSomethingShownMoved) {
  ShellTracker t("myhost");
  auto now = Clock::now();
  EXPECT_FALSE(t.feed_at("plain output", now));
  EXPECT_TRUE(t.feed_at(osc("133;A") + osc("133;B"), now));
  EXPECT_FALSE(t.feed_at(osc("133;B"), now));  // redrawn prompt
  EXPECT_TRUE(t.feed_at(osc("133;C"), now));
  // The command started at now and ends 2 seconds later by the passed time, so the duration is
  // exact however slowly the test runs.
  EXPECT_TRUE(t.feed_at(osc("133;D;0"), now + std::chrono::seconds(2)));
  EXPECT_EQ(t.take_finished().at(0).duration, std::chrono::seconds(2));
  EXPECT_TRUE(t.feed_at(osc("7;file:///a"), now));
  // A trailing slash does not make it another folder, so nothing shown has changed.
  EXPECT_FALSE(t.feed_at(osc("7;file:///a/"), now));
  t.feed_at(osc("133;A;quibc=requests"), now);
  EXPECT_TRUE(t.requests_word());
}

// Typing is detected by comparing a shared counter with its value at the prompt.
TEST(MarksTest, TypedSincePromptFollowsTheInputCounter) {
  // Starting at 5 rather than 0 shows that only growth since the prompt matters. The counter goes
  // 5 at the first prompt, 6 typed, 7 during the command, 7 again as the new baseline, then 8
  // typed.
  auto inputs = std::make_shared<std::atomic<std::uint64_t>>(5);
  ShellTracker t("myhost", inputs);
  auto now = Clock::now();
  t.feed_at(osc("133;A") + osc("133;B"), now);
  EXPECT_FALSE(t.state().typed_since_prompt);
  ++*inputs;
  EXPECT_TRUE(t.state().typed_since_prompt);
  t.feed_at(osc("133;C"), now);
  EXPECT_FALSE(t.state().typed_since_prompt);  // a command runs
  // Input given to the running command must not count as typed at the next prompt.
  ++*inputs;
  t.feed_at(osc("133;D;0") + osc("133;A") + osc("133;B"), now);
  EXPECT_FALSE(t.state().typed_since_prompt);
  ++*inputs;
  EXPECT_TRUE(t.state().typed_since_prompt);

  // Without a counter there is nothing to compare, so the answer stays false.
  ShellTracker alone("myhost");
  alone.feed_at(osc("133;A") + osc("133;B"), now);
  EXPECT_FALSE(alone.state().typed_since_prompt);
}

// Random bytes rich in the bytes that drive the scanner, with whole marks
// between them.
std::string noise(std::mt19937& rng, std::size_t size) {
  // The last entry is a title without a terminator, long enough to make the scanner abandon it in
  // the middle of the stream.
  static const std::string whole_marks[] = {
      osc("133;A;quibc=requests"), osc("133;B"), osc("133;C"), osc("133;D;1", "\x1b\\"), osc("7;file:///tmp/x"),
      osc("2;title"), osc("7501;state=working:id=a/b"), osc("7501;?"), osc("9;4;1;20"), "\x1b" "c",
      "\x1b]2;" + std::string(5000, 'y'),
  };
  static const char interesting[] = {'\x1b', ']', '\\', '\x07', ';', '1', '3', 'A', 'D', 'c', '\n', '%', '\xff'};
  std::string out;
  // The loop may overshoot size by one whole mark, at most the 5004 bytes of the long title, so
  // the string need not grow again.
  out.reserve(size + 6000);
  std::uniform_int_distribution<int> choice(0, 99);
  while (out.size() < size) {
    // Of 100 values, 0 to 2 add a whole mark, 3 to 39 one byte that drives the scanner, and 40 to
    // 99 any byte at all.
    int r = choice(rng);
    if (r < 3) {
      // The distribution includes both of its bounds, hence the size minus one.
      out += whole_marks[std::uniform_int_distribution<std::size_t>(0, std::size(whole_marks) - 1)(rng)];
    } else if (r < 40) {
      out += interesting[std::uniform_int_distribution<std::size_t>(0, std::size(interesting) - 1)(rng)];
    } else {
      // The standard does not allow a char type for this distribution, so an int is drawn and
      // narrowed.
      out += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    }
  }
  return out;
}

// The same 20 MiB goes through one scanner in random chunks and through another byte by byte;
// where the chunks end must not change the marks.
TEST(MarksTest, RandomChunksGiveTheMarksOfByteByByteAndBoundedMemory) {
  std::mt19937 rng(20261228);
  const std::string bytes = noise(rng, 20 << 20);
  MarkScanner chunked, single;
  ShellTracker tracker("myhost");
  std::vector<Mark> a, b;
  std::size_t marks = 0, peak = 0;
  auto now = Clock::now();
  for (std::size_t at = 0; at < bytes.size();) {
    // Chunks of up to 9000 bytes can hold an abandoned OSC whole or cut it anywhere; the minimum
    // keeps the last chunk inside the buffer.
    std::size_t n = std::min(bytes.size() - at, std::uniform_int_distribution<std::size_t>(1, 9000)(rng));
    std::string_view chunk = std::string_view(bytes).substr(at, n);
    chunked.feed(chunk, a);
    for (char c : chunk) single.feed(std::string_view(&c, 1), b);
    // Comparing after each chunk, before both vectors are cleared, stops the run close to the
    // first difference and names its offset.
    ASSERT_EQ(a, b) << "at byte " << at;
    marks += a.size();
    a.clear();
    b.clear();
    tracker.feed_at(chunk, now);
    tracker.take_finished();  // the session drains it every frame
    peak = std::max(peak, tracker.footprint());
    at += n;
  }
  // Noise that produced hardly any marks would let the comparison pass without testing anything.
  EXPECT_GT(marks, 10000u);
  // The tracker's memory must not grow with the amount of input.
  EXPECT_LT(peak, 64u * 1024);
}

TEST(MarksTest, MarkedPtyWakesOncePerChunkThatChangedSomething) {
  // Each "read x" holds the script until the test writes a newline, so prompt, folder and plain
  // text arrive in separate steps. Turning echo off keeps those newlines out of the output.
  auto pty = pty::Pty::spawn(pty::Spawn{
      .program = "/bin/sh",
      .args = {"-c", "stty -echo; printf '\\033]133;A\\007'; read x; printf '\\033]7;file:///tmp\\007'; read x; "
                     "printf 'plain\\n'; read x"}});
  ASSERT_TRUE(pty) << pty.error().message;
  auto tracker = std::make_shared<ShellTracker>(marks::local_host());
  int wakes = 0;
  MarkedPty marked(std::move(*pty), tracker, [&] { ++wakes; });
  std::string seen;
  // Reads until `done` holds, checking that every wake came with a chunk
  // that changed the shell state.
  auto pump = [&](auto done) {
    // The deadline keeps a silent shell from hanging the test; the checks after the pump then fail
    // instead.
    auto until = Clock::now() + std::chrono::seconds(20);
    while (!done() && Clock::now() < until) {
      pollfd p{marked.master(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[4096];
      // The state has to be taken before the read, because the read itself feeds the tracker and
      // may call the wake callback.
      auto before = tracker->state();
      int wakes_before = wakes;
      auto n = marked.read(buf);
      // An error or an empty read means the shell's side is closed, which ends the pump.
      if (!n || *n == 0) return;
      seen.append(buf, *n);
      EXPECT_EQ(wakes - wakes_before, tracker->state() == before ? 0 : 1);
    }
  };
  pump([&] { return tracker->state().prompt_count == 1; });
  EXPECT_EQ(wakes, 1);
  ASSERT_TRUE(marked.write("\n"));
  pump([&] { return tracker->state().folder.has_value(); });
  EXPECT_EQ(tracker->state().folder, std::filesystem::path("/tmp"));
  EXPECT_EQ(wakes, 2);
  ASSERT_TRUE(marked.write("\n"));
  pump([&] { return seen.find("plain") != std::string::npos; });
  // Plain text passes through to the reader but moves nothing in the shell state, so the count
  // stays at 2.
  EXPECT_EQ(wakes, 2);
  ASSERT_TRUE(marked.write("\n"));
  pump([] { return false; });  // to the end
  EXPECT_EQ(wakes, 2);
  marked.release();
}

}  // namespace
}  // namespace quibra::terminal
