#pragma once
// A real comparison of two folders holding f.txt, its pair open in an
// inactive compare tab: the real coordinator applies and publishes the
// edits, the stage builds the pair view, and the test plays the keystroke
// dispatcher (queue while an edit awaits or keys wait, else type the key's
// text).
// `begin` instead hands the keys to the real dispatcher on the active tab.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "ui/compare_view/opened_pair_testing.h"
#include "ui/shell/shell_testing.h"

namespace quibra::ui::testing {

// Modifiers from letters: c control, a alt, s shift, p platform (Super),
// f function.
inline toolkit::Modifiers with(std::string_view s) {
  toolkit::Modifiers m;
  m.control = s.find('c') != s.npos;
  m.alt = s.find('a') != s.npos;
  m.shift = s.find('s') != s.npos;
  m.platform = s.find('p') != s.npos;
  m.function = s.find('f') != s.npos;
  return m;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EditorFixture : public CompareTabTest {
 protected:
  using SessionCmd = core::coordinator::handle::SessionCmd;

  void start(const std::string& left, const std::string& right, const std::string& settings = "{}",
             const std::string& name = "f.txt") {
    write(dir / "a" / name, left);
    write(dir / "b" / name, right);
    // The window draws a blank tab; the tests prepare this tab's frames.
    ASSERT_NO_FATAL_FAILURE(open_compare({}, {}, {.settings = settings, .auto_open = true, .active = false, .expanded = false}));
    r().refresh();
    platform.run_until_idle();
    const ReadyCompare held = ready();
    ASSERT_FALSE(held.session->file_aligns.size() == 0);
    for (uint32_t i = 0; i < held.session->file_aligns.size(); ++i)
      if (held.session->file_align(core::model::FileAlignId{i}).sides[1]) pair = core::model::FileAlignId{i};
    if (!stage().is_expanded(pair)) r().aligned_toggle_pair(tab, pair);
    // Laid out, not only arrived: a frame before the session's rows hold the
    // comparison's regions gives the pair no content rows to scroll through.
    ASSERT_TRUE(until_root([&] { return pair_laid_out(ready(), pair); }));
    sync();
    r().keystroke_stand_in = [this](std::string_view handler, const toolkit::Keystroke& k) {
      if (handler != "editor" || !r().editor.text_focus) return false;
      const EditorFocus f = *r().editor.text_focus;
      // Like the real dispatcher, a key behind one that waits waits too: the
      // coordinator may publish between two keys of one replay, and the later
      // key must not overtake the one queued again before it.
      if (r().editor_awaiting_publish(f) || !r().editor.queued_keys.empty()) {
        r().editor.queued_keys.push_back(k);
        return true;
      }
      const auto c = r().focused_content(f);
      if (!c || !k.key_char) return false;
      r().editor_edit(f, *c, view::text_cursor::command::cmd::Insert{*k.key_char});
      return true;
    };
  }
  // The real dispatcher alone, on the active tab the window draws.
  void begin(const std::string& left, const std::string& right, const std::string& settings = "{}") {
    start(left, right, settings);
    r().keystroke_stand_in = nullptr;
    r().state.activate_tab(tab);
    frames();
  }
  void frames() {
    for (int i = 0; i < 3; ++i) {
      r().refresh();
      platform.run_until_idle();
    }
  }
  // The compare view's preparation: the projection and the pair view.
  void sync() { r().prepare_aligned_frame(tab, ready(), r().window(), 600); }
  EditorFocus focus(uint8_t side) {
    const ReadyCompare held = ready();
    return EditorFocus{tab, side, *held.session->file_align(pair).sides[side]};
  }
  core::content::ContentSnapshot content(uint8_t side) {
    auto c = r().focused_content(focus(side));
    EXPECT_TRUE(c);
    return c ? *c : core::content::ContentSnapshot::empty();
  }
  std::string text(uint8_t side) { return std::string(content(side).contiguous_bytes().view()); }
  // Edit mode on a side with one caret.
  void edit_at(uint8_t side, view::text_cursor::Point p) {
    r().editor = EditorState{};
    r().editor.text_focus = focus(side);
    r().editor.selections = sel::Selections::caret(p);
  }
  toolkit::Keystroke key(char c) { return toolkit::Keystroke{{}, std::string(1, c), std::string(1, c)}; }
  // Holds every command for the session in the window's outbox (accepted,
  // not yet sent), so that nothing is published until `unplug`.
  void plug() { r().outbox->held.emplace_front(state().handle, SessionCmd{SessionCmd::OutriderStop{}}); }
  void unplug() { r().outbox->flush(); }
  bool until(const std::function<bool(const SessionSnapshot&)>& done) {
    return until_root([&] { return done(*state().handle->snapshot()); });
  }
  // Runs the window (its frames too) until `done`.
  bool until_root(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      r().outbox->flush();
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Waits for a publication without running the window: no frame runs.
  bool until_published(core::rope::FileContentRevision after, uint8_t side) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (content(side).revision == after) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void set_probe(float width, float height) {
    *state().body_probe = aligned_view::ProbeBounds{{{0, 40}, {width, height}}, 3};
  }

  core::model::FileAlignId pair;
};

}  // namespace quibra::ui::testing
