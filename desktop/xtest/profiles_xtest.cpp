// The profile button in the real program: its popover lists the profiles
// with the tab's checked, a sort change marks the drift and Reset takes it
// back, Save on the built-in asks for a name that becomes the default, and
// the editor stores a new profile as its name is typed.
#include "desktop/xtest/desktop_window.h"

namespace quibra::toolkit::xtest {
namespace {

class ProfilesWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    for (const char* side : {"left", "right"}) {
      fs::remove(dir + "/" + side + "/notes.txt");
      std::ofstream(dir + "/" + side + "/a.txt") << std::string(299, side[0]) << "\n";
      std::ofstream(dir + "/" + side + "/b.txt") << std::string(9, side[0]) << "\n";
    }
  }
  bool key(const std::string& name) {
    const bool ok = xdotool({"key", "--clearmodifiers", name});
    usleep(200000);
    return ok;
  }
  std::string settings_when(const std::function<bool(const std::string&)>& done) {
    std::string text;
    eventually([&] { return done(text = file_text(dir + "/profile/settings.json")); }, 2s);
    return text;
  }
  // The user profile named `name` in the settings text, if any.
  static const base::json::Value* user_profile(const base::json::Value& doc, const std::string& name) {
    const auto* profiles = doc.find("profiles");
    if (!profiles) return nullptr;
    for (const auto& p : profiles->items())
      if (const auto* n = p.find("name"); n && n->text() == name) return &p;
    return nullptr;
  }
};

TEST_F(ProfilesWindow, TheMenuResetsSavesAsAndEditsProfiles) {
  auto w = comparison_with_jig();
  ASSERT_TRUE(w);
  ASSERT_TRUE(by_id(elements_with("session-toolbar-profile"), "session-toolbar-profile"));
  EXPECT_FALSE(by_id(elements_once(), "session-toolbar-profile/dot"));

  ASSERT_TRUE(press_in(*w, "session-toolbar-profile"));
  const std::vector<Element> menu = elements_with("profile-popover");
  for (int id = 1; id <= 5; ++id) EXPECT_TRUE(by_id(menu, "profile-row[" + std::to_string(id) + "]")) << id;
  EXPECT_TRUE(by_id(menu, "profile-row[2]/check")) << "Working copies is the tab's";
  EXPECT_FALSE(by_id(menu, "profile-row[1]/check"));
  const std::string png = dir + "/profile_menu.png";
  ASSERT_TRUE(settled_shot(*w, png));
  expect_as_stored(png, "profile_menu.png");
  ASSERT_TRUE(press_in(*w, "session-toolbar-profile"));
  EXPECT_TRUE(gone("profile-popover")) << "the button closes what it opened";

  // Sorted by size: the tab drifts from its profile.
  jig("request sort_request 2 1");
  ASSERT_FALSE(elements_with("session-toolbar-profile/dot").empty());
  // The pointer away from the button, whose tooltip would come and go.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + w->w / 2), std::to_string(w->y + w->h - 40)}));
  const std::string drifted = dir + "/profile_drift.png";
  ASSERT_TRUE(settled_shot(*w, drifted));
  expect_as_stored(drifted, "profile_drift.png");
  ASSERT_TRUE(press_in(*w, "session-toolbar-profile"));
  EXPECT_TRUE(by_id(elements_with("profile-popover"), "profile-row[2]/modified"));
  ASSERT_TRUE(press_in(*w, "profile-reset"));
  EXPECT_TRUE(gone("profile-popover"));
  EXPECT_TRUE(gone("session-toolbar-profile/dot")) << "back to the profile's sort";

  // Save on the built-in asks for a new profile's name.
  jig("request sort_request 2 1");
  ASSERT_FALSE(elements_with("session-toolbar-profile/dot").empty());
  ASSERT_TRUE(press_in(*w, "session-toolbar-profile"));
  ASSERT_TRUE(press_in(*w, "profile-save"));
  ASSERT_FALSE(elements_with("profile-save-as-apply").empty());
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Review"}));
  ASSERT_TRUE(key("Return"));
  EXPECT_TRUE(gone("profile-save-as-apply"));
  std::optional<uint64_t> review_id;
  const std::string saved = settings_when([&](const std::string& t) {
    auto doc = base::json::parse(t);
    const base::json::Value* review = doc ? user_profile(*doc, "Review") : nullptr;
    if (!review) return false;
    if (auto id = review->find("id")->as_u64()) review_id = *id;
    const auto* def = doc->find("default_profile");
    return def && review_id && def->as_u64() && *def->as_u64() == *review_id;
  });
  ASSERT_TRUE(review_id) << saved;
  EXPECT_GE(*review_id, 100u);
  EXPECT_FALSE(by_id(elements_once(), "session-toolbar-profile/dot")) << "the tab equals its new profile";

  // The editor: a new profile stored as its name is typed.
  ASSERT_TRUE(press_in(*w, "session-toolbar-profile"));
  ASSERT_TRUE(press_in(*w, "profile-edit-link"));
  ASSERT_TRUE(press_in(*w, "profile-edit-new"));
  ASSERT_TRUE(press_in(*w, "profile-edit-name"));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Mine"}));
  std::string key_name;
  uint64_t mine_id = 0;
  const std::string mine = settings_when([&](const std::string& t) {
    auto doc = base::json::parse(t);
    const base::json::Value* p = doc ? user_profile(*doc, "Mine") : nullptr;
    if (!p) return false;
    if (auto id = p->find("id")->as_u64()) mine_id = *id;
    const auto* sort = p->find("sort");
    key_name = sort && sort->find("key") ? sort->find("key")->text() : "";
    return true;
  });
  EXPECT_EQ(key_name, "size") << "the live view's sort: " << mine;
  const std::string editor = dir + "/profile_editor.png";
  ASSERT_TRUE(settled_shot(*w, editor));
  expect_as_stored(editor, "profile_editor.png");

  // A double click on Mine's row applies it and closes the popover.
  const std::string mine_row = "profile-edit-row[" + std::to_string(mine_id) + "]";
  const std::vector<Element> listed = elements_with(mine_row);
  const Element* row = by_id(listed, mine_row);
  ASSERT_TRUE(row) << mine;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(w->x + row->x + row->w / 2),
                       std::to_string(w->y + row->y + row->h / 2)}));
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  EXPECT_TRUE(gone("profile-popover"));
  bool mine_default = false;
  const std::string picked = settings_when([&](const std::string& t) {
    auto doc = base::json::parse(t);
    const auto* def = doc ? doc->find("default_profile") : nullptr;
    return mine_default = def && def->as_u64() && *def->as_u64() == mine_id;
  });
  EXPECT_TRUE(mine_default) << "a pick remembers the profile: " << picked;

  // Back from the editor shows the menu again.
  ASSERT_TRUE(press_in(*w, "session-toolbar-profile"));
  ASSERT_TRUE(press_in(*w, "profile-edit-link"));
  ASSERT_TRUE(press_in(*w, "profile-edit-back"));
  EXPECT_TRUE(by_id(elements_with("profile-edit-link"), "profile-edit-link"));
}

}  // namespace
}  // namespace quibra::toolkit::xtest
