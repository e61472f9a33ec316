// A binary pair as the real program shows it: hex rows with the differing
// bytes marked, a double click selecting a group of 8 bytes, and the copy
// read back from the X clipboard.
#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {
namespace {

class HexWindow : public DesktopWindow {
 protected:
  void SetUp() override {
    DesktopWindow::SetUp();
    if (HasFatalFailure()) return;
    theme("Rarizu Razod");
  }
  // `glide` off, a wheel notch moves the view at once.
  void theme(const std::string& name, bool glide = true) {
    std::ofstream(dir + "/profile/settings.json")
        << R"({"theme": {"selected": ")" << name << R"("}, "workbench": {"smooth_scrolling": )"
        << (glide ? "true" : "false") << "}}\n";
  }
  // Starts the program on two files and finds its window.
  std::optional<Placed> start(const std::string& left, const std::string& right) {
    DesktopWindow::start_with_jig({left, right});
    return find_window();
  }
  // The dump once some element's path holds `part`; empty when none does.
  std::vector<Element> elements_holding(const std::string& part) {
    return dump_when([&](const std::vector<Element>& all) { return find(all, part) != nullptr; });
  }
  static const Element* find(const std::vector<Element>& all, const std::string& part) {
    for (const Element& e : all)
      if (e.path.find(part) != std::string::npos) return &e;
    return nullptr;
  }
  static size_t count(const std::vector<Element>& all, const std::string& part) {
    size_t n = 0;
    for (const Element& e : all) n += e.path.find(part) != std::string::npos;
    return n;
  }
  // Keeps a screenshot for looking at, beside the failed-test copies.
  void keep(const std::string& png, const std::string& name) {
    fs::copy_file(png, "/tmp/quibra-hex-" + name, fs::copy_options::overwrite_existing);
  }
  bool double_click_at(const Placed& w, int x_px, int y_px) {
    return x.run({"xdotool", "mousemove", "--sync", std::to_string(w.x + x_px), std::to_string(w.y + y_px)}) &&
           x.run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
  }

  // The examples' binary pair in a theme: hex rows, and the differing bytes
  // marked on both sides once the wheel brought them in; the screenshot is
  // kept as `name`. The wheel does not glide: each glide draws some fifty
  // frames, many seconds' worth in the test build.
  void examples_pair_marked(const std::string& theme_name, const std::string& name) {
    theme(theme_name, false);
    auto w = start(std::string(QUIBRA_SOURCE_DIR) + "/examples/left/data/blob.bin",
                   std::string(QUIBRA_SOURCE_DIR) + "/examples/right/data/blob.bin");
    ASSERT_TRUE(w);
    // The marks come with the pair's comparison: rows scrolled past before
    // it ended are never marked in view.
    ASSERT_TRUE(compared());
    std::vector<Element> all = elements_holding("/hex-row[");
    ASSERT_TRUE(find(all, "/hex-row[")) << "no hex rows";
    EXPECT_GE(count(all, "/hex-row["), 10u);
    EXPECT_TRUE(find(all, "/hex-side[0]/hex-gutter/hex-offset"));
    EXPECT_FALSE(find(all, "/hex-differs[")) << "the first kilobyte is the same on both sides";
    // The blobs differ from byte 1000 on: the wheel brings those rows into
    // view.
    const Element* probe = find(all, "/aligned-body-probe");
    ASSERT_TRUE(probe);
    const Element body = *probe;
    const auto shown = [&](const std::vector<Element>& d, const std::string& part) {
      return std::ranges::any_of(d, [&](const Element& e) {
        return e.path.find(part) != std::string::npos && e.y >= body.y && e.y + e.h <= body.y + body.h;
      });
    };
    ASSERT_TRUE(x.run({"xdotool", "mousemove", std::to_string(w->x + body.x + body.w / 4),
                       std::to_string(w->y + body.y + body.h / 2)}));
    usleep(200000);
    const std::string left_mark = "/hex-side[0]/hex-text-area/hex-differs[";
    // Steps shorter than the view, each come to rest, cannot pass the rows;
    // a look while the step's notches still move the view can.
    for (int i = 0; i < 60 && !shown(all, left_mark); ++i) {
      const int before = dumped_frame();
      ASSERT_TRUE(x.run({"xdotool", "click", "--repeat", "8", "--delay", "20", "5"}));
      ASSERT_TRUE(frame_after(before)) << "the wheel scrolls";
      ASSERT_TRUE(at_rest()) << "the step ends";
      all = elements();
    }
    const std::string png = dir + "/hex.png";
    ASSERT_TRUE(settled_shot(*w, png));
    all = elements();
    EXPECT_TRUE(shown(all, left_mark)) << "no differing byte marked in view on the left";
    EXPECT_TRUE(shown(all, "/hex-side[1]/hex-text-area/hex-differs[")) << "nor on the right";
    keep(png, name);
  }
};

TEST_F(HexWindow, TheExamplesBinaryPairShowsItsDifferingBytesMarkedInTheLightTheme) {
  examples_pair_marked("Rarizu Razod", "light.png");
}

TEST_F(HexWindow, TheExamplesBinaryPairShowsItsDifferingBytesMarkedInTheDarkTheme) {
  examples_pair_marked("Vavarovezod Uvuz", "dark.png");
}

TEST_F(HexWindow, ADoubleClickSelectsTheBytesGroupAndCtrlCCopiesItsHex) {
  // 32 bytes 00..1f on the left; the right differs in byte 12 only.
  std::string left, right;
  for (int i = 0; i < 32; ++i) left.push_back(char(i));
  right = left;
  right[12] = char(0xee);
  std::ofstream(dir + "/l.bin", std::ios::binary) << left;
  std::ofstream(dir + "/r.bin", std::ios::binary) << right;
  auto w = start(dir + "/l.bin", dir + "/r.bin");
  ASSERT_TRUE(w);
  std::vector<Element> all = elements_holding("/hex-differs[");
  const Element* marked = find(all, "/hex-side[0]/hex-text-area/hex-differs[0]");
  ASSERT_TRUE(marked) << "byte 12 is marked";
  // Double click byte 12's digits: its group is bytes 8 to 15.
  const Element d = *marked;
  ASSERT_TRUE(double_click_at(*w, d.x + d.w / 2, d.y + d.h / 2));
  all = elements_holding("/hex-selection[");
  // On byte 12's row the selection covers its digits.
  const std::string row = d.path.substr(0, d.path.find("/hex-differs["));
  const Element* sel = find(all, row + "/hex-selection[0]");
  ASSERT_TRUE(sel) << "the group is selected on the pressed row";
  EXPECT_LE(sel->x, d.x);
  EXPECT_GE(sel->x + sel->w, d.x + d.w);
  EXPECT_FALSE(find(all, "/hex-side[1]/hex-text-area/hex-selection[")) << "only the pressed side";
  const std::string png = dir + "/group.png";
  ASSERT_TRUE(settled_shot(*w, png));
  keep(png, "group.png");

  // From the group's head (byte 15) five steps left, then three extending
  // steps right: bytes 10 to 13.
  ASSERT_TRUE(x.run({"xdotool", "key", "Left", "Left", "Left", "Left", "Left"}));
  ASSERT_TRUE(x.run({"xdotool", "key", "shift+Right", "shift+Right", "shift+Right"}));
  ASSERT_TRUE(x.run({"xdotool", "key", "ctrl+c"}));
  std::string copied;
  eventually([&] {
    copied = x.run({"xclip", "-o", "-selection", "clipboard"}).value_or("");
    return copied == "0a 0b 0c 0d";
  });
  EXPECT_EQ(copied, "0a 0b 0c 0d");
}

TEST_F(HexWindow, ASparsePairOfFourGibibytesShowsSixteenDigitOffsets) {
  const std::string left = dir + "/big-l.bin", right = dir + "/big-r.bin";
  for (const std::string& f : {left, right}) {
    std::ofstream(f, std::ios::binary) << "x";
    fs::resize_file(f, (uint64_t{1} << 32) + 1);  // sparse: no disk space
  }
  {
    std::fstream r(right, std::ios::binary | std::ios::in | std::ios::out);
    r.seekp(40);
    r.put('y');
    r.seekp(47);
    r.put('y');
  }
  auto w = start(left, right);
  ASSERT_TRUE(w);
  // Only the files' written blocks are read; the rest are holes.
  std::vector<Element> all = elements_holding("/hex-differs[");
  ASSERT_TRUE(find(all, "/hex-differs[")) << "no differing byte marked";
  const std::string png = dir + "/big.png";
  ASSERT_TRUE(settled_shot(*w, png));
  keep(png, "big.png");
  all = elements();
  // Both sides' gutters hold 16 digits: as wide as on the left, on the right.
  const Element* l = find(all, "/hex-side[0]/hex-gutter");
  const Element* r = find(all, "/hex-side[1]/hex-gutter");
  const Element* d = find(all, "/hex-side[0]/hex-text-area/hex-differs[");
  ASSERT_TRUE(l && r && d);
  EXPECT_EQ(l->w, r->w);
  // Bytes 40 and 47 share a row: the two leftmost marks on it are their
  // digits, 21 advances apart. The gutter holds the paddings (6 and 20 px)
  // and 16 advances.
  const std::string row = d->path.substr(0, d->path.find("/hex-differs["));
  std::vector<int> xs;
  for (const Element& e : all)
    if (e.path.starts_with(row + "/hex-differs[")) xs.push_back(e.x);
  ASSERT_GE(xs.size(), 2u);
  std::ranges::sort(xs);
  const double advance = (xs[1] - xs[0]) / 21.0;
  EXPECT_NEAR(l->w, 26 + 16 * advance, 2);
}

}  // namespace
}  // namespace quibra::toolkit::xtest
