// The theme picker in the real program: opened by the jig in a 1200-wide
// window it lists in two columns; resting the pointer on an entry recolours
// this window and a second one; a press beside the picker brings the saved
// theme back without writing anything; Enter on an entry saves it.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class ThemePicker : public DesktopWindow {
 protected:
  // A pixel of the window's body near its lower left corner, beside the
  // picker, which takes the middle.
  std::optional<std::string> body_pixel(const Placed& w, const std::string& png, int window = 1) {
    const auto all = elements_in(dump_of(window));
    const Element* box = by_id(all, "view-box");
    if (!box) return std::nullopt;
    auto shot = settled_shot(w, png);
    if (!shot) return std::nullopt;
    return pixel(*shot, box->x + 6, box->y + box->h - 6);
  }
  std::string saved_theme() {
    auto doc = base::json::parse(file_text(dir + "/profile/settings.json"));
    if (!doc) return {};
    const auto* theme = doc->find("theme");
    const auto* selected = theme ? theme->find("selected") : nullptr;
    return selected ? selected->text() : std::string();
  }
  bool move_onto(const Placed& w, const Element& e) {
    return xdotool({"mousemove", "--sync", std::to_string(w.x + e.x + e.w / 2), std::to_string(w.y + e.y + e.h / 2)});
  }
};

TEST_F(ThemePicker, PreviewsInEveryWindowAndLeavesTheSavedThemeAlone) {
  // Darkest first: the fourth row holds a light theme other than the saved one.
  std::ofstream(dir + "/profile/settings.json")
      << R"({"theme": {"selected": "Rarizu Razod", "chooser_sort": "darker"}})" << "\n";
  start_with_jig({dir + "/left", dir + "/right"});
  auto first = find_window();
  ASSERT_TRUE(first);
  ASSERT_TRUE(xdotool({"windowsize", "--sync", first->xid, "1200", "800"}));
  ASSERT_TRUE(dump_when([](const auto& all) {
    const Element* root = by_id(all, "window-root");
    return root && root->w == 1200;
  }).size());
  first = placed(first->xid);
  ASSERT_TRUE(first);

  // The open picker alone in one window: two columns, and its stored look.
  // The pointer rests beside where the picker opens, over the body.
  const auto rest_pointer = [&] {
    return xdotool({"mousemove", "--sync", std::to_string(first->x + 30), std::to_string(first->y + first->h - 30)});
  };
  ASSERT_TRUE(rest_pointer());
  jig("request theme_picker_requested");
  const auto open = elements_with("theme-choice[7]");
  ASSERT_FALSE(open.empty()) << "the picker lists its entries";
  const Element* e0 = by_id(open, "theme-choice[0]");
  const Element* e1 = by_id(open, "theme-choice[1]");
  const Element* e6 = by_id(open, "theme-choice[6]");
  ASSERT_TRUE(e0 && e1 && e6);
  EXPECT_GT(e1->x, e0->x) << "two columns";
  EXPECT_EQ(e1->y, e0->y);
  const std::string png = dir + "/picker.png";
  ASSERT_TRUE(settled_shot(*first, png));
  expect_as_stored(png, "theme_picker_open.png");
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Escape"}));
  EXPECT_TRUE(gone("theme-picker"));

  // A second window beside the first, not over it (a window that was
  // covered keeps stale pixels on this display until it draws again), then
  // the first one active again for the jig.
  jig("request new_window_requested");
  ASSERT_TRUE(eventually([&] { return fs::exists(dump_of(2)) && !elements_in(dump_of(2)).empty(); }));
  std::optional<Placed> second;
  ASSERT_TRUE(eventually([&] {
    auto xids = x.run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid), "--name", "Quibra"});
    if (!xids) return false;
    std::istringstream lines(*xids);
    for (std::string xid; lines >> xid;)
      if (xid != first->xid) second = placed(xid);
    return second.has_value();
  }));
  ASSERT_TRUE(xdotool({"windowsize", "--sync", second->xid, "640", "800"}));
  ASSERT_TRUE(xdotool({"windowmove", "--sync", second->xid, std::to_string(first->x + first->w + 40),
                       std::to_string(first->y)}));
  second = placed(second->xid);
  ASSERT_TRUE(second);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", first->xid}));
  usleep(300000);  // the focus change reaches the program's loop
  ASSERT_TRUE(rest_pointer());

  const auto before_first = body_pixel(*first, dir + "/before-1.png");
  const auto before_second = body_pixel(*second, dir + "/before-2.png", 2);
  ASSERT_TRUE(before_first && before_second);
  jig("request theme_picker_requested");
  ASSERT_FALSE(elements_with("theme-choice[7]").empty());

  // The fourth row's first entry previews in both windows.
  const Element row = *e6;
  const int drawn = dumped_frame();
  ASSERT_TRUE(move_onto(*first, row));
  ASSERT_TRUE(frame_after(drawn));
  const auto during_first = body_pixel(*first, dir + "/during-1.png");
  ASSERT_TRUE(during_first);
  EXPECT_NE(*during_first, *before_first);
  // The light themes' backgrounds lie close together: the pixel itself,
  // not a tolerance, tells them apart.
  const auto during_second = body_pixel(*second, dir + "/during-2.png", 2);
  ASSERT_TRUE(during_second);
  EXPECT_NE(*during_second, *before_second);

  // A press beside the picker: the saved theme again, nothing written.
  const Element* backdrop = by_id(elements(), "theme-picker-backdrop");
  ASSERT_TRUE(backdrop);
  ASSERT_TRUE(rest_pointer());
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(gone("theme-picker"));
  const auto after_first = body_pixel(*first, dir + "/after-1.png");
  ASSERT_TRUE(after_first);
  EXPECT_EQ(*after_first, *before_first);
  const auto after_second = body_pixel(*second, dir + "/after-2.png", 2);
  ASSERT_TRUE(after_second);
  EXPECT_EQ(*after_second, *before_second);
  // A write would come one debounce (350 ms) after the preview.
  usleep(800000);
  EXPECT_EQ(saved_theme(), "Rarizu Razod");

  // Enter on an entry saves its name.
  jig("request theme_picker_requested");
  const auto again = elements_with("theme-choice[6]");
  const Element* target = by_id(again, "theme-choice[6]");
  ASSERT_TRUE(target);
  ASSERT_TRUE(move_onto(*first, *target));
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "Return"}));
  EXPECT_TRUE(eventually([&] {
    const std::string name = saved_theme();
    return !name.empty() && name != "Rarizu Razod";
  })) << saved_theme();
  EXPECT_TRUE(by_id(elements(), "theme-picker")) << "the picker stays open";
}

}  // namespace
}  // namespace quibra::toolkit::xtest
