// The components in a headless window: the gallery's interactions, driven
// by element ids as the window tests drive them, plus views on their own.
#include <gtest/gtest.h>

#include "toolkit/application.h"
#include "toolkit/components/command_list.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/gallery.h"
#include "toolkit/components/look.h"
#include "toolkit/components/notifications_view.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/components/settings_view.h"
#include "toolkit/components/value_controls.h"
#include "toolkit/headless.h"
#include "toolkit/native/native_services.h"

namespace quibra::toolkit {
namespace {

// One gallery in a 980 by 760 window, with whatever it reports gathered in log. Member order
// matters: log and gallery are built before the window, whose render callback uses them, and are
// destroyed after it.
struct GalleryFixture : ::testing::Test {
  std::vector<std::string> log;
  std::unique_ptr<Gallery> gallery = std::make_unique<Gallery>([this](const std::string& s) { log.push_back(s); });
  HeadlessWindow h{[this](Window& w) { return gallery->render(w); }, {980, 760}};

  // Presence is judged by the window's layout bounds, not by any state the gallery keeps.
  bool has(std::string_view path) { return h.window().element_bounds(path).has_value(); }
  // Sends each byte as a key of its own, so the text must be ASCII.
  void type(std::string_view text) {
    for (char c : text) h.key(std::string(1, c));
  }
};

TEST_F(GalleryFixture, ArrowingIntoASubmenuAndPressingEnterRunsTheActionThenDismisses) {
  h.click("open-menu");
  ASSERT_TRUE(has("menu/level[0]"));
  EXPECT_TRUE(has("menu/level[0]/copy"));
  // The keys walk to the submenu's row, open it and move inside it; on failure the message names
  // the key that went unhandled.
  for (const char* k : {"down", "down", "right", "down"}) EXPECT_TRUE(h.key(k)) << k;
  ASSERT_TRUE(has("open-with/level[1]/viewer"));
  EXPECT_TRUE(h.key("enter"));
  // The order is part of the check: the picked action runs first, then the menu tells that it was
  // dismissed.
  EXPECT_EQ(log, (std::vector<std::string>{"action open-with/viewer", "dismissed picked"}));
  EXPECT_FALSE(has("menu/level[0]"));
}

TEST_F(GalleryFixture, APressOutsideTheMenuCancelsIt) {
  h.click("open-menu");
  ASSERT_TRUE(has("menu/level[0]"));
  // A point near the far corner of the 980 by 760 window, clear of the menu.
  h.click(Point{960, 700});
  EXPECT_EQ(log, (std::vector<std::string>{"dismissed cancelled"}));
  EXPECT_FALSE(has("menu/level[0]"));
  // Hover and click pick as well.
  h.click("open-menu");
  // Hovering alone opens the submenu; no press is needed.
  h.move_to(h.center_of("menu/level[0]/open-with"));
  ASSERT_TRUE(has("open-with/level[1]/editor"));
  h.click("open-with/level[1]/editor");
  EXPECT_EQ(log.back(), "dismissed picked");
  EXPECT_EQ(log[log.size() - 2], "action open-with/editor");
}

TEST_F(GalleryFixture, ARightClickOpensAContextMenuAtThePointer) {
  Point at = h.center_of("context-area");
  h.move_to(at);
  h.press(at, MouseButton::Right);
  h.release(at, MouseButton::Right);
  ASSERT_TRUE(has("menu/level[0]"));
  Bounds menu = h.bounds_of("menu/level[0]");
  // The menu's top-left corner, not its centre, sits at the pointer.
  EXPECT_NEAR(menu.origin.x, at.x, 1);
  EXPECT_NEAR(menu.origin.y, at.y, 1);
  EXPECT_TRUE(h.key("escape"));
  EXPECT_EQ(log, (std::vector<std::string>{"dismissed cancelled"}));
}

TEST(PopupMenuTest, HoverPreviewsTellEnteringAndLeaving) {
  std::vector<std::string> seen;
  std::vector<MenuItem> items;
  for (const char* name : {"one", "two"}) {
    MenuItem m = MenuItem::row(name, name, nullptr);
    // The name is captured by value, since the loop variable is gone when the menu calls back;
    // seen is declared before the menu and outlives it.
    m.on_hover = [&seen, name](bool in) { seen.push_back(std::string(in ? "enter " : "leave ") + name); };
    items.push_back(std::move(m));
  }
  PopupMenu menu("menu", std::move(items), {10, 10});
  HeadlessWindow h([&](Window& w) { return into_any(std::move(div().size_full().child(menu.render(w)))); },
                   {400, 300});
  h.move_to(h.center_of("level[0]/one"));
  h.move_to(h.center_of("level[0]/two"));
  h.move_to({390, 290});
  EXPECT_EQ(seen, (std::vector<std::string>{"enter one", "leave one", "enter two", "leave two"}));
  // Leaving the menu ends the preview but keeps the highlight on the last hovered row, index 1.
  EXPECT_EQ(menu.model().highlighted(0), 1u);
}

TEST_F(GalleryFixture, APopoverClosesOnAPressOutsideButNotInside) {
  h.click("popover-button");
  ASSERT_TRUE(has("popover/panel"));
  Bounds button = h.bounds_of("popover-button"), panel = h.bounds_of("popover/panel");
  EXPECT_NEAR(panel.origin.y, button.bottom() + 18, 1);
  // A press inside must not count as one outside, or controls in the panel could not be used.
  h.click("popover/panel");
  EXPECT_TRUE(has("popover/panel"));
  h.click(Point{960, 740});
  EXPECT_FALSE(has("popover/panel"));
  EXPECT_EQ(log, (std::vector<std::string>{"popover closed"}));
}

TEST_F(GalleryFixture, SwitchingTheModeRestylesTheWindow) {
  auto background = [&] {
    // The first item in the scene is taken to be the window's background quad; std::get throws if
    // it is anything else.
    return std::get<Quad>(h.scene().items().front().primitive).background;
  };
  Rgba light = background();
  h.click("mode/choice[1]");
  EXPECT_EQ(theme::global(h.app).mode, ThemeMode::Dark);
  EXPECT_NE(background(), light);
  // Compared with the default dark theme itself, so the color is known to be the theme's and not
  // merely different.
  EXPECT_EQ(background(), Theme::from_config(*default_dark_theme()).colors.background);
}

TEST_F(GalleryFixture, TheKeyboardGoesBackToTheInputAfterAContextMenu) {
  h.click("name");
  type("a");
  Point at = h.center_of("context-area");
  h.move_to(at);
  h.press(at, MouseButton::Right);
  h.release(at, MouseButton::Right);
  ASSERT_TRUE(has("menu/level[0]"));
  type("b");  // the menu has the keyboard now: nothing typed
  EXPECT_TRUE(h.key("escape"));
  type("c");
  // Had the b reached the input, the last change would read abc. Reading ac shows both that it was
  // dropped and that the focus came back with the caret after the a.
  EXPECT_EQ(log, (std::vector<std::string>{"change a", "dismissed cancelled", "change ac"}));
}

TEST_F(GalleryFixture, TypingIntoAnInputEmitsChangeEvents) {
  h.click("name");
  type("ab");
  // The left arrow puts the caret between a and b, so the x gives axb. Select-all and backspace
  // then empty the input in one edit, which a single undo takes back.
  EXPECT_TRUE(h.key("left"));
  type("x");
  EXPECT_TRUE(h.key("ctrl-a"));
  EXPECT_TRUE(h.key("backspace"));
  EXPECT_EQ(log, (std::vector<std::string>{"change a", "change ab", "change axb", "change "}));
  EXPECT_TRUE(h.key("ctrl-z"));
  EXPECT_EQ(log.back(), "change axb");
}

TEST_F(GalleryFixture, TheAreaGrowsWithItsLinesUpToEight) {
  float two = h.bounds_of("notes").size.height;
  h.click("notes");
  for (int i = 0; i < 3; ++i) h.key("enter");
  float four = h.bounds_of("notes").size.height;
  EXPECT_GT(four, two);
  for (int i = 0; i < 10; ++i) h.key("enter");
  float eight = h.bounds_of("notes").size.height;
  // Dividing cancels the line height: from 2 to 8 lines is 6 steps, from 2 to 4 is 2, so the
  // quotient is 3.
  EXPECT_NEAR((eight - two) / (four - two), 3, 0.01);  // 2 → 4 lines, then capped at 8
  // One line plus 3 and 10 breaks makes 14: the text goes on growing after the height has stopped.
  EXPECT_EQ(log.back(), "notes 14 lines");
}

TEST_F(GalleryFixture, EscapeClosesTheDialog) {
  h.click("open-dialog");
  ASSERT_TRUE(has("dialog/card"));
  EXPECT_TRUE(h.key("escape"));
  EXPECT_EQ(log, (std::vector<std::string>{"dialog closed"}));
  EXPECT_FALSE(has("dialog/card"));
  // Opened again to show that a button closes the dialog too, with its own entry last in the log.
  h.click("open-dialog");
  h.click("dialog-discard");
  EXPECT_EQ(log.back(), "dialog discard");
  EXPECT_FALSE(has("dialog/card"));
}

TEST_F(GalleryFixture, ANotificationWithTheSameIdReplacesTheOldOne) {
  h.click("notify-button");
  h.click("notify-button");
  ASSERT_TRUE(has("notifications/saved"));
  // One card, showing the second message.
  size_t cards = 0;
  std::string dump = h.window().debug_dump_json();
  // Ids stand quoted in the dump, so each hit is one card. The ++at steps past the last hit;
  // without it find would return the same place forever.
  for (size_t at = 0; (at = dump.find("\"saved\"", at)) != std::string::npos; ++at) ++cards;
  EXPECT_EQ(cards, 1u) << dump;
  // Pressing the card's button runs its action and also takes the card away.
  h.click("saved/undo");
  EXPECT_EQ(log.back(), "undo");
  EXPECT_FALSE(has("notifications/saved"));
}

TEST_F(GalleryFixture, ControlsReportTheirChanges) {
  h.click("wifi");
  h.click("segments/choice[2]");
  h.click("count/increment");
  h.click("count/value");
  h.key("ctrl-a");
  // Each digit is reported as it is typed: the 4 gives count 4, then the 0 makes 40, which is cut
  // to 16.
  type("40");  // clamped to 16
  EXPECT_EQ(log, (std::vector<std::string>{"wifi off", "segment 2", "count 5", "count 4", "count 16"}));
  log.clear();
  h.click("fonts");
  ASSERT_TRUE(has("fonts-menu/level[0]"));
  h.click("fonts-menu/level[0]/option-2");
  EXPECT_EQ(log, (std::vector<std::string>{"font JetBrains Mono"}));
  EXPECT_FALSE(has("fonts-menu/level[0]"));
}

TEST_F(GalleryFixture, ArrowKeysMoveTheRadioChoiceAndWrap) {
  h.click("radio/option[0]");
  EXPECT_TRUE(h.key("up"));  // from the first to the last
  EXPECT_TRUE(h.key("down"));
  EXPECT_TRUE(h.key("right"));
  // With three options, up from 0 wraps to 2, down wraps back to 0, and right acts like down.
  EXPECT_EQ(log, (std::vector<std::string>{"radio 0", "radio 2", "radio 0", "radio 1"}));
}

TEST_F(GalleryFixture, CommandListMovesAndConfirms) {
  h.click("commands/query");
  EXPECT_TRUE(h.key("down"));
  EXPECT_TRUE(h.key("down"));
  // Two presses from row 0 highlight flat row 2; a first group of two rows makes that group 1, row
  // 0.
  EXPECT_TRUE(h.key("enter"));
  EXPECT_EQ(log.back(), "confirm 1 0");  // the third row: first of "Other Commands"
  type("open");
  EXPECT_TRUE(h.key("enter"));  // a new query starts at the top
  EXPECT_EQ(log.back(), "confirm 0 0");
  type("zzz");
  // With no rows, render leaves the list out altogether, so its id has no bounds.
  EXPECT_FALSE(has("commands/list"));
  h.key("enter");
  EXPECT_EQ(log.back(), "confirm 0 0");  // nothing to confirm
}

TEST(SettingsSearch, MatchesTitlesDescriptionsAndKeywordsWithoutCase) {
  std::vector<SettingsPage> pages = {
      {"General",
       {{"Launch", {}, {{"On launch", "The tabs come back.", {"restore", "startup"}, {}}}},
        {"File operations", {}, {{"Delete", "Which the dialog opens on.", {"trash", "bin"}, {}}}}}},
      {"Keyboard", {{"Keys", {}, {{"Copy", "Never matched by its title", {"clipboard"}, {}, true}}}}},
  };
  // Pages and groups are named by their index in the full list, so a group keeps its number when
  // earlier ones are hidden: TRASH leaves group 1 of page 0.
  struct Case {
    const char* query;
    std::vector<std::pair<size_t, std::vector<size_t>>> want;  // page -> groups
  };
  const Case cases[] = {
      {"", {{0, {0, 1}}, {1, {0}}}},
      {"TRASH", {{0, {1}}}},
      {"come back", {{0, {0}}}},
      {"copy", {}},            // a custom row matches on keywords only
      {"CLIP", {{1, {0}}}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    SettingsVisible v = settings_visible(pages, c.query);
    std::vector<std::pair<size_t, std::vector<size_t>>> got;
    for (auto& p : v.pages) {
      std::vector<size_t> groups;
      for (auto& g : p.groups) groups.push_back(g.index);
      got.emplace_back(p.index, groups);
    }
    EXPECT_EQ(got, c.want) << c.query;
  }
}

TEST(SettingsViewTest, SearchHidesRowsAndTheSidebarResizesWithinItsRange) {
  std::vector<SettingsPage> pages = {
      {"General", {{"File operations", {}, {{"Delete", {}, {"trash"}, {}}, {"Launch", {}, {}, {}}}}}},
      {"Appearance", {{"Theme", {}, {{"Theme", {}, {"dark"}, {}}}}}},
  };
  SettingsView view;
  HeadlessWindow h([&](Window& w) { return view.render(w, "settings", pages); }, {900, 500});
  EXPECT_TRUE(h.window().element_bounds("page/group[0]/row[1]"));
  h.click("sidebar/search");
  // Only the theme row carries this keyword, so Appearance is the page that remains.
  for (char c : std::string("dark")) h.key(std::string(1, c));
  EXPECT_FALSE(h.window().element_bounds("page[0]"));  // General left the list
  // The page keeps index 1 although it is the only one listed.
  EXPECT_TRUE(h.window().element_bounds("page[1]"));
  h.key("ctrl-a");
  for (char c : std::string("nothing")) h.key(std::string(1, c));
  EXPECT_FALSE(h.window().element_bounds("page/group[0]"));

  Bounds handle = h.bounds_of("sidebar-resize");
  // Kept from before the drag, because the handle moves with the sidebar; the later moves reuse
  // its height.
  Point from = handle.center();
  h.press(from);
  // The drag asks for 300 px more than the current width, which runs into the upper limit.
  h.move_to(from + Point{300, 0}, MouseButton::Left);
  h.release(from + Point{300, 0});
  EXPECT_EQ(view.sidebar_width(), SettingsView::kSidebarMax);
  // The handle has moved with the sidebar, so its centre is looked up again.
  h.press(h.center_of("sidebar-resize"));
  h.move_to({5, from.y}, MouseButton::Left);
  // Read while the button is still down: the width follows the pointer during the drag and does
  // not wait for the release.
  EXPECT_EQ(view.sidebar_width(), SettingsView::kSidebarMin);
  EXPECT_NEAR(h.bounds_of("sidebar").size.width, SettingsView::kSidebarMin, 0.5);
}

TEST(NotificationsViewTest, PlainCardsHideThemselvesAndStickyOnesStay) {
  Notifications n;
  HeadlessWindow h([&](Window& w) { return n.render(w); }, {600, 400});
  // Hiding is the default, so this card sets nothing, while the next one has to turn it off.
  n.push(h.window(), Notification{.id = NotificationId{"plain"}, .message = "hides"});
  n.push(h.window(), Notification{.id = NotificationId{"sticky"}, .message = "stays", .autohide = false});
  h.settle();
  EXPECT_TRUE(h.window().element_bounds("plain"));
  // Cards count real time; step it past the display time.
  n.list().expire(NotificationList::Clock::now() + NotificationList::kDisplayTime);
  // The list was changed directly, so a new frame is asked for before the bounds are checked.
  h.window().refresh();
  h.settle();
  EXPECT_FALSE(h.window().element_bounds("plain"));
  EXPECT_TRUE(h.window().element_bounds("sticky"));
  h.click("sticky/close");
  EXPECT_FALSE(h.window().element_bounds("sticky"));
}

TEST(ValueControls, SliderSnapsAndNumbersParse) {
  EXPECT_EQ(slider_value_at(0.5, 50, 200, 10), 130);  // 125 rounds to the nearer step
  // Fractions outside 0 to 1, as when a drag runs past the track, are held to the ends of the
  // range.
  EXPECT_EQ(slider_value_at(-1, 50, 200, 10), 50);
  EXPECT_EQ(slider_value_at(2, 50, 200, 10), 200);
  // Low and high are equal here, so 1 is the only possible value whatever the fraction.
  EXPECT_EQ(slider_value_at(0.5, 1, 1, 1), 1);
  EXPECT_EQ(parse_number(" 12.5 "), 12.5);
  EXPECT_EQ(parse_number("+3"), 3);
  EXPECT_EQ(parse_number("-2"), -2);
  // Some of these are numbers to strtod, such as 1e3, nan and inf; parse_number is stricter.
  for (const char* bad : {"", "abc", "1e3", "12px", "1,5", "nan", "inf", "--1"})
    EXPECT_FALSE(parse_number(bad)) << bad;

  Slider s(0, 10, 1, 5);
  std::vector<double> seen;
  auto sub = s.on_change([&](double v, Window&) { seen.push_back(v); });
  HeadlessWindow h([&](Window& w) { return s.render(w, "slider", 200); }, {300, 100});
  Bounds b = h.bounds_of("slider");
  // At 200 px for ten steps a step is 20 px wide, so a point 2 px from an end snaps to that end.
  h.press({b.right() - 2, b.center().y});
  h.move_to({b.left() + 2, b.center().y}, MouseButton::Left);
  h.release({b.left() + 2, b.center().y});
  // The release happens where the last move ended, so it adds no third entry.
  EXPECT_EQ(seen, (std::vector<double>{10, 0}));
  h.key("right");
  EXPECT_EQ(s.value(), 1);  // the press gave it the focus
}

TEST(KeyCaps, NamesOfKeys) {
  EXPECT_EQ(key_cap_label("enter"), "Enter");
  EXPECT_EQ(key_cap_label("up"), "↑");
  EXPECT_EQ(key_cap_label("a"), "A");
  EXPECT_EQ(key_cap_label("f12"), "F12");
  EXPECT_EQ(key_cap_label("+"), "+");
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

// The subscription is declared after the input and the list it writes to, so it is dropped before
// either. The window comes last, as its render callback draws the input. SetUp clicks the input,
// so each test starts with the keys going there.
struct InputFixture : ::testing::Test {
  TextInput input{TextInputOptions{.placeholder = "Type here"}};
  std::vector<std::string> changes;
  Subscription sub = input.on_change([this](const std::string& t, Window&) { changes.push_back(t); });
  HeadlessWindow h{[this](Window& w) { return into_any(std::move(div().w(px(300)).child(input.render(w, "input")))); },
                   {400, 100}};
  void SetUp() override { h.click("input"); }
};

TEST_F(InputFixture, CompositionMarksThenCommitsThroughTheInputMethod) {
  TestWindow& pw = h.platform_window();
  // The range is the caret inside the composed text, in UTF-16 units: {1, 1} is just after the n.
  pw.simulate_ime_preedit("n", Utf16Range{1, 1});
  pw.simulate_ime_preedit("ni", Utf16Range{2, 2});
  EXPECT_EQ(input.text(), "ni");
  // The mark covers both letters because ni replaced the earlier n instead of being added to it.
  EXPECT_EQ(input.model().marked_utf16(), (Utf16Range{0, 2}));
  pw.simulate_ime_commit("你");
  pw.simulate_ime_preedit("", std::nullopt);  // GTK's end of composition
  EXPECT_EQ(input.text(), "你");
  EXPECT_FALSE(input.model().marked());
  // A composition that is cancelled leaves nothing behind.
  pw.simulate_ime_preedit("ha", Utf16Range{2, 2});
  pw.simulate_ime_preedit("", std::nullopt);
  EXPECT_EQ(input.text(), "你");
  // The empty preedit after the commit adds no entry, while cancelling ha does, since it changes
  // the text back.
  EXPECT_EQ(changes, (std::vector<std::string>{"n", "ni", "你", "你ha", "你"}));
}

TEST_F(InputFixture, CopyCutAndPasteGoThroughTheClipboard) {
  h.key("a");
  h.key("b");
  h.key("c");
  // Two steps left with shift select bc, from the end backwards.
  h.key("shift-left");
  h.key("shift-left");
  EXPECT_TRUE(h.key("ctrl-c"));
  EXPECT_EQ(h.platform.clipboard()->text, "bc");
  EXPECT_TRUE(h.key("ctrl-x"));
  EXPECT_EQ(input.text(), "a");
  h.platform.write_to_clipboard({.text = "one\ntwo"});
  EXPECT_TRUE(h.key("ctrl-v"));
  // The paste may finish later than the key press, so the window settles before the text is read.
  h.settle();
  // The cut left the caret after the a, so the pasted text follows it.
  EXPECT_EQ(input.text(), "aone two");  // a single line takes no line break
  EXPECT_EQ(changes.back(), "aone two");
}

TEST_F(InputFixture, APlaceholderShowsOnlyWhileEmpty) {
  // Searches the painted scene, because text() tells nothing about what is shown while the input
  // is empty.
  auto has_text = [&](std::string_view s) {
    for (auto& item : h.scene().items())
      if (auto* t = std::get_if<TextPaint>(&item.primitive); t && t->line->text == s) return true;
    return false;
  };
  EXPECT_TRUE(has_text("Type here"));
  h.key("x");
  EXPECT_FALSE(has_text("Type here"));
  EXPECT_TRUE(has_text("x"));
}

TEST(TextInputEventsTest, FocusGainedAndLostAreToldOnceEachAndEnterSubmitsAloneOrWithControl) {
  TextInput a, b;
  std::vector<std::string> log;
  std::vector<Subscription> subs;
  for (auto [input, name] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
    // A plain local, copied into each callback: the loop's own binding ends with its turn, long
    // before the callbacks run.
    std::string n = name;
    subs.push_back(input->on_focus([&log, n](Window&) { log.push_back("focus " + n); }));
    subs.push_back(input->on_blur([&log, n](Window&) { log.push_back("blur " + n); }));
    subs.push_back(input->on_submit([&log, n](Window&) { log.push_back("submit " + n); }));
  }
  HeadlessWindow h(
      [&](Window& w) {
        return into_any(std::move(div().w(px(300)).flex_col().child(a.render(w, "a")).child(b.render(w, "b"))));
      },
      {400, 200});
  h.click("a");
  h.click("a");  // already focused: nothing new
  h.click("b");
  EXPECT_EQ(log, (std::vector<std::string>{"focus a", "blur a", "focus b"}));
  log.clear();
  for (const char* k : {"enter", "ctrl-enter", "shift-enter", "alt-enter"}) h.key(k);
  EXPECT_EQ(log, (std::vector<std::string>{"submit b", "submit b"}));
  log.clear();
  // Focus dropped through the window and focus given by code are told as well, not just a change
  // made by a click.
  h.window().blur();
  a.focus(h.window());
  EXPECT_EQ(log, (std::vector<std::string>{"blur b", "focus a"}));
}

TEST(TextInputEventsTest, AnInputFocusedBeforeItWasEverDrawnStillTellsIt) {
  TextInput input;
  int gained = 0;
  Subscription sub = input.on_focus([&](Window&) { ++gained; });
  // The input is not in the rendered tree at all, so no draw can have linked it to the window.
  HeadlessWindow h([](Window&) { return into_any(div()); }, {200, 100});
  input.focus(h.window());
  EXPECT_EQ(gained, 1);
}

TEST(TooltipTest, ContentShowsAfterTheDelayWithItsShortcut) {
  HeadlessWindow h(
      [](Window& w) {
        return into_any(std::move(div().p(px(20)).child(std::move(
            icon_button(w, "add", icons::plus(), nullptr).tooltip([](Window& w) {
              return into_any(tooltip_content(w, "Add a tab", Keystroke::parse("ctrl-t"), "In this window"));
            })))));
      },
      {300, 200});
  h.move_to(h.center_of("add"));
  // Hovering only starts the delay; the tooltip must not be there before it runs out.
  EXPECT_FALSE(h.window().tooltip_visible());
  // The extra 10 ms put the check past the end of the delay and not right on it.
  h.wait(kTooltipDelay + std::chrono::milliseconds(10));
  EXPECT_TRUE(h.window().tooltip_visible());
  std::vector<std::string> texts;
  for (auto& item : h.scene().items())
    if (auto* t = std::get_if<TextPaint>(&item.primitive)) texts.push_back(t->line->text);
  // The shortcut is drawn as two key caps, so ctrl-t shows up as two separate texts between the
  // title and the detail.
  EXPECT_EQ(texts, (std::vector<std::string>{"Add a tab", "Ctrl", "T", "In this window"}));
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(NotificationsViewTest, AButtonClickNeverReachesTheCardsBody) {
  Notifications n;
  std::vector<std::string> log;
  HeadlessWindow h([&](Window& w) { return n.render(w); }, {600, 400});
  Notification note{.id = NotificationId{"warn", 7}, .type = NotificationType::Warning, .message = "Rows may be stale"};
  // Kept on screen so the card cannot hide itself while the clicks are made.
  note.autohide = false;
  note.on_click = [&] { log.push_back("body"); };
  // This button is never clicked, so its null action is not exercised; it serves the check of
  // left-to-right order.
  note.buttons.push_back({"notice-close", "Close", false, nullptr});
  note.buttons.push_back({"rescan", "Rescan", true, [&] { log.push_back("rescan"); }});
  n.push(h.window(), std::move(note));
  h.settle();
  // Buttons left to right in the given order.
  EXPECT_LT(h.bounds_of("warn[7]/notice-close").left(), h.bounds_of("warn[7]/rescan").left());
  h.click("warn[7]");
  EXPECT_EQ(log, (std::vector<std::string>{"body"}));
  h.click("warn[7]/rescan");
  // Had the click also reached the card, a second body entry would stand here.
  EXPECT_EQ(log, (std::vector<std::string>{"body", "rescan"}));
  // The body click left the card up, since its button could still be pressed; the button click
  // removes it.
  EXPECT_FALSE(h.window().element_bounds("warn[7]"));
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(PopupMenuTest, KeysScrollALongMenuToTheHighlightedRow) {
  std::vector<MenuItem> items;
  for (int i = 0; i < 40; ++i) items.push_back(MenuItem::row("r" + std::to_string(i), "Row " + std::to_string(i), nullptr));
  PopupMenu menu("menu", std::move(items), {10, 10}, {.max_height = 200});
  HeadlessWindow h([&](Window& w) { return into_any(std::move(div().size_full().child(menu.render(w)))); },
                   {400, 400});
  // The test opens the menu without a click, so it gives the menu the keyboard itself before
  // sending keys.
  menu.focus(h.window());
  h.settle();
  Bounds view = h.bounds_of("menu/level[0]");
  EXPECT_LE(view.size.height, 200.5f);
  // The view is measured once, since the rows scroll inside a level that stays put. A row cut by
  // an edge counts as hidden.
  auto visible = [&](const char* id) {
    Bounds r = h.bounds_of(std::string("menu/level[0]/") + id);
    return r.top() >= view.top() && r.bottom() <= view.bottom();
  };
  EXPECT_TRUE(h.key("end"));
  h.settle();  // the first frame learns where the row is, the next scrolls
  h.window().refresh();
  h.settle();
  EXPECT_TRUE(visible("r39"));
  // Rules out that the level simply shows all forty rows.
  EXPECT_FALSE(visible("r0"));
  EXPECT_TRUE(h.key("down"));  // wraps to the top
  h.window().refresh();
  h.settle();
  EXPECT_TRUE(visible("r0"));
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(TextAreaTest, LongLinesWrapIntoRowsAndTheAreaGrows) {
  TextInput area{TextInputOptions{.multiline = true}};
  HeadlessWindow h([&](Window& w) { return into_any(std::move(div().w(px(200)).child(area.render(w, "area")))); },
                   {300, 400});
  float two_rows = h.bounds_of("area").size.height;
  // The text holds no line break, so extra rows can come from wrapping alone. The empty area is
  // already two rows high, so it must wrap to at least three to grow.
  area.set_text("one two three four five six seven eight nine ten eleven twelve thirteen");
  h.settle();
  float grown = h.bounds_of("area").size.height;
  EXPECT_GT(grown, two_rows);
  // Every row is drawn on its own baseline, none wider than the area.
  std::vector<float> ys;
  for (auto& item : h.scene().items())
    if (auto* t = std::get_if<TextPaint>(&item.primitive)) {
      ys.push_back(t->origin.y);
      EXPECT_LE(t->line->width, 200.f) << t->line->text;
    }
  EXPECT_GE(ys.size(), 3u);
  // Sorted and without equal neighbours together mean that each row lies strictly below the one
  // before.
  EXPECT_TRUE(std::is_sorted(ys.begin(), ys.end()));
  EXPECT_EQ(std::adjacent_find(ys.begin(), ys.end()), ys.end());
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(TextInputTest, ALongLineScrollsToTheCaretAndBackWhenItShrinks) {
  TextInput input;
  HeadlessWindow h([&](Window& w) { return into_any(std::move(div().w(px(120)).child(input.render(w, "in")))); },
                   {300, 100});
  h.click("in");
  // The first painted text shows the horizontal scroll, as its origin moves left with the line. A
  // result of 0 stands for no text drawn, which is why home must be above 0.
  auto first_x = [&] {
    for (auto& item : h.scene().items())
      if (auto* t = std::get_if<TextPaint>(&item.primitive)) return t->origin.x;
    return 0.f;
  };
  h.key("x");
  float home = first_x();
  EXPECT_GT(home, 0);
  for (char c : std::string(" and a rather long line of text")) h.key(std::string(1, c));
  EXPECT_LT(first_x(), home);  // moved left to show the caret
  h.key("ctrl-a");
  h.key("backspace");
  h.key("x");
  // Compared exactly: once the text fits again, the scroll must be back at its start and not just
  // near it.
  EXPECT_EQ(first_x(), home);
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(PopupMenuTest, ASubmenuAtTheRightEdgeOpensToTheLeft) {
  // Opened at x 240 in a 440 px window, with a long label in the submenu, so that too little room
  // is left on the right.
  PopupMenu menu("menu",
                 {MenuItem::sub("more", "More", {MenuItem::row("deep", "A rather long row label", nullptr)})},
                 {240, 10});
  HeadlessWindow h([&](Window& w) { return into_any(std::move(div().size_full().child(menu.render(w)))); },
                   {440, 300});
  h.move_to(h.center_of("level[0]/more"));
  h.settle();
  Bounds parent = h.bounds_of("menu/level[0]"), sub = h.bounds_of("more/level[1]");
  EXPECT_LE(sub.right(), parent.left() + 2);  // as on the right: over the border at most
  EXPECT_LE(sub.right(), 440.f);
}

// Near the bottom a submenu moves up until its last row is 8 px above the
// edge, and a submenu taller than the window stops at the top.
TEST(PopupMenuTest, ASubmenuAtTheBottomEdgeMovesUpToStayInside) {
  // The limits are in window px. The window is 300 high and the margin 8, so the short submenu
  // must end by 292; for the long one, 10000 leaves the bottom edge unchecked.
  struct Case {
    std::string name;
    size_t rows;
    float want_bottom_at_most, want_top_at_least;
  };
  const std::vector<Case> cases = {
      {"a few rows", 6, 300 - 8, 8},
      {"more rows than the window holds", 30, 10000, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MenuItem> deep;
    for (size_t i = 0; i < c.rows; ++i) deep.push_back(MenuItem::row("r" + std::to_string(i), "Row", nullptr));
    // Opening at y 230 leaves 70 px to the bottom edge, so six rows cannot hang down from the row
    // that opens them.
    PopupMenu menu("menu", {MenuItem::row("a", "A", nullptr), MenuItem::sub("more", "More", std::move(deep))},
                   {10, 230});
    HeadlessWindow h([&](Window& w) { return into_any(std::move(div().size_full().child(menu.render(w)))); },
                     {440, 300});
    // No frame is asked for by hand: the menu asks for those it needs.
    h.move_to(h.center_of("level[0]/more"));
    h.settle();
    const Bounds sub = h.bounds_of("more/level[1]");
    EXPECT_LE(sub.bottom(), c.want_bottom_at_most);
    EXPECT_GE(sub.top(), c.want_top_at_least - 0.5f);
    const Bounds row = h.bounds_of("level[0]/more");
    // Without this, the short case could pass with a submenu that had fitted all along.
    EXPECT_LT(sub.top(), row.top()) << "it moved up from its row";
    // The first row of the moved submenu is not level with the row that opened it, so the submenu
    // must survive the pointer's way there.
    h.move_to(h.center_of("more/level[1]/r0"));
    h.window().refresh();
    h.settle();
    EXPECT_TRUE(h.window().element_bounds("more/level[1]/r0")) << "it stays open under the pointer";
  }
}

TEST(PopupMenuTest, ASubmenuRowWithARenderOfItsOwnLinesUpWithTheCustomRowsAndStillOpens) {
  // Both strings are copied into the render callback, which runs after label has returned.
  const auto label = [](std::string id, std::string words) {
    return [id, words](Window&, bool) { return into_any(div().id(ElementId(id)).child(text(words))); };
  };
  MenuItem more = MenuItem::sub("more", "More", {MenuItem::row("deep", "Deep", nullptr)});
  // Only the custom render is taken from the helper's row; the submenu items set by sub stay.
  more.custom = custom_menu_row("", label("more-label", "More")).custom;
  PopupMenu menu("menu", {custom_menu_row("plain", label("plain-label", "Plain")), std::move(more)}, {10, 10});
  HeadlessWindow h([&](Window& w) { return into_any(std::move(div().size_full().child(menu.render(w)))); },
                   {440, 300});
  const std::optional<Bounds> plain = h.window().element_bounds("plain/plain-label");
  const std::optional<Bounds> title = h.window().element_bounds("more/more-label");
  // Asserted, because both values are dereferenced next.
  ASSERT_TRUE(plain && title) << "both rows draw their own labels";
  EXPECT_FLOAT_EQ(title->left(), plain->left());
  h.move_to(h.center_of("level[0]/more"));
  h.window().refresh();
  h.settle();
  EXPECT_TRUE(h.window().element_bounds("more/level[1]/deep")) << "the submenu opens";
}

}  // namespace
}  // namespace quibra::toolkit

namespace quibra::toolkit {
namespace {

TEST(GalleryPicker, TheFilePickerGoesThroughTheNativeServices) {
  TestNativeServices services;
  std::vector<std::string> log;
  Gallery gallery([&](const std::string& s) { log.push_back(s); }, &services);
  HeadlessWindow h([&](Window& w) { return gallery.render(w); }, {980, 760});
  h.click("pick-file");
  ASSERT_EQ(services.picks.size(), 1u);
  EXPECT_EQ(services.picks[0].kind, PickOptions::Kind::OpenFiles);
  services.answer_pick(std::vector<std::filesystem::path>{"/srv/a b.txt"});
  h.click("pick-file");
  // An answer without paths must still reach the gallery, which logs it as none.
  services.answer_pick(std::nullopt);
  EXPECT_EQ(log, (std::vector<std::string>{"picked /srv/a b.txt", "picked none"}));
}

TEST(Dropdown, APickThatClosesTheWindowLeavesNoCallBackIntoIt) {
  TestPlatform platform;
  Application a(platform);
  Dropdown dd;
  // The pick callback needs the id, which is known only once open_window returns, so it captures
  // this variable by reference. Until then it is 0, which is no window's id, as numbering starts
  // at 1.
  WindowId id = 0;
  std::vector<std::string> picked;
  id = a.open_window({}, [&](Window& w) {
    return into_any(div().size_full().child(dd.render(w, "mode", {{"a", "A"}, {"b", "B"}}, "a",
                                                      [&](const std::string& v, Window&) {
                                                        picked.push_back(v);
                                                        // This reaches the platform window at once, while
                                                        // the menu is still handling the key that picked.
                                                        a.close_window(id);
                                                      })));
  });
  // Lets the first frame run, so that the button has bounds to aim at.
  platform.run_until_idle();
  // Owned by the window, so this pointer must not be used once the loop has run the posted forget.
  auto* pw = &static_cast<TestWindow&>(a.window(id)->platform_window());
  Point at = a.window(id)->element_bounds("mode")->center();
  pw->simulate_input(MouseDownEvent{MouseButton::Left, at, {}, 1});
  pw->simulate_input(MouseUpEvent{MouseButton::Left, at, {}, 1});
  platform.run_until_idle();
  ASSERT_TRUE(dd.is_open());
  // One press lands on the first row, a, not on the second.
  pw->simulate_keystroke("down");
  pw->simulate_keystroke("enter");
  // The window goes first; the menu's dismissal comes after it.
  platform.run_until_idle();
  EXPECT_EQ(picked, std::vector<std::string>{"a"});
  // The window is destroyed by now, so a late callback must not touch it; the dropdown lives
  // outside the window and must still end up closed.
  EXPECT_EQ(a.window(id), nullptr);
  EXPECT_FALSE(dd.is_open());
}

}  // namespace
}  // namespace quibra::toolkit
