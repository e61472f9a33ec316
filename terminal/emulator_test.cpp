/*
 * Feeds literal escape sequences to the processor and checks the screen, the modes, the events and
 * the exact bytes that reach libvterm; the last tests cover scrollback, wide characters and the
 * fair mutex. In the fixture each feed stands for one read, so where a test cuts its strings is
 * part of what it checks. Events pile up in the listener for a whole test, so the counts are
 * totals since its start. Time moves only when a test changes now.
 */
#include "terminal/emulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quibra::terminal::emulator {
namespace {

using namespace std::chrono_literals;

struct Recorder final : Listener {
  std::vector<Event> events;
  void send_event(Event e) override { events.push_back(std::move(e)); }
  // Copies the matches in order of arrival and leaves the record as it is, so a later call returns
  // the earlier events again.
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events)
      if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
  }
};

// A terminal, a processor on a clock the test moves, and a count of what
// libvterm receives.
class ProcessorTest : public ::testing::Test {
 protected:
  // The clock is a callback, so a change to now counts from the next advance on.
  ProcessorTest() : processor([this] { return now; }) {
    terminal.set_input_hook([this](std::string_view b) { received += b; });
  }
  void feed(std::string_view bytes) { processor.advance(terminal, listener, bytes); }

  Processor::Clock::time_point now{std::chrono::seconds(1000)};
  Terminal terminal{20, 5, 100};
  Processor processor;
  Recorder listener;
  std::string received;
};

TEST_F(ProcessorTest, TitleSplitAcrossWritesIsOneEvent) {
  feed("\x1b]0;hel");
  EXPECT_TRUE(listener.events.empty());
  feed("lo\a");
  auto titles = listener.all<event::TitleSet>();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].title, "hello");
  // The processor consumes titles itself; not even the held first half leaks to libvterm.
  EXPECT_EQ(received, "");

  // A title may hold ";"; an empty one resets.
  feed("\x1b]2;a;b\x1b\\\x1b]2;\a");
  titles = listener.all<event::TitleSet>();
  // Two, because "hello" is still recorded. Only the first ";" separates, so "a;b" stays whole,
  // and both ST and BEL end a title.
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[1].title, "a;b");
  EXPECT_EQ(listener.all<event::TitleReset>().size(), 1u);
}

TEST_F(ProcessorTest, SequencesOnlyReachLibvtermWhole) {
  // A mark split between ESC and "]" is never seen by libvterm.
  feed("\x1b");
  feed("]133;A\a");
  EXPECT_EQ(received, "");

  // Text around a CSI split in three: libvterm gets the text and the whole CSI.
  feed("ab\x1b[3");
  // Text ahead of an unfinished sequence goes out at once; only the ESC [ 3 is held.
  EXPECT_EQ(received, "ab");
  feed("1");
  feed("mcd");
  EXPECT_EQ(received, "ab\x1b[31mcd");
  EXPECT_EQ(terminal.row_text(0), "abcd");
  // SGR 31 is 30 + 1, hence palette index 1.
  EXPECT_EQ(terminal.cell(0, 2).fg, (CellColor{.kind = CellColor::Kind::Indexed, .index = 1}));

  // DCS and other OSCs are dropped; a control inside a CSI still acts once.
  received.clear();
  feed("\x1bP1$r\x1b\\\x1b]7;file:///x\a\x1b]7501;x\a\x1b[1\n;1H");
  // The line feed inside the last CSI comes out ahead of it, and the CSI follows without it.
  EXPECT_EQ(received, "\n\x1b[1;1H");
}

TEST_F(ProcessorTest, TrackedModesReadBackAfterSetAndReset) {
  struct Case {
    const char* mode;
    bool Modes::*flag;
  };
  const Case cases[] = {
      {"1", &Modes::app_cursor},          {"1000", &Modes::mouse_click},    {"1002", &Modes::mouse_drag},
      {"1003", &Modes::mouse_motion},     {"1005", &Modes::utf8_mouse},     {"1006", &Modes::sgr_mouse},
      {"1007", &Modes::alternate_scroll}, {"2004", &Modes::bracketed_paste},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    feed(std::string("\x1b[?") + c.mode + "h");
    EXPECT_TRUE(terminal.modes().*c.flag);
    // Comparing the whole struct also catches a number that switches a second flag, or a flag left
    // over from the case before.
    Modes only;
    only.*c.flag = true;
    EXPECT_EQ(terminal.modes(), only);
    feed(std::string("\x1b[?") + c.mode + "l");
    EXPECT_EQ(terminal.modes(), Modes{});
  }
  // Several in one sequence, split; the alternate screen still reaches libvterm.
  feed("\x1b[?1049;10");
  // The cut falls inside a number: 10 and 06 have to join to 1006.
  feed("06;2004h");
  EXPECT_TRUE(terminal.alt_screen());
  EXPECT_TRUE(terminal.modes().sgr_mouse);
  EXPECT_TRUE(terminal.modes().bracketed_paste);

  // A full reset forgets them, and the colours a program set.
  feed("\x1b]4;1;#ff0000\a\x1b" "c");
  EXPECT_EQ(terminal.modes(), Modes{});
  EXPECT_EQ(terminal.color_override(1), std::nullopt);
}

TEST_F(ProcessorTest, ClipboardStoreAndLoad) {
  feed("\x1b]52;c;aGk=\a");
  auto stores = listener.all<event::ClipboardStore>();
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].text, "hi");

  feed("\x1b]52;c;not base64!\a");
  // Still the one store from before: text that does not decode raises no event.
  EXPECT_EQ(listener.all<event::ClipboardStore>().size(), 1u);

  feed("\x1b]52;c;?\a");
  auto loads = listener.all<event::ClipboardLoad>();
  ASSERT_EQ(loads.size(), 1u);
  // Three bytes make four base64 characters without padding. The reply ends in ST although the
  // query ended in BEL.
  EXPECT_EQ(loads[0].reply("hi!"), "\x1b]52;c;aGkh\x1b\\");
}

TEST_F(ProcessorTest, ColourQueriesAndOverrides) {
  feed("\x1b]10;?\a\x1b]4;1;?;300;?\a\x1b]11;?;?\x1b\\");
  auto queries = listener.all<event::ColorQuery>();
  // One from OSC 10, one from OSC 4 (300 is past the table and is skipped) and two from OSC 11,
  // whose second "?" moves on to the next number, 12, the cursor.
  ASSERT_EQ(queries.size(), 4u);
  EXPECT_EQ(queries[0].index, kForegroundColor);
  // Replies carry 16 bits a channel, made by repeating the byte: e5 becomes e5e5.
  EXPECT_EQ(queries[0].reply({0xe5, 0xe5, 0xe5}), "\x1b]10;rgb:e5e5/e5e5/e5e5\x1b\\");
  EXPECT_EQ(queries[1].index, 1);
  EXPECT_EQ(queries[1].reply({0xcd, 0, 0}), "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\");
  EXPECT_EQ(queries[2].index, kBackgroundColor);
  EXPECT_EQ(queries[3].index, kCursorColor);
  EXPECT_EQ(queries[3].reply({1, 2, 3}), "\x1b]12;rgb:0101/0202/0303\x1b\\");

  feed("\x1b]4;1;rgb:ff/80/0;2;#00ff00\a\x1b]10;rgb:ffff/ffff/ffff\a");
  // Channels come with differing digit counts: 80 is 128, a lone 0 is 0, and ffff below scales
  // down to 255.
  EXPECT_EQ(terminal.color_override(1), (Rgb{255, 128, 0}));
  EXPECT_EQ(terminal.color_override(2), (Rgb{0, 255, 0}));
  EXPECT_EQ(terminal.color_override(kForegroundColor), (Rgb{255, 255, 255}));
  // With a number, 104 resets that colour alone; the bare 104 further down clears colour 2 as
  // well.
  feed("\x1b]104;1\a");
  EXPECT_EQ(terminal.color_override(1), std::nullopt);
  EXPECT_EQ(terminal.color_override(2), (Rgb{0, 255, 0}));
  feed("\x1b]104\a\x1b]110\a");
  EXPECT_EQ(terminal.color_override(2), std::nullopt);
  EXPECT_EQ(terminal.color_override(kForegroundColor), std::nullopt);

  // The background and the cursor colour reset apart from each other.
  feed("\x1b]11;#102030\a\x1b]12;#405060\a\x1b]111\a");
  EXPECT_EQ(terminal.color_override(kBackgroundColor), std::nullopt);
  EXPECT_EQ(terminal.color_override(kCursorColor), (Rgb{0x40, 0x50, 0x60}));
  feed("\x1b]112\a");
  EXPECT_EQ(terminal.color_override(kCursorColor), std::nullopt);
  EXPECT_EQ(received, "");
}

TEST_F(ProcessorTest, LibvtermAnswersBecomeWriteBacksAndSizeQueriesAreOurs) {
  feed("\x1b[6n");
  auto writes = listener.all<event::WriteBack>();
  ASSERT_EQ(writes.size(), 1u);
  // Reports count from 1, so the cursor at row 0, column 0 answers 1;1.
  EXPECT_EQ(writes[0].bytes, "\x1b[1;1R");

  feed("\x1b[14t\x1b[18t\a");
  auto sizes = listener.all<event::SizeQuery>();
  ASSERT_EQ(sizes.size(), 2u);
  TextAreaSize s{.columns = 80, .lines = 24, .cell_width = 8, .cell_height = 16};
  // Height comes before width, in pixels: 24 * 16 = 384 and 80 * 8 = 640. The 18t answer gives
  // lines and columns instead.
  EXPECT_EQ(sizes[0].reply(s), "\x1b[4;384;640t");
  EXPECT_EQ(sizes[1].reply(s), "\x1b[8;24;80t");
  // This BEL stands outside any sequence, so it rings rather than ending one.
  EXPECT_EQ(listener.all<event::Bell>().size(), 1u);
}

TEST_F(ProcessorTest, SynchronizedUpdateHoldsOutputUntilItsReset) {
  const std::string megabyte(1 << 20, 'x');
  feed("\x1b[?2026h");
  ASSERT_TRUE(processor.sync_pending());
  EXPECT_EQ(processor.sync_deadline(), now + 150ms);
  feed(megabyte);
  EXPECT_EQ(processor.synced_bytes(), megabyte.size());
  EXPECT_EQ(terminal.row_text(0), "");
  EXPECT_EQ(received, "");

  // The message that ends the update is not all held: its reader wakes.
  feed("x\x1b[?2026l");
  // The feed is 9 bytes, the x and an 8-byte reset; fewer than 9 means that not all of it counted
  // as held.
  EXPECT_LT(processor.synced_bytes(), 9u);
  EXPECT_FALSE(processor.sync_pending());
  EXPECT_EQ(terminal.row_text(0), std::string(20, 'x'));
  // The extra byte is the x before the reset: neither the set nor the reset of 2026 is passed on.
  EXPECT_EQ(received.size(), megabyte.size() + 1);
}

TEST_F(ProcessorTest, SynchronizedUpdateAppliesAfterItsTimeout) {
  feed("\x1b[?2026hab");
  EXPECT_LT(processor.synced_bytes(), 10u);  // the set itself was not held
  // One millisecond short of the deadline. The c that follows is held too and does not push the
  // deadline back.
  now += 149ms;
  feed("c");
  EXPECT_EQ(processor.synced_bytes(), 1u);
  EXPECT_EQ(terminal.row_text(0), "");
  now += 1ms;
  // Even an empty read checks the clock, and exactly 150 ms already counts as over.
  feed("");
  EXPECT_FALSE(processor.sync_pending());
  EXPECT_EQ(terminal.row_text(0), "abc");

  // The parse thread's path: end_sync at the deadline.
  feed("\x1b[?2026hde");
  // The clock has not moved since the set, so this ends the update without waiting for the
  // deadline.
  processor.end_sync(terminal);
  EXPECT_EQ(terminal.row_text(0), "abcde");
}

TEST_F(ProcessorTest, SynchronizedUpdateOverItsLimitIsApplied) {
  feed("\x1b[?2026h");
  // Controls libvterm passes over quickly fill the buffer behind one letter.
  feed("y" + std::string(Processor::kMaxSyncBytes - 2, '\0'));
  // One letter and kMaxSyncBytes - 2 NULs leave the buffer a single byte below its limit.
  EXPECT_TRUE(processor.sync_pending());
  EXPECT_EQ(terminal.row_text(0), "");
  feed(std::string(1, '\0'));
  // Reaching the limit applies the whole buffer within the same advance, so nothing is left held.
  EXPECT_EQ(processor.synced_bytes(), 0u);
  EXPECT_FALSE(processor.sync_pending());
  EXPECT_EQ(terminal.row_text(0), "y");
}

// Whole sequences take a quicker path than those split across reads, and
// libvterm gets its bytes in batches: the screen, what libvterm received,
// the events in their order and the held bytes must not depend on where
// the reads fell.
TEST(ProcessorChunkingTest, WholeAndByteByByteReadsGiveTheSameTerminal) {
  // Also covers an update ended by a list that resets mode 1 as well, and a CSI cut off by the ESC
  // of the next one.
  const std::string stream =
      "a\x1b[31mred\x1b[1;38;5;200mpink\x1b[0m\r\n"
      "\x1b[2\nJ"            // a control inside a CSI acts, the CSI still arrives
      "\x1b[3\x7f" "1mdel"   // DEL inside a CSI is ignored
      "\x1b]0;title\a\x1b[6n\x1b[?1;2004h\x1b[?2026hheld\x1b[?25l\x1b[?2026l"
      "\x1b[?2026hx\x1b[?2026;1l\x1b[18tend\x1b[3 q\x1b[5;6H\x1b[!p\x1b[1\x1b[32mgreen";
  struct Run {
    Terminal terminal{20, 6, 10};
    // A clock that stands still keeps updates from timing out in either run.
    Processor processor{[] { return Processor::Clock::time_point{}; }};
    std::string received;
    // Only the kinds are kept, because the reply functions inside some events cannot be compared.
    std::vector<std::size_t> event_kinds;
    std::size_t synced = 0;
    void feed(std::string_view bytes) {
      processor.advance(terminal, bytes);
      // The processor reports the last advance only, so the byte-by-byte run has to add up its
      // calls.
      synced += processor.synced_bytes();
      for (const auto& e : processor.take_events()) event_kinds.push_back(e.index());
    }
  };
  Run whole, bytewise;
  whole.terminal.set_input_hook([&](std::string_view b) { whole.received += b; });
  bytewise.terminal.set_input_hook([&](std::string_view b) { bytewise.received += b; });
  whole.feed(stream);
  for (char c : stream) bytewise.feed(std::string_view(&c, 1));

  EXPECT_EQ(whole.received, bytewise.received);
  EXPECT_EQ(whole.event_kinds, bytewise.event_kinds);
  EXPECT_EQ(whole.synced, bytewise.synced);
  EXPECT_EQ(whole.terminal.modes(), bytewise.terminal.modes());
  EXPECT_EQ(whole.terminal.cursor_row(), bytewise.terminal.cursor_row());
  EXPECT_EQ(whole.terminal.cursor_column(), bytewise.terminal.cursor_column());
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 20; ++c) EXPECT_EQ(whole.terminal.cell(r, c), bytewise.terminal.cell(r, c)) << r << "," << c;
  // The move to 5;6 counts from 1, so the text lands in row 4 from column 5.
  EXPECT_TRUE(whole.terminal.row_text(4).ends_with("green"));
  // Mode 2004 was set and never reset; the soft reset (CSI ! p) leaves it on.
  EXPECT_TRUE(whole.terminal.modes().bracketed_paste);
  // Guards against both runs agreeing only because each dropped the colour.
  EXPECT_NE(whole.received.find("\x1b[31m"), std::string::npos);
}

TEST(TerminalTest, ScrollbackKeepsTheLinesAboveAndResizeClamps) {
  Terminal t(10, 2, 3);
  Processor p;
  p.advance(t, "1\r\n2\r\n3\r\n4\r\n5\r\n6");
  ASSERT_EQ(t.history_size(), 3u);
  EXPECT_EQ(t.history_line(0).at(0).chars[0], U'4');
  EXPECT_EQ(t.history_line(2).at(0).chars[0], U'2');
  EXPECT_EQ(t.row_text(0), "5");

  t.resize(0, 0);
  EXPECT_EQ(t.columns(), 1);
  EXPECT_EQ(t.lines(), 1);
}

TEST(TerminalTest, WideCharactersAndCursor) {
  Terminal t(10, 3, 0);
  Processor p;
  // The literal is split before b because a hex escape would take it in as another digit. The wide
  // character fills columns 1 and 2, which puts b in column 3.
  p.advance(t, "a\xe4\xb8\xad" "b\x1b[2;4H");
  EXPECT_EQ(t.row_text(0), "a\xe4\xb8\xad" "b");
  EXPECT_EQ(t.cell(0, 1).width, 2);
  EXPECT_EQ(t.cell(0, 3).chars[0], U'b');
  EXPECT_EQ(t.cursor_row(), 1);
  EXPECT_EQ(t.cursor_column(), 3);
}

TEST(FairMutexTest, GuardsLikeAMutex) {
  FairMutex m;
  // A plain int on purpose: without exclusion, increments could get lost and the sum fall short of
  // 4 * 10000.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        std::lock_guard lock(m);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace quibra::terminal::emulator
