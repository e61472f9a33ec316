// Header row halves built from their facts on the real root view, laid out
// and painted on a headless window whose element dump and recorded scene
// the cases read; the presses go through the window to recording stand-ins
// of the row actions, over a real compare tab.
#include "ui/compare_view/aligned_view_header.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/json.h"
#include "toolkit/headless.h"
#include "toolkit/theme/color.h"
#include "ui/shell/shell_testing.h"
#include "ui/shell/assets.h"

namespace quibra::ui {
namespace {

using aligned_view::HeaderColours;
using aligned_view::HeaderFacts;
using compare_tab::RowMark;
using core::coordinator::snapshot::SessionSnapshot;
using core::model::AlignId;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;
using testing::ShellTest;
using toolkit::Rgba;
using namespace std::chrono_literals;

constexpr float kSize = 15.2f;
constexpr float kLine = 20;
// The width of the box each half is drawn in. Expected positions at the right end are worked out
// from it, and a press at half of it is meant to miss the buttons.
constexpr float kHalf = 400;

// The key that a painted icon is expected to carry for its asset path. It has to agree with what
// the paint step computes, because a key that does not match reads as "icon not drawn" in
// `Drawn::svg_colour`.
uint64_t icon_key(std::string_view path) { return std::hash<std::string>{}(std::string(path)) ^ 0x5a5a; }

// Compares colours by channel with a tolerance, since painted colours have often been through a
// hue and lightness conversion and back. Alpha is compared too, so the same colour at two
// strengths counts as different.
bool header_near(Rgba a, Rgba b) {
  return std::abs(a.r - b.r) < 2e-3f && std::abs(a.g - b.g) < 2e-3f && std::abs(a.b - b.b) < 2e-3f &&
         std::abs(a.a - b.a) < 2e-3f;
}

HeaderColours colours(bool dark) {
  HeaderColours c;
  c.dark = dark;
  c.background = toolkit::to_rgba({0.6f, 0.1f, dark ? 0.1f : 0.95f, 1});
  c.muted = dark ? Rgba{0.6f, 0.6f, 0.6f, 1} : Rgba{0.4f, 0.4f, 0.4f, 1};
  c.ring = Rgba{0.2f, 0.4f, 0.9f, 1};
  c.selection = Rgba{0.3f, 0.5f, 0.9f, 0.5f};
  c.warning = Rgba{0.9f, 0.6f, 0.1f, 1};
  return c;
}

// Every item of a scene, numbers in full: two frames compare exactly.
std::string scene_text(const toolkit::Scene& scene) {
  // Nine significant digits are enough to tell any two different floats apart, so equal text means
  // equal geometry and colours for the primitives written here.
  std::string out;
  auto b = [&](const toolkit::Bounds& x) {
    out += fmt::format("{:.9g},{:.9g},{:.9g},{:.9g} ", x.origin.x, x.origin.y, x.size.width, x.size.height);
  };
  auto c = [&](const Rgba& x) { out += fmt::format("{:.9g},{:.9g},{:.9g},{:.9g} ", x.r, x.g, x.b, x.a); };
  for (const auto& item : scene.items()) {
    // The clip is part of the text, so a half that draws the same things under another clip does
    // not compare equal.
    if (item.clip) b(*item.clip);
    if (const auto* q = std::get_if<toolkit::Quad>(&item.primitive)) {
      out += "quad ";
      b(q->bounds);
      c(q->background);
      c(q->border_color);
    } else if (const auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) {
      out += fmt::format("text {:.9g},{:.9g} {} ", t->origin.x, t->origin.y, t->line->text);
      for (const Rgba& k : t->run_colors) c(k);
    } else if (const auto* s = std::get_if<toolkit::SvgPaint>(&item.primitive)) {
      out += fmt::format("svg {} ", s->key);
      b(s->bounds);
      c(s->color);
    }
    // Written for a primitive of another kind as well, so the number and order of items still
    // count even where the contents are not spelled out.
    out += '\n';
  }
  return out;
}

// What one half left in the dump and the scene.
struct Drawn {
  std::vector<std::string> paths;
  std::vector<toolkit::Quad> quads;
  std::vector<toolkit::SvgPaint> svgs;
  std::vector<toolkit::TextPaint> texts;
  // Compares only the part after the last slash, which is the element's own id. For a path such as
  // "probe/x/aligned-lead" only "aligned-lead" matches, not its ancestors; use `path_of` to ask
  // what an element sits inside.
  bool has(std::string_view id) const {
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
      const size_t slash = p.rfind('/');
      return std::string_view(p).substr(slash == std::string::npos ? 0 : slash + 1) == id;
    });
  }
  // The full path of the element whose own id is `id`.
  std::string path_of(std::string_view id) const {
    // The first match wins. With no match the result is empty, so a later search for an ancestor
    // in it finds nothing and the check fails instead of passing by accident.
    for (const auto& p : paths) {
      const size_t slash = p.rfind('/');
      if (std::string_view(p).substr(slash == std::string::npos ? 0 : slash + 1) == id) return p;
    }
    return {};
  }
  // The colour of the first painted icon with this key, or none if it was not painted. Comparing
  // the result with a plain colour therefore checks both that the icon is there and how it is
  // tinted.
  std::optional<Rgba> svg_colour(std::string_view icon) const {
    for (const auto& s : svgs)
      if (s.key == icon_key(icon)) return s.color;
    return std::nullopt;
  }
  // Joins the painted texts in paint order with nothing between them, so a caption, a name and a
  // badge count read as one string.
  std::string text() const {
    std::string out;
    for (const auto& t : texts) out += t.line->text;
    return out;
  }
};

// Draws one half at a time inside a parent box and records what presses do. `SetUp` builds a real
// compare tab and swaps the row actions for ones that append to `log`; a test then takes `facts`,
// changes a few fields, calls `draw`, and reads the returned `Drawn`, the bounds in the current
// window, or the log after `press`. The root and the tab are shared by all draws of a test, while
// the window is new for each draw.
class HeaderHalf : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The pair of "sub" folders gives the tree a real folder pairing, which the chevron test
    // collapses and opens. The two "f.txt" files differ in content.
    write(dir / "a/sub/inner.txt", "same\n");
    write(dir / "b/sub/inner.txt", "same\n");
    write(dir / "a/f.txt", "1\n");
    write(dir / "b/f.txt", "2\n");
    install();
    root.emplace(open());
    app::QuibraURI link{app::QuibraURI::Compare{dir / "a", dir / "b"}};
    tab = r().state.add_tab(link, app::SessionContext::from_uri(link));
    // A second tab is added and activated, so the compare tab exists without being the active one
    // while its halves are drawn.
    app::QuibraURI blank{app::QuibraURI::Start{}};
    r().state.activate_tab(r().state.add_tab(blank, app::SessionContext::from_uri(blank)));
    r().ensure_compare_tab(tab, {dir / "a", dir / "b"});
    // The comparison finishes asynchronously, so this loop pumps the platform's queue and takes a
    // new snapshot each round until loading is done and the statuses are final. The deadline turns
    // a hang into a failure; a fatal failure in `SetUp` makes the test framework skip the test's
    // body.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (true) {
      const auto s = r().compare_tabs.at(tab).handle->snapshot();
      if (s->load.ready() && s->statuses_final()) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the session never finished";
      platform.run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    r().refresh();
    platform.run_until_idle();
    // Uses the same family and size as the probe box in `draw`. Positions asked of this measure
    // can only be compared with painted ones while the two agree.
    measure = std::make_shared<NameMeasure>(
        NameMeasure::create("Inter", false, text, kSize, std::make_shared<ShapedLineCache>()));
    auto record = [this](std::string what) { log.push_back(std::move(what)); };
    r().row_actions.blur_typing_target = [record] { record("blur"); };
    r().row_actions.row_clicked = [record](app::TabId, AlignId, SideId side, toolkit::Modifiers m) {
      // The modifiers are reduced to a suffix, so a log entry without it also proves that the
      // action was given no modifiers.
      record(fmt::format("clicked {}{}", side.value, m.any() ? " with modifiers" : ""));
    };
    r().row_actions.row_right_clicked = [record](app::TabId, AlignId, SideId side) {
      record(fmt::format("right clicked {}", side.value));
    };
    // Returns `ghost_acts` as it stands at the time of the press, so a test can switch the answer
    // between two presses without installing the action again. A missing side is logged as -1.
    r().row_actions.activate_ghost = [this, record](app::TabId, AlignId, bool open, std::optional<SideId> side) {
      record(fmt::format("ghost open={} side={}", open, side ? int(side->value) : -1));
      return ghost_acts;
    };
    r().row_actions.reveal_counterpart = [record](app::TabId, AlignId, std::optional<SideId>) {
      record("reveal counterpart");
    };
    r().row_actions.open_pair_in_tab = [record](app::TabId, AlignId) { record("open in tab"); };
    r().row_actions.open_treat_as_menu = [record](toolkit::Point at) {
      record(fmt::format("treat as at {},{}", at.x, at.y));
    };
  }
  // Taken down in the reverse order of building: the window's build function calls into the root,
  // so the window goes first, then the root, and the shell's own state last.
  void TearDown() override {
    window.reset();
    root.reset();
    ShellTest::TearDown();
  }
  UiRoot& r() { return root->get(); }

  // Facts for a plain closed row whose two names are equal, with no columns, marks or selection.
  // Many literals in the tests follow from the default file pairing 5: the row number is 5 × 3 + 1
  // = 16, the per-side ids are 32 on the left and 33 on the right, and the chevron is 5 × 2 + 1 =
  // 11. Tests that change the pairing or make the row sticky after this call must set `row_number`
  // and `is_folder` themselves.
  HeaderFacts facts(AlignId pairing = AlignId::file(FileAlignId(5))) {
    HeaderFacts f;
    f.tab = tab;
    f.pairing = pairing;
    f.row_number = aligned_view::header_row_number(pairing, std::nullopt);
    f.names = {std::string("f.txt"), std::string("f.txt")};
    f.line_height = kLine;
    f.name_size = kSize;
    f.measure = measure;
    f.indent = {8, 8};
    f.colours = colours(false);
    f.is_folder = pairing.tag() == 0;
    f.folder_has_children = true;
    return f;
  }

  // Draws the half in a box `kHalf` wide, inside a parent that records the
  // presses that reach it.
  Drawn draw(const HeaderFacts& f, uint32_t side, float height = kLine) {
    // The window's build function reads this copy each time it builds a frame, not the argument.
    // That keeps the facts alive after the call and lets a test edit them in place between two
    // frames of the same window.
    shown = f;
    // Replaces the previous window, so nothing kept from an earlier draw can leak into this one.
    // Bounds and scenes of the old window must be read before the next call.
    window.emplace([this, side, height](toolkit::Window& w) {
      return toolkit::into_any(toolkit::div()
                                   .id("probe")
                                   .flex_row()
                                   .w(toolkit::px(kHalf))
                                   .h(toolkit::px(height))
                                   .text_size(toolkit::px(kSize))
                                   .font_family("Inter")
                                   .on_mouse_down(toolkit::MouseButton::Left,
                                                  [this](const toolkit::MouseDownEvent&, toolkit::Window&) {
                                                    // The parent hears a press only if the half lets it
                                                    // through. Whether this entry is in the log, and
                                                    // after which others, shows both propagation and
                                                    // order.
                                                    log.push_back("row left");
                                                  })
                                   .on_mouse_down(toolkit::MouseButton::Right,
                                                  [this](const toolkit::MouseDownEvent&, toolkit::Window&) {
                                                    log.push_back("row right");
                                                  })
                                   .child(r().header_half(*shown, SideId(side), w)));
    });
    // The icon assets are set once the window exists, and the refresh after it builds a frame with
    // them in place.
    window->app.set_global(toolkit::AssetsGlobal{std::make_shared<Assets>()});
    window->window().refresh();
    window->settle();
    Drawn d;
    auto doc = base::json::parse(window->window().debug_dump_json());
    // Keeps the full path of each dumped element, so a test can check nesting as well as presence.
    for (const auto& e : doc->find("elements")->items()) d.paths.push_back(e.find("path")->text());
    for (const auto& item : window->scene().items()) {
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive)) d.quads.push_back(*q);
      if (auto* s = std::get_if<toolkit::SvgPaint>(&item.primitive)) d.svgs.push_back(*s);
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) d.texts.push_back(*t);
    }
    return d;
  }
  // Reads the window of the latest `draw`. After two draws in a row the first half's bounds are
  // gone.
  toolkit::Bounds bounds(std::string_view id) { return window->bounds_of(id); }
  void press(toolkit::Point at, toolkit::MouseButton b = toolkit::MouseButton::Left, int clicks = 1,
             toolkit::Modifiers m = {}) {
    // Sends one down and one up event that carry the click count, not a series of clicks. A double
    // click here is a single press with a count of 2, which is why the logs below hold just one
    // "clicked" entry for it.
    window->platform_window().simulate_input(toolkit::MouseDownEvent{b, at, m, clicks});
    window->platform_window().simulate_input(toolkit::MouseUpEvent{b, at, m, clicks});
    window->settle();
  }
  // A point on the half away from its buttons.
  toolkit::Point on_half() { return {kHalf / 2, kLine / 2}; }

  std::optional<toolkit::Entity<UiRoot>> root;
  app::TabId tab;
  // Declared before `measure`, which is created from it, and so destroyed after it.
  toolkit::TextSystem text;
  std::shared_ptr<const NameMeasure> measure;
  // The facts that the current window draws from; changing them shows only after a refresh.
  std::optional<HeaderFacts> shown;
  std::optional<toolkit::HeadlessWindow> window;
  std::vector<std::string> log;
  // What the ghost action answers: true means the press was used up by going to the other row.
  bool ghost_acts = false;
};

// ---------------------------------------------------------------------------
// Pure parts: numbers, tones, colours, icons, labels

TEST(HeaderNumbers, RowsSidesAndChevronsNumberAsTheFormulaSays) {
  const AlignId file5 = AlignId::file(FileAlignId(5));
  EXPECT_EQ(aligned_view::header_row_number(file5, std::nullopt), 16u);
  EXPECT_EQ(aligned_view::side_number(SideId(0), 16), 32u);
  EXPECT_EQ(aligned_view::side_number(SideId(1), 16), 33u);
  EXPECT_EQ(aligned_view::chevron_number(file5), 11u);
  EXPECT_EQ(aligned_view::chevron_number(AlignId::folder(FolderAlignId(5))), 10u);
  EXPECT_EQ(aligned_view::header_row_number(AlignId::folder(FolderAlignId(5)), std::nullopt), 15u);
  // The slot is added to the sticky base: (2^62 - 1) + 2 = 2^62 + 1.
  EXPECT_EQ(aligned_view::header_row_number(file5, 2), (uint64_t{1} << 62) + 1);
  // The largest pairing stays below the sticky numbers, and no side number
  // of either wraps.
  const uint64_t top = aligned_view::header_row_number(AlignId::file(FileAlignId(UINT32_MAX)), std::nullopt);
  // The largest file pairing gives (2^32 - 1) × 3 + 1 = 12884901886, far below the sticky base, so
  // an ordinary row and a sticky copy cannot share a number.
  EXPECT_LT(top, aligned_view::kStickyRowBase);
  const uint64_t sticky = aligned_view::header_row_number(file5, 1000);
  // Slot 1000 has row number 2^62 + 999, and its right side 2^63 + 1999, which still fits in 64
  // bits. Halving it gives the row back, which would fail if the product had wrapped.
  EXPECT_GT(aligned_view::side_number(SideId(1), sticky), sticky);
  EXPECT_EQ(aligned_view::side_number(SideId(1), sticky) / 2, sticky);
}

TEST(HeaderColoursTest, TonesBandsAndEmptySides) {
  for (bool dark : {false, true}) {
    const float l = dark ? 0.56f : 0.42f;
    struct Case {
      aligned_view::Tone tone;
      float hue;
    } cases[] = {{aligned_view::Tone::Amber, 0.11f},
                 {aligned_view::Tone::Red, 0.98f},
                 {aligned_view::Tone::Green, 0.37f},
                 {aligned_view::Tone::Blue, 0.62f}};
    for (const Case& c : cases) {
      // Tones come back as RGB, so they are converted to hue, saturation and lightness before
      // comparing, and the tolerance absorbs the rounding of that round trip.
      const toolkit::Hsla h = toolkit::to_hsla(aligned_view::tone(c.tone, dark));
      EXPECT_NEAR(h.h, c.hue, 2e-3) << dark;
      EXPECT_NEAR(h.s, 0.62, 2e-3) << dark;
      EXPECT_NEAR(h.l, l, 2e-3) << dark;
    }
  }
  // The lightness does not follow the background by one fixed step. In the dark cases 0.1 gives
  // 0.12 but 0.02 gives 0.11; in the light cases 0.5 gives 0.48 but 0.95 gives 0.89. The table
  // holds both an ordinary and an extreme background for each mode.
  struct Band {
    uint32_t side;
    float background;
    bool dark;
    float hue, saturation, lightness;
  } bands[] = {
      {0, 0.1f, true, 0.98f, 0.52f, 0.12f},   {1, 0.1f, true, 0.37f, 0.52f, 0.12f},
      {0, 0.95f, false, 0.98f, 0.92f, 0.89f}, {0, 0.02f, true, 0.98f, 0.52f, 0.11f},
      {1, 0.5f, false, 0.37f, 0.92f, 0.48f},
  };
  for (const Band& b : bands) {
    const toolkit::Hsla h = toolkit::to_hsla(aligned_view::difference_band_colour(SideId(b.side), b.background, b.dark));
    EXPECT_NEAR(h.h, b.hue, 3e-3) << b.background;
    EXPECT_NEAR(h.s, b.saturation, 3e-3) << b.background;
    EXPECT_NEAR(h.l, b.lightness, 3e-3) << b.background;
  }
  // A dark view loses 0.02 of lightness (0.1 to 0.08) and a light one 0.035 (0.95 to 0.915). The
  // last two backgrounds are darker than their step, so the result has to stop at 0 and not go
  // negative.
  struct Empty {
    float background;
    bool dark;
    float lightness;
  } empties[] = {{0.1f, true, 0.08f}, {0.95f, false, 0.915f}, {0.01f, true, 0}, {0.02f, false, 0}};
  for (const Empty& e : empties) {
    HeaderColours c = colours(e.dark);
    // Replaced with a pure grey, so that lightness is the only thing the result depends on.
    c.background = toolkit::to_rgba({0, 0, e.background, 1});
    EXPECT_NEAR(toolkit::to_hsla(aligned_view::empty_side_background(c)).l, e.lightness, 3e-3) << e.background;
  }
}

TEST(HeaderIcons, StatusColoursIconsAndLabels) {
  const HeaderColours c = colours(true);
  struct Status {
    uint8_t status;
    Rgba want;
  } statuses[] = {{0, c.muted},
                  {1, aligned_view::tone(aligned_view::Tone::Amber, true)},
                  {2, aligned_view::tone(aligned_view::Tone::Red, true)},
                  {3, aligned_view::tone(aligned_view::Tone::Green, true)},
                  {4, aligned_view::tone(aligned_view::Tone::Amber, true)},
                  {9, aligned_view::tone(aligned_view::Tone::Amber, true)}};
  for (const Status& s : statuses) EXPECT_EQ(aligned_view::status_icon_colour(s.status, c), s.want) << int(s.status);
  // The combined cases fix the priority: a folder ignores the executable flag, and for a file the
  // link icon wins over the executable one.
  struct Icon {
    bool folder, link, exec;
    std::string_view want;
  } icons[] = {{true, false, false, "icons/folder.svg"},     {true, true, false, "icons/folder-symlink.svg"},
               {true, true, true, "icons/folder-symlink.svg"}, {false, false, false, "icons/file.svg"},
               {false, false, true, "icons/file-play.svg"},  {false, true, true, "icons/file-symlink.svg"}};
  for (const Icon& i : icons) EXPECT_EQ(aligned_view::item_icon(i.folder, i.link, i.exec), i.want);

  const auto pending = aligned_view::pair_label(true, std::nullopt, false, c);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->text, "computing diff…");
  EXPECT_EQ(pending->colour, c.muted);
  EXPECT_EQ(pending->side, SideId(0));
  const auto failed = aligned_view::pair_label(false, "bad header", true, c);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "image did not decode, shown as hex: bad header");
  EXPECT_EQ(failed->colour, aligned_view::tone(aligned_view::Tone::Amber, true));
  // The left side was said to be empty, so the label moves to the right half; the pending label
  // above had both sides and stays on the left.
  EXPECT_EQ(failed->side, SideId(1));
  // With the difference ready and no decode failure there is no label at all.
  EXPECT_FALSE(aligned_view::pair_label(false, std::nullopt, false, c));
}

// ---------------------------------------------------------------------------
// Built halves

TEST_F(HeaderHalf, AnEmptySideIsDarkerAndShowsOnlyItsTransferMarkAtTheOtherIndent) {
  for (bool dark : {false, true}) {
    struct Case {
      std::optional<RowMark> mark;
      bool clock, ring, not_copied;
    } cases[] = {{std::nullopt, false, false, false},
                 {RowMark::Waiting, true, false, false},
                 {RowMark::Copying, false, true, false},
                 {RowMark::NotCopied, false, false, true},
                 {RowMark::MovingAway, false, false, false}};
    for (const Case& c : cases) {
      HeaderFacts f = facts();
      f.colours = colours(dark);
      // A side without a name is how the facts say that it has no item.
      f.names[0].reset();
      // The two indents differ, so the expected x of 50 proves that the mark is placed by the side
      // that has the item and not by its own.
      f.indent = {8, 50};
      f.row_marks[0] = c.mark;
      const Drawn d = draw(f, 0);
      const std::string what = fmt::format("dark {} mark {}", dark, c.mark ? int(*c.mark) : -1);
      ASSERT_FALSE(d.quads.empty()) << what;
      // The first quad painted has to be the side's background, since anything painted before it
      // would be covered.
      EXPECT_TRUE(header_near(d.quads.front().background, aligned_view::empty_side_background(f.colours))) << what;
      EXPECT_EQ(d.svg_colour("icons/clock.svg").has_value(), c.clock) << what;
      EXPECT_EQ(d.has("row-mark[32]"), c.ring) << what;
      EXPECT_EQ(d.text() == "not copied", c.not_copied) << what;
      // Of the cases listed, a row that is moving away shows none of the three marks on its empty
      // side, just as a row without a mark does.
      EXPECT_EQ(d.has("aligned-row-mark"), c.clock || c.ring || c.not_copied) << what;
      if (d.has("aligned-row-mark")) {
        EXPECT_FLOAT_EQ(bounds("aligned-row-mark").origin.x, 50) << what;
      }
      if (c.not_copied) {
        for (const auto& t : d.texts) EXPECT_EQ(t.run_colors.front(), f.colours.warning) << what;
      }
      if (!c.mark) {
        EXPECT_TRUE(d.svgs.empty() && d.texts.empty()) << what;
      }
    }
  }
}

TEST_F(HeaderHalf, ChevronSlotAndIconFollowTheItem) {
  struct Case {
    std::string_view what;
    AlignId pairing;
    bool has_children, expanded, link, exec;
    uint8_t status;
    // None means that no chevron may be drawn, although the slot for it must still take its width
    // so that the icon after it keeps its place.
    std::optional<std::string_view> chevron;
    std::string_view icon;
  } cases[] = {
      {"childless folder", AlignId::folder(FolderAlignId(3)), false, false, false, false, 0, std::nullopt,
       "icons/folder.svg"},
      {"open folder", AlignId::folder(FolderAlignId(3)), true, true, false, false, 1, "icons/chevron-down.svg",
       "icons/folder.svg"},
      {"linked folder", AlignId::folder(FolderAlignId(3)), true, false, true, false, 2, "icons/chevron-right.svg",
       "icons/folder-symlink.svg"},
      {"closed file", AlignId::file(FileAlignId(5)), false, false, false, true, 3, "icons/chevron-right.svg",
       "icons/file-play.svg"},
      {"open file", AlignId::file(FileAlignId(5)), false, true, true, true, 4, "icons/chevron-down.svg",
       "icons/file-symlink.svg"},
  };
  for (const Case& c : cases) {
    HeaderFacts f = facts(c.pairing);
    f.folder_has_children = c.has_children;
    f.expanded = c.expanded;
    f.symlink = {c.link, c.link};
    f.executable = {c.exec, c.exec};
    f.status_colour = c.status;
    const Drawn d = draw(f, 1);
    // The optional is compared with a plain colour, so an icon that is missing fails here as well
    // as one with the wrong tint.
    EXPECT_EQ(d.svg_colour(c.icon), aligned_view::status_icon_colour(c.status, f.colours)) << c.what;
    const std::string chevron = fmt::format("aligned-chevron[{}]", aligned_view::chevron_number(c.pairing));
    EXPECT_EQ(d.has(chevron), c.chevron.has_value()) << c.what;
    if (c.chevron) {
      EXPECT_EQ(d.svg_colour(*c.chevron), f.colours.muted) << c.what;
    } else {
      EXPECT_FLOAT_EQ(bounds("aligned-chevron-slot").size.width, kSize) << c.what;
      // The icon alone: the info button is there but clear until hovered.
      EXPECT_EQ(std::ranges::count_if(d.svgs, [](const auto& svg) { return svg.color.a > 0; }), 1) << c.what;
    }
  }
}

TEST_F(HeaderHalf, DifferingNamesGetABandOnBothHalvesAndAnEmptySpanIsOnePixel) {
  HeaderFacts f = facts();
  f.status_colour = 4;
  // The common start is "a" and the common end is "b.txt", so the differing span is empty on the
  // left and "X" on the right.
  f.names = {std::string("ab.txt"), std::string("aXb.txt")};  // nothing removed on the left
  // The 0.95 is the lightness of the light background in `colours`, which `facts` uses; the two
  // have to change together.
  const Rgba left_band = aligned_view::difference_band_colour(SideId(0), 0.95f, false);
  const Rgba right_band = aligned_view::difference_band_colour(SideId(1), 0.95f, false);
  draw(f, 0);
  const toolkit::Bounds left = bounds("aligned-band");
  EXPECT_FLOAT_EQ(left.size.width, 1);
  // The second value is the right edge of the first letter, the place where "X" is missing on the
  // left. The band has to start there, measured from the start of the name's line.
  const auto a_x = measure->span_x("ab.txt", 0, 1);
  ASSERT_TRUE(a_x);
  EXPECT_NEAR(left.origin.x - bounds("aligned-name-line[0]").origin.x, a_x->second, 0.01);
  bool painted = false;
  for (const auto& q : draw(f, 0).quads) painted |= header_near(q.background, left_band);
  EXPECT_TRUE(painted);
  painted = false;
  for (const auto& q : draw(f, 1).quads) painted |= header_near(q.background, right_band);
  EXPECT_TRUE(painted);
  // Refers to the right half, the last one drawn, where the span covers a real letter.
  EXPECT_GT(bounds("aligned-band").size.width, 1);
  // Changed (1) does not compare names; neither do equal names.
  f.status_colour = 1;
  EXPECT_FALSE(draw(f, 0).has("aligned-band"));
  f.status_colour = 4;
  f.names = {std::string("same"), std::string("same")};
  EXPECT_FALSE(draw(f, 0).has("aligned-band"));
}

TEST_F(HeaderHalf, AWrappedNameCarriesItsMarksOnTheLastLineAndItsCaptionMuted) {
  HeaderLayoutMetrics layout;
  layout.family = "Inter";
  layout.measure = measure;
  layout.side_width = 0;  // the 40 px floor
  // Words until the text wraps onto exactly three lines.
  std::string name = "w";
  while (compare_tab::wrap_segments("cap/" + name, &layout, 0).size() < 3) name += " w";
  const std::vector<std::string> lines = compare_tab::wrap_segments("cap/" + name, &layout, 0);
  // Checked before the lines are indexed below, and it also rules out that the last added word
  // made more than three.
  ASSERT_EQ(lines.size(), 3u);
  // A caption that ends in the middle of the second line.
  const std::string caption = lines[0] + lines[1].substr(0, 2);
  // Drops from the name what the caption already covers. The wrapped text began with the 4 bytes
  // "cap/" that are not part of `name`, so a caption of 8 bytes leaves the name from byte 4 on.
  // Caption and rest together are again the text that was wrapped, so the line breaks stay where
  // they were.
  const std::string rest = name.substr(caption.size() - 4);
  HeaderFacts f = facts();
  f.captions = {caption, caption};
  f.names = {rest, rest};
  f.wrap = &layout;
  f.name_lines = 3;
  f.unsaved[0] = compare_tab::UnsavedMark::Own;
  f.hits[0] = view::stage::FileHitCount{3};
  const Drawn d = draw(f, 0, 3 * kLine);
  EXPECT_TRUE(d.has("aligned-name-line[2]"));
  EXPECT_FALSE(d.has("aligned-name-line[3]"));
  // The mark's path has to contain the last line's id, which shows that it is nested in that line
  // and not merely placed near it.
  EXPECT_NE(d.path_of("aligned-unsaved[32]").find("aligned-name-line[2]"), std::string::npos);
  EXPECT_NE(d.path_of("aligned-hits[32]").find("aligned-name-line[2]"), std::string::npos);
  // Muted up to the caption's end, then the name's own colour.
  std::string muted, plain;
  // Files each painted text by the colour of its first run. For the two strings to come out right,
  // the second line has to be painted as separate texts on either side of the caption's end.
  for (const auto& t : d.texts) (t.run_colors.front() == f.colours.muted ? muted : plain) += t.line->text;
  EXPECT_EQ(muted, caption);
  EXPECT_EQ(plain, rest + "3") << "the name, then the badge's count";
  // A folder row gets no badge.
  f.pairing = AlignId::folder(FolderAlignId(5));
  // Follows the new pairing by hand: folder 5 has row number 5 × 3 = 15, which makes the left id
  // 30 in the check below.
  f.row_number = 15;
  f.is_folder = true;
  EXPECT_FALSE(draw(f, 0, 3 * kLine).has("aligned-hits[30]"));
}

// A half is kept from frame to frame while its facts hold: each change
// below, made to the facts of a half already drawn, must draw what a window
// that never saw the old facts draws.
TEST_F(HeaderHalf, AHalfWhoseFactsChangeIsDrawnAsIfNew) {
  HeaderLayoutMetrics layout;
  layout.family = "Inter";
  layout.measure = measure;
  layout.side_width = 0;
  const std::string long_name = "a name long enough to wrap and then some more words";
  struct Case {
    const char* what;
    std::function<void(HeaderFacts&)> change;
  };
  // Each change has to be visible on side 1, the half that is drawn. The pair label is therefore
  // built with an empty left side, and the other side's column values count because a cell's look
  // depends on comparing both sides.
  const std::vector<Case> cases = {
      {"renamed", [](HeaderFacts& f) { f.names[1] = "g.txt"; }},
      {"selected", [](HeaderFacts& f) { f.selected = std::array<bool, 2>{true, true}; }},
      {"focused side", [](HeaderFacts& f) { f.cursor_side = SideId(1); }},
      {"focus leaves the view",
       [](HeaderFacts& f) {
         f.cursor_side = SideId(1);
         f.view_focused = true;
       }},
      {"status", [](HeaderFacts& f) { f.status_colour = 3; }},
      {"hits", [](HeaderFacts& f) { f.hits[1] = view::stage::FileHitCount{7}; }},
      {"unsaved", [](HeaderFacts& f) { f.unsaved[1] = compare_tab::UnsavedMark::Inside; }},
      {"moving away", [](HeaderFacts& f) { f.row_marks[1] = RowMark::MovingAway; }},
      {"pair label",
       [this](HeaderFacts& f) { f.label = aligned_view::pair_label(true, std::nullopt, true, f.colours); }},
      {"scrolled sideways", [](HeaderFacts& f) { f.scroll_x = 5; }},
      {"deeper", [](HeaderFacts& f) { f.indent[1] = 50; }},
      {"opened", [](HeaderFacts& f) { f.expanded = true; }},
      {"dark", [](HeaderFacts& f) { f.colours = colours(true); }},
      {"column values",
       [](HeaderFacts& f) { f.columns[1] = item_columns::ColumnValues{2048, core::model::Timestamp{1714550400, 0}}; }},
      {"other side's column values",
       [](HeaderFacts& f) { f.columns[0] = item_columns::ColumnValues{1, core::model::Timestamp{1714550400, 0}}; }},
      {"modified column shown", [](HeaderFacts& f) { f.modified_shown = true; }},
      {"trailing room", [](HeaderFacts& f) { f.trailing_width = 12; }},
      {"wraps wider, metrics at the same address",
       [&layout](HeaderFacts& f) {
         // Changes the metrics in place while the pointer in the facts stays the same. Comparing
         // pointers alone would take the facts for unchanged and keep the name wrapped at the old
         // width.
         layout.side_width = 300;
         f.wrap = &layout;
       }},
  };
  for (const Case& c : cases) {
    // The metrics are shared by all cases and one case widens them, so each round starts from the
    // narrow width again.
    layout.side_width = 0;
    HeaderFacts before = facts();
    // Column widths and values are present from the start, so that the cases which change them
    // alter cells that are already drawn.
    before.size_width = 60;
    before.modified_width = 90;
    before.gap = 4;
    before.columns = {item_columns::ColumnValues{2048, std::nullopt}, item_columns::ColumnValues{2048, std::nullopt}};
    before.names = {long_name, long_name};
    before.wrap = &layout;
    before.name_lines = 3;
    draw(before, 1, 3 * kLine);
    // The half is drawn a second time from the same facts, then from the
    // changed ones.
    window->window().refresh();
    window->settle();
    // Edits the facts that the window already draws from, so the next frame meets the same object
    // at the same address with other contents.
    c.change(*shown);
    window->window().refresh();
    window->settle();
    // Taken as text before the next draw, which destroys this window and its scene.
    const std::string kept = scene_text(window->scene());
    const HeaderFacts after = *shown;
    // A new window has no earlier half to reuse, so its scene is the reference for what the kept
    // half should have become.
    draw(after, 1, 3 * kLine);
    EXPECT_EQ(kept, scene_text(window->scene())) << c.what;
  }
}

TEST_F(HeaderHalf, ShowingWhitespaceRedrawsAKeptName) {
  HeaderFacts f = facts();
  // The space in the name is what the whitespace setting makes visible; without it both frames
  // would look the same either way.
  f.names = {std::string("f .txt"), std::string("f .txt")};
  draw(f, 1);
  // This setting is not among the header facts, which stay equal here. A half kept on the strength
  // of its facts alone would go on showing the old name.
  r().settings.update([](app::settings::Settings& s) { s.editor.show_whitespace = true; });
  window->window().refresh();
  window->settle();
  const std::string kept = scene_text(window->scene());
  draw(f, 1);
  EXPECT_EQ(kept, scene_text(window->scene()));
  r().settings.update([](app::settings::Settings& s) { s.editor.show_whitespace = false; });
}

TEST_F(HeaderHalf, StickyCopiesUseTheirOwnIdsAndLeaveTheColumnsFree) {
  HeaderFacts f = facts(AlignId::folder(FolderAlignId(4)));
  f.sticky = true;
  f.sticky_slot = 2;
  // The ids of a sticky copy come from its slot, while the chevron keeps the number of the folder,
  // 4 × 2 = 8, and is told apart by its prefix.
  f.row_number = aligned_view::header_row_number(f.pairing, 2);
  f.size_width = 60;
  f.modified_width = 90;
  f.gap = 8;
  Drawn d = draw(f, 0);
  EXPECT_TRUE(d.has("aligned-sticky-chevron[8]"));
  EXPECT_FALSE(d.has("aligned-chevron[8]"));
  // The lead gives up the width of both columns and one gap more than there are columns: 400 - (60
  // + 90 + 3 × 8) = 226.
  EXPECT_FLOAT_EQ(bounds("aligned-lead").size.width, kHalf - (60 + 90 + 8 * 3));
  f.modified_width = 0;
  draw(f, 0);
  // A column of zero width is not shown and takes its gap with it: 400 - (60 + 2 × 8) = 324. With
  // neither column the lead has the full 400.
  EXPECT_FLOAT_EQ(bounds("aligned-lead").size.width, kHalf - (60 + 8 * 2));
  f.size_width = 0;
  draw(f, 0);
  EXPECT_FLOAT_EQ(bounds("aligned-lead").size.width, kHalf);
  // Scrolling sideways keeps no inset.
  f.size_width = 60;
  f.scrolling_sideways = true;
  f.scroll_x = 30;
  draw(f, 0);
  EXPECT_FLOAT_EQ(bounds("aligned-lead").origin.x, -30);
}

// The right end: the info button and the columns chevron, then the cells.
// A folder has no size cell, and its buttons stand where a file's do; a
// sticky copy keeps the cells and drops the buttons; a side without an item
// has neither.
TEST_F(HeaderHalf, TheRightEndHoldsTheButtonsThenTheCells) {
  const core::model::Timestamp t{1714550400, 0};
  // Both sides get the same values, so no difference tint gets in the way of the layout checks. A
  // missing size stands for a folder.
  auto with_columns = [&](AlignId pairing, std::optional<uint64_t> size) {
    HeaderFacts f = facts(pairing);
    f.size_width = 60;
    f.modified_width = 90;
    f.gap = 4;
    f.size_shown = f.modified_shown = true;
    f.trailing_width = 12;
    f.columns = {item_columns::ColumnValues{size, t}, item_columns::ColumnValues{size, t}};
    return f;
  };
  auto chevron_of = [](AlignId pairing) {
    const uint64_t row = aligned_view::header_row_number(pairing, std::nullopt);
    // The button is numbered by side and row: file 5 on the right gives 1 + 2 × 16 = 33, folder 4
    // gives 1 + 2 × 12 = 25.
    return fmt::format("aligned-columns[{}]", aligned_view::side_number(SideId(1), row));
  };
  const std::string file_chevron = chevron_of(AlignId::file(FileAlignId(5)));
  Drawn file = draw(with_columns(AlignId::file(FileAlignId(5)), 1536), 1);
  ASSERT_TRUE(file.has("size-cell") && file.has("modified-cell"));
  ASSERT_TRUE(file.has(file_chevron));
  // The file's bounds are copied now, because the later draws replace the window and are compared
  // with them.
  const toolkit::Bounds size_cell = bounds("size-cell"), modified_cell = bounds("modified-cell");
  // Unlike the columns button, this one is numbered by the pairing, with the chevron's formula,
  // and not by side and row.
  const toolkit::Bounds info = bounds(fmt::format("aligned-details[{}]", 5 * 2 + 1));
  const toolkit::Bounds chevron = bounds(file_chevron);
  EXPECT_FLOAT_EQ(size_cell.size.width, 60);
  EXPECT_FLOAT_EQ(modified_cell.size.width, 90);
  // Worked from the right edge: 400 less the trailing 12 and the gap of 4 ends the cell at 384,
  // and its width of 90 puts its start at 294.
  EXPECT_FLOAT_EQ(modified_cell.origin.x + 90 + 4 + 12, kHalf) << "the cells end short of the trailing room";
  EXPECT_LT(info.origin.x, chevron.origin.x);
  EXPECT_LE(chevron.origin.x + chevron.size.width, size_cell.origin.x);
  EXPECT_FLOAT_EQ(chevron.size.width, std::round(0.8f * kSize));
  for (const toolkit::SvgPaint& svg : file.svgs)
    if (chevron.contains(svg.bounds.center())) EXPECT_EQ(svg.color.a, 0) << "clear until hovered";

  const AlignId folder = AlignId::folder(FolderAlignId(4));
  const std::string folder_chevron = chevron_of(folder);
  Drawn folder_half = draw(with_columns(folder, std::nullopt), 1);
  EXPECT_FALSE(folder_half.has("size-cell"));
  // The room of the missing size cell stays reserved, so the modified times and the buttons line
  // up between folder and file rows.
  EXPECT_FLOAT_EQ(bounds("modified-cell").origin.x, modified_cell.origin.x);
  EXPECT_FLOAT_EQ(bounds(folder_chevron).origin.x, chevron.origin.x);

  HeaderFacts sticky = with_columns(AlignId::file(FileAlignId(5)), 1536);
  sticky.sticky = true;
  sticky.sticky_slot = 1;
  sticky.row_number = aligned_view::header_row_number(sticky.pairing, 1);
  Drawn copy = draw(sticky, 1);
  EXPECT_TRUE(copy.has("size-cell") && copy.has("modified-cell"));
  EXPECT_EQ(std::ranges::count_if(copy.paths, [](const std::string& p) {
              return p.find("aligned-columns") != std::string::npos || p.find("aligned-details") != std::string::npos;
            }),
            0);

  HeaderFacts empty = with_columns(AlignId::file(FileAlignId(5)), 1536);
  // The name and the column values are cleared together, as the facts require for a side without
  // an item.
  empty.names[1].reset();
  empty.columns[1].reset();
  Drawn none = draw(empty, 1);
  EXPECT_FALSE(none.has("size-cell") || none.has("modified-cell") || none.has("aligned-right-end"));
}

// An empty file against an item whose size is not known: a difference,
// drawn in the left hue on the left half; the right half has no size cell.
TEST_F(HeaderHalf, AZeroByteFileAgainstASizelessItemIsHighlightedOnItsSideAlone) {
  HeaderFacts f = facts();
  f.size_width = 60;
  f.modified_width = 90;
  f.gap = 4;
  const core::model::Timestamp t{1714550400, 0};
  // Zero and none have to stay distinct: 0 is a known size that is printed as "0 B", while none
  // means that there is no size cell at all.
  f.columns = {item_columns::ColumnValues{0, t}, item_columns::ColumnValues{std::nullopt, t}};
  for (uint32_t side = 0; side < 2; ++side) {
    const Drawn d = draw(f, side);
    const toolkit::GlobalTheme& theme = toolkit::theme::global(window->window().app());
    // The tint of a cell is taken from the background of the window's active theme, not from
    // `f.colours`, so the expected hue is worked out from that theme too.
    const float l = toolkit::to_hsla(roll_colors::view_background(theme.active, theme.active_config())).l;
    const Rgba hue = aligned_view::difference_band_colour(SideId(side), l, l < 0.5f);
    const bool tinted = std::ranges::any_of(d.quads, [&](const toolkit::Quad& q) { return header_near(q.background, hue); });
    EXPECT_EQ(d.has("size-cell"), side == 0) << side;
    EXPECT_EQ(tinted, side == 0) << side;
    if (side == 0) {
      EXPECT_NE(d.text().find("0 B"), std::string::npos);
    }
  }
}

// Over a selected, hovered half the cells' ground repeats the row's hover
// shade alone: the selection overlay over the whole half tints it once.
TEST_F(HeaderHalf, TheCellsGroundIsNotTintedTwiceOnASelectedRow) {
  HeaderFacts f = facts();
  f.size_width = 60;
  f.modified_width = 90;
  f.gap = 4;
  f.columns = {item_columns::ColumnValues{12, std::nullopt}, item_columns::ColumnValues{12, std::nullopt}};
  f.selected = std::array<bool, 2>{true, true};
  f.hovered = true;
  const Drawn d = draw(f, 0);
  // A second tint would show as the theme's selection colour at 0.4 of its alpha. Quads are picked
  // by their centre, and none inside the right end may have that colour.
  const Rgba theme_selection =
      toolkit::theme::global(window->window().app()).active.colors.selection_background;
  const toolkit::Bounds end = bounds("aligned-right-end");
  for (const toolkit::Quad& q : d.quads)
    if (end.contains(q.bounds.center()))
      EXPECT_FALSE(header_near(q.background, theme_selection.with_alpha(theme_selection.a * 0.4f)));
  EXPECT_EQ(std::ranges::count_if(d.paths, [](const std::string& p) { return p.ends_with("aligned-selection"); }), 1);
}

TEST_F(HeaderHalf, ScrollingSidewaysShowsNamesWholeAndMovesTheLead) {
  HeaderFacts f = facts();
  const std::string longer(120, 'n');
  // At this text size 120 letters cannot fit into 400 pixels, so the name has to be cut unless the
  // view scrolls.
  f.names = {longer, longer};
  Drawn cut = draw(f, 0);
  EXPECT_NE(cut.text().find("…"), std::string::npos);
  EXPECT_FLOAT_EQ(bounds("aligned-lead").origin.x, 0);
  f.scrolling_sideways = true;
  f.scroll_x = 37;
  Drawn whole = draw(f, 0);
  EXPECT_EQ(whole.text(), longer);
  EXPECT_FLOAT_EQ(bounds("aligned-lead").origin.x, -37);
  // Only the lead moves with the scroll offset; the half itself stays at the left edge of its box.
  EXPECT_FLOAT_EQ(bounds("aligned-half[32]").origin.x, 0);
}

TEST_F(HeaderHalf, SelectionMovingAwayAndTheFocusRing) {
  HeaderFacts f = facts();
  f.selected = std::array<bool, 2>{true, false};
  f.cursor_side = SideId(0);
  f.view_focused = true;
  Drawn d = draw(f, 0);
  ASSERT_TRUE(d.has("aligned-selection"));
  ASSERT_TRUE(d.has("aligned-focus"));
  bool tint = false, ring = false;
  for (const auto& q : d.quads) {
    // The selection's alpha of 0.5 is drawn at 0.4 of its strength, which gives 0.2.
    tint |= header_near(q.background, f.colours.selection.with_alpha(0.2f));
    ring |= header_near(q.border_color, f.colours.ring);
  }
  EXPECT_TRUE(tint);
  EXPECT_TRUE(ring);
  f.view_focused = false;
  ring = false;
  // Without focus the ring stays but at alpha 0.4. The comparison includes alpha, so the full ring
  // checked before would not pass here.
  for (const auto& q : draw(f, 0).quads) ring |= header_near(q.border_color, f.colours.ring.with_alpha(0.4f));
  EXPECT_TRUE(ring);
  // The other side: neither.
  d = draw(f, 1);
  EXPECT_FALSE(d.has("aligned-selection"));
  EXPECT_FALSE(d.has("aligned-focus"));
  // Moving away: the whole half fades.
  f.row_marks[1] = RowMark::MovingAway;
  // (The info button stays clear until its row is hovered.)
  for (const auto& s : draw(f, 1).svgs)
    if (s.color.a > 0) EXPECT_NEAR(s.color.a, 0.45, 1e-3);
}

TEST_F(HeaderHalf, PointerCellsLinkByDirection) {
  struct Case {
    uint8_t direction;
    std::optional<std::string_view> button_icon;
  } cases[] = {{2, std::nullopt}, {0, "icons/corner-right-up.svg"}, {1, "icons/corner-right-down.svg"}};
  for (const Case& c : cases) {
    HeaderFacts f = facts();
    f.names[1].reset();
    f.pointer_cell = aligned_view::PointerCell{SideId(1), "elsewhere/f.txt"};
    f.counterpart = AlignId::file(FileAlignId(9));
    f.counterpart_direction = c.direction;
    const Drawn d = draw(f, 1);
    EXPECT_TRUE(d.has("aligned-pointer[33]"));
    EXPECT_EQ(d.has("aligned-link[33]"), c.button_icon.has_value()) << int(c.direction);
    // With a direction the arrow belongs to the link button. With direction 2 there is no button,
    // and the cell shows a plain arrow to the right instead.
    EXPECT_EQ(d.svg_colour(c.button_icon.value_or("icons/arrow-right.svg")), f.colours.muted) << int(c.direction);
    // The link's arrow is the only icon: a side without an item has no chevron, item icon or info
    // button.
    EXPECT_EQ(d.svgs.size(), 1u);
    EXPECT_EQ(d.text(), "elsewhere/f.txt");
  }
}

TEST_F(HeaderHalf, AGhostRowShowsTheBlueArrowAndOpenPairsTheirLabel) {
  HeaderFacts f = facts();
  f.ghost = true;
  f.colours = colours(true);
  f.label = aligned_view::pair_label(true, std::nullopt, false, f.colours);
  Drawn d = draw(f, 0);
  // The ghost arrow takes the chevron's place. It is numbered by the row alone, 16, and not by
  // side.
  EXPECT_TRUE(d.has("aligned-ghost-arrow[16]"));
  EXPECT_FALSE(d.has("aligned-chevron[11]"));
  EXPECT_EQ(d.svg_colour("icons/arrow-right.svg"), aligned_view::tone(aligned_view::Tone::Blue, true));
  EXPECT_NE(d.text().find("computing diff…"), std::string::npos);
  EXPECT_EQ(draw(f, 1).text().find("computing diff…"), std::string::npos);
}

TEST_F(HeaderHalf, BrokenFactsAreInvariants) {
  HeaderFacts f = facts();
  f.pointer_cell = aligned_view::PointerCell{SideId(0), "x"};
  // `draw` cannot be used here, as the half must never get as far as being painted. The death
  // checks run their statement in a child process, so this process and its root live on.
  toolkit::HeadlessWindow w([](toolkit::Window&) { return toolkit::into_any(toolkit::div()); });
  // `facts` leaves `counterpart` empty, so a pointer cell set on its own breaks the rule that the
  // two come together.
  EXPECT_DEATH(r().header_half(f, SideId(0), w.window()), "invariant: a pointer cell has a link");
  EXPECT_DEATH(r().header_half(facts(), SideId(2), w.window()), "invariant: a header half is side 0 or 1");
}

TEST_F(HeaderHalf, NamesThatAreNotUtf8AreDrawnWithReplacementCharacters) {
  HeaderFacts f = facts();
  // A hex escape takes in every hex digit that follows it, so the names and captions are chosen to
  // go on with a dot or a slash, which ends it.
  f.names = {std::string("caf\xE9.txt"), std::string("caf\xE9.txt")};
  f.captions = {std::string("d\xFF/"), std::string("d\xFF/")};
  // Each byte that does not decode becomes one replacement character, and the valid text around it
  // is kept.
  EXPECT_EQ(draw(f, 0).text(), "d\uFFFD/caf\uFFFD.txt");
}

TEST_F(HeaderHalf, TheLinkAndTheGhostArrowExplainThemselves) {
  struct Case {
    bool ghost;
    std::string_view id, tip;
  } cases[] = {{false, "aligned-link[32]", "Go to the other row"},
               {true, "aligned-ghost-arrow[16]", "Go to the other row and open it (Space)"}};
  for (const Case& c : cases) {
    HeaderFacts f = facts();
    if (c.ghost) {
      f.ghost = true;
    } else {
      f.names[0].reset();
      f.pointer_cell = aligned_view::PointerCell{SideId(0), "elsewhere"};
      f.counterpart = AlignId::file(FileAlignId(9));
      // Any direction but 2 will do here; with 2 there would be no link button to point at.
      f.counterpart_direction = 0;
    }
    draw(f, 0);
    window->move_to(window->center_of(c.id));
    // The tip appears only after the pointer has rested for a while, so time has to pass before
    // the scene is read.
    window->wait(2000ms);
    std::string shown;
    for (const auto& item : window->scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) shown += t->line->text;
    EXPECT_NE(shown.find(c.tip), std::string::npos) << c.id << ": " << shown;
  }
}

// ---------------------------------------------------------------------------
// Presses

TEST_F(HeaderHalf, APlainSingleClickArmsTheRowDragAndNothingElseDoes) {
  draw(facts(), 0);
  press(on_half());
  // The order matters: the typing target loses focus first, then the row is selected, and only
  // then does the press reach the parent.
  EXPECT_EQ(log, (std::vector<std::string>{"blur", "clicked 0", "row left"}));
  ASSERT_TRUE(r().pending_row_press);
  EXPECT_EQ(r().pending_row_press->position, on_half());
  // The press is only a candidate for a drag at this point; its extent stays unset until more is
  // known.
  EXPECT_FALSE(r().pending_row_press->drag_extent);
  ASSERT_TRUE(r().aligned_drag);
  EXPECT_EQ(r().aligned_drag->kind, AlignedDragKind::Rows);
  struct Case {
    std::string_view what;
    toolkit::Modifiers modifiers;
    int clicks;
  } cases[] = {{"shift", {.shift = true}, 1},
               {"ctrl", {.control = true}, 1},
               {"platform", {.platform = true}, 1},
               {"triple", {}, 3}};
  for (const Case& c : cases) {
    // Cleared by hand, because the plain click above left both set and a stale value would look
    // like a newly armed drag.
    r().pending_row_press.reset();
    r().aligned_drag.reset();
    log.clear();
    press(on_half(), toolkit::MouseButton::Left, c.clicks, c.modifiers);
    EXPECT_FALSE(r().pending_row_press) << c.what;
    EXPECT_FALSE(r().aligned_drag) << c.what;
    EXPECT_EQ(log.front(), "blur") << c.what;
    EXPECT_EQ(log.back(), "row left") << c.what;  // the row still hears it
    // Only a count of exactly 2 opens the pair; a triple click selects and does nothing more.
    EXPECT_EQ(std::count(log.begin(), log.end(), "open in tab"), 0) << c.what;
  }
}

TEST_F(HeaderHalf, ADoubleClickGoesToTheGhostOrOpensThePairInATab) {
  draw(facts(), 1);
  ghost_acts = true;
  press(on_half(), toolkit::MouseButton::Left, 2);
  // The ghost action is asked on a double click even though these facts do not describe a ghost
  // row. When it answers true, the pair is not opened as well.
  EXPECT_EQ(log, (std::vector<std::string>{"blur", "clicked 1", "ghost open=true side=1", "row left"}));
  log.clear();
  ghost_acts = false;
  press(on_half(), toolkit::MouseButton::Left, 2);
  // When the ghost action declines, the same press goes on to open the pair. In both cases the
  // press still reaches the parent.
  EXPECT_EQ(log, (std::vector<std::string>{"blur", "clicked 1", "ghost open=true side=1", "open in tab", "row left"}));
  EXPECT_FALSE(r().pending_row_press);
}

TEST_F(HeaderHalf, ARightPressSelectsAndGoesOnToTheRow) {
  draw(facts(), 1);
  press(on_half(), toolkit::MouseButton::Right);
  // No "blur" entry here: unlike a left press, a right press leaves the typing target alone.
  EXPECT_EQ(log, (std::vector<std::string>{"right clicked 1", "row right"}));
}

TEST_F(HeaderHalf, EmptySidesAndPointerCellsRunTheShortForm) {
  HeaderFacts empty = facts();
  empty.names[0].reset();
  HeaderFacts pointer = facts();
  pointer.names[0].reset();
  pointer.pointer_cell = aligned_view::PointerCell{SideId(0), "elsewhere"};
  pointer.counterpart = AlignId::file(FileAlignId(9));
  for (const HeaderFacts& f : {empty, pointer}) {
    log.clear();
    draw(f, 0);
    press(on_half(), toolkit::MouseButton::Left, 2);
    // A double click on a side without an item is cut short after selecting: it neither asks the
    // ghost action nor opens a tab.
    EXPECT_EQ(log, (std::vector<std::string>{"blur", "clicked 0", "row left"}));
    log.clear();
    press(on_half());
    // A single click does not arm a drag either, since there is no item on this side to drag.
    EXPECT_FALSE(r().pending_row_press);
  }
}

TEST_F(HeaderHalf, TheLinkAndTheGhostArrowStopThePress) {
  HeaderFacts f = facts();
  f.names[0].reset();
  f.pointer_cell = aligned_view::PointerCell{SideId(0), "elsewhere"};
  f.counterpart = AlignId::file(FileAlignId(9));
  f.counterpart_direction = 1;
  draw(f, 0);
  press(window->center_of("aligned-link[32]"));
  // Nothing else is logged: the button takes the press for itself, so the half does not select and
  // the parent does not hear it.
  EXPECT_EQ(log, (std::vector<std::string>{"reveal counterpart"}));
  log.clear();
  HeaderFacts g = facts();
  g.ghost = true;
  draw(g, 0);
  press(window->center_of("aligned-ghost-arrow[16]"));
  EXPECT_EQ(log, (std::vector<std::string>{"ghost open=true side=0"}));
}

TEST_F(HeaderHalf, TheChevronOfACollapsedFolderOpensItWithoutSelecting) {
  const auto ready = r().ready_compare(tab);
  ASSERT_TRUE(ready);
  std::optional<FolderAlignId> sub;
  // The trees hold just one folder pairing, "sub", so taking the last one of the loop is enough.
  for (FolderAlignId c : ready->session->root_align().folders) sub = c;
  ASSERT_TRUE(sub);
  auto& stage = r().compare_tabs.at(tab).stage.aligned;
  // Toggling is only right when the folder is open at the start; done without the check it would
  // open a folder that is already collapsed.
  if (!stage.collapsed.contains(*sub)) r().aligned_toggle_folder(tab, *sub, *ready);
  ASSERT_TRUE(stage.collapsed.contains(*sub));
  HeaderFacts f = facts(AlignId::folder(*sub));
  draw(f, 0);
  press(window->center_of(fmt::format("aligned-chevron[{}]", aligned_view::chevron_number(f.pairing))));
  EXPECT_FALSE(r().compare_tabs.at(tab).stage.aligned.collapsed.contains(*sub));
  // The message is evaluated only if the check fails, so `front` is not called on an empty log.
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(HeaderHalf, AStickyCopyClickSelectsRevealsAndStops) {
  HeaderFacts f = facts();
  f.sticky = true;
  f.sticky_slot = 1;
  f.row_number = aligned_view::header_row_number(f.pairing, 1);
  draw(f, 0);
  press(on_half());
  // There is no "row left" entry: a sticky copy keeps the press to itself, and it arms no drag.
  EXPECT_EQ(log, (std::vector<std::string>{"blur", "clicked 0"}));
  EXPECT_FALSE(r().pending_row_press);
  EXPECT_FALSE(r().aligned_drag);
}

TEST_F(HeaderHalf, TheTreatAsControlClicksWithoutModifiersThenOpensItsMenu) {
  // Calls the handler directly, so no half is drawn. The missing suffix in "clicked 1" shows that
  // it selects without modifiers, and the menu opens at the given point only after that.
  r().header_treat_as_pressed(HeaderPress{tab, AlignId::file(FileAlignId(5)), SideId(1), std::nullopt, std::nullopt},
                              {12, 34}, r().window());
  EXPECT_EQ(log, (std::vector<std::string>{"clicked 1", "treat as at 12,34"}));
}

TEST_F(HeaderHalf, APressAfterItsTabIsGoneDoesNothing) {
  draw(facts(), 0);
  // The half on screen outlives its tab, so its handlers run with an id that no longer resolves.
  // They have to look the tab up again and give up, while the press still goes on to the parent.
  r().compare_tabs.erase(tab);
  press(on_half());
  press(on_half(), toolkit::MouseButton::Right);
  EXPECT_EQ(log, (std::vector<std::string>{"row left", "row right"}));
  EXPECT_FALSE(r().pending_row_press);
}

}  // namespace
}  // namespace quibra::ui
