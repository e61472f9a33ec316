/*
 * Tests the headless platform from outside: frames on request, input and text composition, virtual
 * time, the clipboard, window bounds and closing. FakeField stands in for a text field and logs
 * each edit, so the tests can check both the resulting text and the calls that led to it.
 * Callbacks record into locals, and deferred work shows up there only after the loop or the clock
 * has been run.
 */
#include "toolkit/test_platform.h"

#include <gtest/gtest.h>

namespace quibra::toolkit {
namespace {

// A text field that keeps its text and marked range, counting in UTF-16.
class FakeField : public InputHandler {
 public:
  std::u16string text;
  std::optional<Utf16Range> marked;
  size_t caret = 0;
  std::vector<std::string> log;

  std::optional<Utf16Range> selected_text_range() override { return Utf16Range{caret, caret}; }
  std::optional<Utf16Range> marked_text_range() override { return marked; }
  std::optional<std::string> text_for_range(Utf16Range) override { return std::nullopt; }
  void replace_text_in_range(std::optional<Utf16Range> r, std::string_view t) override {
    // An explicit range wins, then the marked text, then an empty range at the caret. That order
    // makes a commit replace the composition instead of adding to it.
    Utf16Range range = r ? *r : marked ? *marked : Utf16Range{caret, caret};
    auto u = to16(t);
    text.replace(range.start, range.end - range.start, u);
    caret = range.start + u.size();
    marked.reset();
    log.push_back("commit " + std::string(t));
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view t,
                                      std::optional<Utf16Range>) override {
    Utf16Range range = r ? *r : marked ? *marked : Utf16Range{caret, caret};
    auto u = to16(t);
    text.replace(range.start, range.end - range.start, u);
    // The new mark covers just the inserted text, so the next preedit replaces this one. The caret
    // moves to its end.
    marked = Utf16Range{range.start, range.start + u.size()};
    caret = marked->end;
    log.push_back("mark " + std::string(t));
  }
  void unmark_text() override { marked.reset(); }
  std::optional<Bounds> bounds_for_range(Utf16Range) override { return std::nullopt; }

  static std::u16string to16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
      // The loop has no step of its own: decode_utf8 moves i past the character it read.
      char32_t c = decode_utf8(s, i);
      if (c >= 0x10000) {
        // Code points above the 16-bit range become a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00.
        out += char16_t(0xd800 + ((c - 0x10000) >> 10));
        out += char16_t(0xdc00 + ((c - 0x10000) & 0x3ff));
      } else {
        out += char16_t(c);
      }
    }
    return out;
  }
};

TEST(TestPlatform, FramesAreDrawnOnlyWhenRequested) {
  TestPlatform platform;
  // Declared after the platform and so destroyed before it, which the window's destructor needs to
  // take itself off the platform's list.
  auto window = platform.open_window({.title = "one"});
  auto& w = static_cast<TestWindow&>(*window);
  int built = 0;
  w.on_frame([&](Scene& s) {
    ++built;
    s.quad({.bounds = {{0, 0}, {10, 10}}, .background = Rgba::hex(0x112233ff)});
  });
  // A new window starts with a frame requested, so the first run draws once although the test
  // asked for nothing.
  platform.run_until_idle();
  EXPECT_EQ(built, 1);
  platform.run_until_idle();
  EXPECT_EQ(built, 1) << "drew without being asked";
  w.request_frame();
  w.request_frame();
  platform.run_until_idle();
  EXPECT_EQ(built, 2) << "two requests before a frame make one frame";
  ASSERT_EQ(w.last_scene().items().size(), 1u);
  EXPECT_EQ(std::get<Quad>(w.last_scene().items()[0].primitive).background, Rgba::hex(0x112233ff));
}

TEST(TestPlatform, InjectedEventsReachTheWindowAndUnhandledKeysType) {
  TestPlatform platform;
  auto window = platform.open_window({});
  auto& w = static_cast<TestWindow&>(*window);
  std::vector<std::string> seen;
  w.on_input([&](const InputEvent& e) {
    if (auto* k = std::get_if<KeyDownEvent>(&e)) {
      seen.push_back(k->keystroke.text());
      // Returning false for a plain key is what lets simulate_input pass its text on to the field.
      return k->keystroke.modifiers.control;  // commands are handled, text is not
    }
    if (auto* d = std::get_if<MouseDownEvent>(&e)) seen.push_back("click" + std::to_string(d->click_count));
    return true;
  });
  FakeField field;
  w.set_input_handler(&field);
  EXPECT_TRUE(w.simulate_input(MouseDownEvent{.position = {5, 6}, .click_count = 2}));
  EXPECT_EQ(w.mouse_position(), (Point{5, 6}));
  // The field receives "H" and then "i". The control key is handled by the callback and gets no
  // text, so it leaves the field alone.
  w.simulate_keystroke("shift-h");
  w.simulate_keystroke("i");
  w.simulate_keystroke("ctrl-a");
  EXPECT_EQ(seen, (std::vector<std::string>{"click2", "shift-h", "i", "ctrl-a"}));
  EXPECT_EQ(field.text, u"Hi");
}

TEST(TestPlatform, CompositionMarksThenReplacesWithUtf16Ranges) {
  TestPlatform platform;
  auto window = platform.open_window({});
  auto& w = static_cast<TestWindow&>(*window);
  FakeField field;
  field.text = u"x";
  field.caret = 1;
  w.set_input_handler(&field);
  w.simulate_ime_preedit("n", std::nullopt);
  w.simulate_ime_preedit("\xf0\x9f\x98\x80", std::nullopt);  // an emoji: two UTF-16 units
  // The text went from "x" to "xn", then the emoji replaced the marked "n" at 1. It takes two
  // units, so the mark ends at 3.
  EXPECT_EQ(field.marked, (Utf16Range{1, 3}));
  w.simulate_ime_commit("\xe6\x97\xa5");
  EXPECT_EQ(field.text, u"x\u65e5");
  EXPECT_FALSE(field.marked);
  // The commit replaced units 1 to 3 with one unit, leaving the caret at 1 + 1.
  EXPECT_EQ(field.caret, 2u);
  EXPECT_EQ(field.log, (std::vector<std::string>{"mark n", "mark \xf0\x9f\x98\x80", "commit \xe6\x97\xa5"}));
}

TEST(TestPlatform, TimersRunOnTheVirtualClock) {
  TestPlatform platform;
  std::vector<int> order;
  platform.post_after(std::chrono::milliseconds(100), [&] { order.push_back(100); });
  // A timer reads the clock at its due time, not where the advance ends.
  std::optional<std::chrono::steady_clock::time_point> seen;
  platform.post_after(std::chrono::milliseconds(20), [&] {
    order.push_back(20);
    seen = platform.now();
  });
  platform.post([&] { order.push_back(0); });
  // Runs the posted task only: the clock still stands at zero, and idling never moves it on to a
  // timer.
  platform.run_until_idle();
  EXPECT_EQ(order, std::vector<int>{0});
  EXPECT_EQ(platform.now(), std::chrono::steady_clock::time_point{});
  platform.advance_clock(std::chrono::milliseconds(50));
  EXPECT_EQ(order, (std::vector<int>{0, 20}));
  EXPECT_EQ(seen, std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(20));
  EXPECT_EQ(platform.now(), std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(50));
  // The clock reaches exactly 100 here, and a timer due at the target time itself still runs.
  platform.advance_clock(std::chrono::milliseconds(50));
  EXPECT_EQ(order, (std::vector<int>{0, 20, 100}));
}

// Once the application quit, a due timer never runs, and advancing the
// clock past it returns instead of waiting on it forever.
TEST(TestPlatform, AdvancingTheClockAfterQuitRunsNothingAndReturns) {
  TestPlatform platform;
  int ran = 0;
  platform.post_after(std::chrono::milliseconds(10), [&] { ++ran; });
  platform.quit();
  platform.advance_clock(std::chrono::milliseconds(50));
  EXPECT_EQ(ran, 0);
  // The clock still arrives at its target after quitting, although the timer stays unrun.
  EXPECT_EQ(platform.now(), std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(50));
}

TEST(TestPlatform, ClipboardReadsAreAsynchronous) {
  TestPlatform platform;
  platform.write_to_clipboard({.paths = {"/a", "/b c"}});
  std::optional<ClipboardItem> got;
  platform.read_from_clipboard([&](std::optional<ClipboardItem> item) { got = item; });
  // The read has only posted its callback, so nothing arrives until the loop runs.
  EXPECT_FALSE(got);
  platform.run_until_idle();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->paths, (std::vector<std::filesystem::path>{"/a", "/b c"}));
}

TEST(TestPlatform, MaximisingKeepsTheRestoreRectangle) {
  TestPlatform platform;
  auto window = platform.open_window({.bounds = WindowBounds{WindowBoundsKind::Windowed, {{100, 80}, {200, 100}}}});
  auto& w = static_cast<TestWindow&>(*window);
  // The requested 200 by 100 is raised to the minimum that WindowOptions carries by default.
  EXPECT_EQ(w.bounds().size, (Size{480, 320})) << "the minimum size was not applied";
  std::vector<Size> sizes;
  w.on_resize([&](Size s, float) { sizes.push_back(s); });
  w.toggle_maximized();
  // While maximized, window_bounds gives the rectangle to return to, and bounds gives the
  // display's visible area.
  EXPECT_EQ(w.window_bounds(), (WindowBounds{WindowBoundsKind::Maximized, {{100, 80}, {480, 320}}}));
  EXPECT_EQ(w.bounds(), (Bounds{{0, 0}, {1920, 1040}}));
  w.toggle_maximized();
  EXPECT_EQ(w.bounds(), (Bounds{{100, 80}, {480, 320}}));
  // Each toggle changed the size, so each was reported once.
  EXPECT_EQ(sizes, (std::vector<Size>{{1920, 1040}, {480, 320}}));
}

TEST(TestPlatform, ASmallWindowGrowsToItsMinimumUnlessItHasNone) {
  TestPlatform p;
  const Bounds small{{10, 20}, {300, 200}};
  WindowOptions with_minimum;
  with_minimum.bounds = WindowBounds{WindowBoundsKind::Windowed, small};
  // Only the size grows to the minimum; the origin stays at (10, 20).
  EXPECT_EQ(p.open_window(with_minimum)->bounds(), (Bounds{{10, 20}, {480, 320}}));
  WindowOptions without = with_minimum;
  // An empty minimum turns the growth off, so the window keeps its 300 by 200.
  without.minimum_size = std::nullopt;
  without.kind = WindowKind::PopUp;
  auto w = p.open_window(without);
  EXPECT_EQ(w->bounds(), small);
  EXPECT_EQ(static_cast<TestWindow&>(*w).options.kind, WindowKind::PopUp);
}

TEST(TestPlatform, CloseAsksFirst) {
  TestPlatform platform;
  auto window = platform.open_window({});
  auto& w = static_cast<TestWindow&>(*window);
  bool allow = false;
  int closed = 0;
  w.on_should_close([&] { return allow; });
  w.on_close([&] { ++closed; });
  EXPECT_FALSE(w.simulate_close_request());
  EXPECT_EQ(closed, 0);
  allow = true;
  EXPECT_TRUE(w.simulate_close_request());
  // The window is closed already, so this call must not run on_close a second time.
  w.close();
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace quibra::toolkit
