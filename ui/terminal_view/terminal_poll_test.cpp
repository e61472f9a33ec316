// The frame's terminal polling: what one drain of events does to the
// clipboard, the tabs' marks, the bell and the window's attention, on the
// test platform's virtual clock; and the same through a session attached to
// a scripted host, whose events arrive on the session's reader thread.
#include <gmock/gmock.h>

#include "terminal/session_testing.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/terminal_view/terminal_tabs.h"

namespace quibra::ui::terminal_poll_test {
namespace {

using namespace std::chrono_literals;
using app::settings::TerminalBell;
namespace ev = terminal::terminal_event;

using Drain = std::vector<std::pair<size_t, std::vector<terminal::TerminalEvent>>>;

// Slot is the tab's index in terminal_ui.tabs, so in these tests 0 is the first terminal and 1 the
// second.
Drain bell_from(size_t slot) { return {{slot, {ev::Bell{}}}}; }

// The output count stays empty, which leaves the duration, the exit code and the slot as the
// inputs a mark can depend on.
terminal::TerminalEvent finished(std::chrono::steady_clock::duration took, std::optional<int32_t> exit) {
  return ev::CommandFinished{terminal::CommandOutcome{.output_lines = {}, .exit_status = exit, .duration = took}};
}

class TerminalPolling : public testing::PanelFixture {
 protected:
  // Two stand-in terminals, the first in sight.
  void two_terminals(TerminalBell bell = TerminalBell::Both) {
    // The bell setting is written before the terminals exist, and the closing frame draws tab 0 as
    // the active one, so a later drain meets a panel that already shows it.
    start();
    r().settings.update([bell](app::settings::Settings& s) { s.terminal.bell = bell; });
    terminals({"a", "b"});
    r().terminal_ui.active = 0;
    frame();
  }
  toolkit::TestWindow& w() { return platform_window(r()); }
  TerminalTab& tab(size_t i) { return r().terminal_ui.tabs.at(i); }
};

// The bells fall at 0, 100 and 300 ms. The one at 100 ms comes from the other tab and still adds
// no sound, so the sound limit is shared between tabs, while the mark is set regardless. At 300 ms
// the count goes to 2.
TEST_F(TerminalPolling, TwoBellsAFifthOfASecondApartSoundOnceAndTheSecondStillMarks) {
  two_terminals(TerminalBell::Sound);
  r().take_terminal_events(bell_from(0));
  EXPECT_EQ(w().bell_count, 1);
  EXPECT_FALSE(tab(0).bell_unseen) << "the terminal in sight";
  platform.advance_clock(100ms);
  r().take_terminal_events(bell_from(1));
  EXPECT_EQ(w().bell_count, 1);
  EXPECT_TRUE(tab(1).bell_unseen);
  platform.advance_clock(200ms);
  r().take_terminal_events(bell_from(1));
  EXPECT_EQ(w().bell_count, 2);
}

TEST_F(TerminalPolling, TheBellSettingChoosesSoundFlashAndAttention) {
  struct Case {
    TerminalBell bell;
    size_t slot;  // 0 is in sight
    int sounds;
    bool flash;
    int attention;
    bool marked;
  };
  // Attention is expected once for every setting but Off, whichever tab rings; sound and flash
  // follow the setting, and the mark follows the slot. Flash in slot 1, for example, gives no
  // sound and no flash, but one attention request and a mark.
  const Case cases[] = {
      {TerminalBell::Sound, 0, 1, false, 1, false},
      {TerminalBell::Flash, 0, 0, true, 1, false},
      {TerminalBell::Both, 0, 1, true, 1, false},
      {TerminalBell::Both, 1, 1, false, 1, true},  // out of sight: no flash to see
      {TerminalBell::Flash, 1, 0, false, 1, true},
      {TerminalBell::Off, 0, 0, false, 0, false},
      {TerminalBell::Off, 1, 0, false, 0, false},  // not even the mark
  };
  two_terminals();
  for (const Case& c : cases) {
    // A failing row is named by its two inputs as numbers: the setting's underlying value, then
    // the slot.
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{int(c.bell), int(c.slot)}));
    r().settings.update([&](app::settings::Settings& s) { s.terminal.bell = c.bell; });
    // The cases share one clock, and some rows that sound follow each other directly. A second
    // between them keeps the last row's sound from silencing this one.
    platform.advance_clock(1s);
    // Window, flash and mark outlive a case, so what the last row left is wiped before the drain;
    // otherwise the exact counts below would add up across rows.
    w().bell_count = w().attention_count = 0;
    r().terminal_ui.flash_until.reset();
    tab(1).bell_unseen = false;
    r().take_terminal_events(bell_from(c.slot));
    EXPECT_EQ(w().bell_count, c.sounds);
    EXPECT_EQ(r().terminal_ui.flash_until.has_value(), c.flash);
    EXPECT_EQ(w().attention_count, c.attention);
    EXPECT_EQ(tab(1).bell_unseen, c.marked);
  }
}

TEST_F(TerminalPolling, TheFlashEndsWithARedrawAfterItsTime) {
  two_terminals(TerminalBell::Flash);
  r().take_terminal_events(bell_from(0));
  ASSERT_TRUE(r().terminal_ui.flash_until);
  // The deadline is measured on the platform's virtual clock, which stands still between the drain
  // and this check, so exact equality holds.
  EXPECT_EQ(*r().terminal_ui.flash_until, platform.now() + 150ms);
  frame();
  EXPECT_TRUE(shows("terminal-flash"));
  // No frame() follows on purpose: a redraw asked for by the test would hide a missing timer.
  platform.advance_clock(150ms);
  EXPECT_FALSE(shows("terminal-flash")) << "the timer's redraw drew the panel without it";
}

TEST_F(TerminalPolling, OnlyLongCommandsThatEndOutOfSightMarkTheirTab) {
  struct Case {
    const char* name;
    size_t slot;
    std::chrono::milliseconds took;
    std::optional<int32_t> exit;
    std::optional<TerminalCommandMark> want;
  };
  // The limit lies between 2999 and 3000 ms, and three seconds exactly already counts. Code 2 is
  // kept in the mark, while code 0 and a missing code both give the plain mark.
  const Case cases[] = {
      {"one second, out of sight", 1, 1000ms, 2, std::nullopt},
      {"just under three seconds", 1, 2999ms, 2, std::nullopt},
      {"ten seconds, code 2", 1, 10000ms, 2, TerminalCommandMark{2}},
      {"ten seconds, code 0", 1, 10000ms, 0, TerminalCommandMark{}},
      {"three seconds, no code", 1, 3000ms, std::nullopt, TerminalCommandMark{}},
      {"ten seconds, in sight", 0, 10000ms, 2, std::nullopt},
  };
  two_terminals();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tab(0).command_mark.reset();
    tab(1).command_mark.reset();
    r().take_terminal_events({{c.slot, {finished(c.took, c.exit)}}});
    EXPECT_EQ(tab(c.slot).command_mark, c.want);
  }
  // Brought into sight, the mark goes.
  r().take_terminal_events({{1, {finished(10s, 2)}}});
  // The loop's last row cleared both marks, so this one can only come from the drain just above.
  // Without the assertion, the final check would also pass on a mark that was never set.
  ASSERT_TRUE(tab(1).command_mark);
  r().terminal_ui.active = 1;
  frame();
  EXPECT_FALSE(tab(1).command_mark);
}

TEST_F(TerminalPolling, ClipboardStoresArriveInOrderAndReadsAreNeverAnswered) {
  two_terminals();
  // Something must be on the clipboard for a read to have an answer to give.
  platform.write_to_clipboard(toolkit::ClipboardItem{"the user's secret", {}});
  bool answered = false;
  // The callback stands for the reply to the program; being called at all is what the test looks
  // for, whatever text it gets.
  auto load = ev::ClipboardLoad{[&answered](std::string_view text) {
    answered = true;
    return std::string(text);
  }};
  // A read comes before the first store and another after the last, so answering at either end
  // would show. The final text proves the order across tabs: slot 0's store is applied before slot
  // 1's.
  r().take_terminal_events({{0, {load, ev::ClipboardStore{"first"}}}, {1, {ev::ClipboardStore{"second"}, load}}});
  platform.run_until_idle();
  EXPECT_FALSE(answered);
  EXPECT_EQ(platform.clipboard_reads, 0);
  ASSERT_TRUE(platform.clipboard());
  EXPECT_EQ(platform.clipboard()->text, "second");
}

// A session attached to a scripted host: the host's output reaches the
// session's reader thread, which queues the events the frame drains.
class HostedTerminalPolling : public testing::PanelFixture {
 protected:
  // The order matters: the scripted host has to be up at the endpoint before attach connects to
  // it, and both sides are given the same key.
  void SetUp() override {
    PanelFixture::SetUp();
    auto ep = terminal::host::endpoint_for("p1");
    ASSERT_TRUE(ep) << ep.error().message;
    host.emplace(*ep, terminal::session_testing::FakeHost::Options{
                          .hello = terminal::host::Hello{.host_pid = 100, .child_pid = 101, .columns = 80, .lines = 24,
                                                         .key = key}});
    start();
    auto s = terminal::TerminalSession::attach(
        terminal::AttachOptions{.endpoint = *ep, .shell = std::nullopt, .wake = wakes.wake(), .key = key});
    ASSERT_TRUE(s) << s.error().message;
    // Given its session before any frame, the tab starts no shell of its own.
    r().terminal_ui.add("sh").session = std::move(*s);
    r().workbench.open = true;
    r().workbench.view = PanelView::Terminal;
    frame();
  }
  // The root goes first, so whatever it still holds is let go while the host is standing; the base
  // fixture is torn down last.
  void TearDown() override {
    root.reset();
    host.reset();
    PanelFixture::TearDown();
  }
  terminal::TerminalSession& session() { return *r().terminal_ui.tabs[0].session; }
  // Sends output ending in a marker and waits until the session has read it.
  void send(const std::string& bytes) {
    // Each marker has a new number, <1>, then <2>, so one still on screen from an earlier send
    // can't end the wait early. As it follows the bytes, seeing it means they were read too.
    const std::string marker = "<" + std::to_string(++markers) + ">";
    host->send(terminal::host::FrameKind::Output, bytes + marker);
    ASSERT_TRUE(wakes.until([&] { return terminal::session_testing::screen_has(session(), marker); }));
  }

  // Declared ahead of the host, so it is destroyed after it.
  terminal::session_testing::RuntimeFolder runtime{"polling"};
  const terminal::host::HostKey key{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  std::optional<terminal::session_testing::FakeHost> host;
  terminal::session_testing::Wakes wakes;
  int markers = 0;
};

TEST_F(HostedTerminalPolling, AProgramCanStoreToTheClipboardButNotReadIt) {
  platform.write_to_clipboard(toolkit::ClipboardItem{"the user's secret", {}});
  // Remembers how much the host had received, so the last check searches only what the session
  // wrote after the sequences were sent.
  const size_t before = host->input().size();
  // Two OSC 52 sequences: the question mark asks for the clipboard, and the second stores "hi" in
  // base64.
  send("\x1b]52;c;?\x07\x1b]52;c;aGk=\x07");
  frame();
  platform.run_until_idle();
  EXPECT_EQ(platform.clipboard_reads, 0);
  ASSERT_TRUE(platform.clipboard());
  EXPECT_EQ(platform.clipboard()->text, "hi");
  // Whatever the session wrote since, no clipboard reply is among it.
  EXPECT_EQ(host->input().substr(before).find("\x1b]52"), std::string::npos);
}

TEST_F(HostedTerminalPolling, ABellFromTheShellRingsOnceAndMarksWhileThePanelIsClosed) {
  // Tab 0 stays the active one; only the closed panel puts it out of sight, which is why its bell
  // leaves a mark here.
  r().workbench.open = false;
  frame();
  auto& w = platform_window(r());
  send("\x07");
  frame();
  EXPECT_EQ(w.bell_count, 1);
  EXPECT_EQ(w.attention_count, 1);
  EXPECT_TRUE(r().terminal_ui.tabs[0].bell_unseen);
  r().workbench.open = true;
  frame();
  EXPECT_FALSE(r().terminal_ui.tabs[0].bell_unseen) << "seen once the panel shows it";
}

}  // namespace
}  // namespace quibra::ui::terminal_poll_test
