// A binary pair as the real program shows it: hex rows with the differing
// bytes marked, a double click selecting a group of 8 bytes, and the copy
// read back from the X clipboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "toolkit/xtest/harness.h"

namespace quibra::toolkit::xtest {
namespace {

namespace fs = std::filesystem;

struct Element {
  std::string path;
  int x = 0, y = 0, w = 0, h = 0;
};

class HexWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    dir = temp_dir();
    dump = dir + "/elements.json";
    fs::create_directories(dir + "/profile");
    theme("Rarizu Razod");
  }
  void TearDown() override {
    program.stop();
    fs::remove_all(dir);
  }
  void theme(const std::string& name) {
    std::ofstream(dir + "/profile/settings.json") << R"({"theme": {"selected": ")" << name << R"("}})" << "\n";
  }
  // Starts the program on two files and finds its window.
  std::optional<Placed> start(const std::string& left, const std::string& right) {
    fs::create_directories(dir + "/run");
    program = x.spawn({QUIBC_DESKTOP, left, right},
                      {.env = {"QUIBC_PROFILE_DIR=" + dir + "/profile", "QUIBRA_ELEMENT_DUMP=" + dump,
                               "XDG_RUNTIME_DIR=" + dir + "/run"},
                       .merge_stderr = true});
    auto found = x.run({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(program.pid),
                        "--name", "Quibra$"},
                       10s);
    if (!found || found->empty()) return std::nullopt;
    Placed p;
    p.xid = found->substr(0, found->find('\n'));
    auto geometry = x.run({"xdotool", "getwindowgeometry", "--shell", p.xid});
    if (!geometry) return std::nullopt;
    std::istringstream lines(*geometry);
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const int v = std::atoi(line.c_str() + eq + 1);
      const std::string key = line.substr(0, eq);
      if (key == "X") p.x = v;
      if (key == "Y") p.y = v;
    }
    return p;
  }
  std::vector<Element> elements() {
    std::ifstream f(dump);
    std::string body((std::istreambuf_iterator<char>(f)), {});
    std::vector<Element> out;
    auto doc = base::json::parse(body);
    if (!doc || !doc->find("elements")) return out;
    for (const auto& e : doc->find("elements")->items()) {
      auto num = [&](const char* k) { return int(e.find(k)->as_f32().value_or(0)); };
      out.push_back({e.find("path")->text(), num("x"), num("y"), num("width"), num("height")});
    }
    return out;
  }
  // The dump once some element's path holds `part`, within about `seconds`.
  std::vector<Element> elements_with(const std::string& part, int seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
      std::vector<Element> all = elements();
      for (const Element& e : all)
        if (e.path.find(part) != std::string::npos) return all;
      usleep(50000);
    }
    return {};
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
  // Captures until two captures in a row agree.
  std::optional<Pixels> settled_shot(const Placed& w, const std::string& png) {
    std::optional<Pixels> shot, previous;
    for (int i = 0; i < 40; ++i) {
      if (!x.run({"import", "-window", w.xid, "png:" + png}, 15s)) return std::nullopt;
      shot = load_png(png);
      if (!shot) return std::nullopt;
      if (previous && differing_pixels(*shot, *previous, 0) == 0) break;
      previous = shot;
      usleep(100000);
    }
    return shot;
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
  // kept as `name`.
  void examples_pair_marked(const std::string& theme_name, const std::string& name) {
    theme(theme_name);
    auto w = start(std::string(QUIBRA_SOURCE_DIR) + "/examples/left/data/blob.bin",
                   std::string(QUIBRA_SOURCE_DIR) + "/examples/right/data/blob.bin");
    ASSERT_TRUE(w);
    std::vector<Element> all = elements_with("/hex-row[");
    ASSERT_TRUE(find(all, "/hex-row[")) << "no hex rows within 20 s";
    EXPECT_GE(count(all, "/hex-row["), 10u);
    EXPECT_TRUE(find(all, "/hex-side[0]/hex-gutter/hex-offset"));
    EXPECT_FALSE(find(all, "/hex-differs[")) << "the first kilobyte is the same on both sides";
    // The blobs differ from byte 1000 on: the wheel brings those rows in.
    const Element* body = find(all, "/aligned-body-probe");
    ASSERT_TRUE(body);
    ASSERT_TRUE(x.run({"xdotool", "mousemove", std::to_string(w->x + body->x + body->w / 4),
                       std::to_string(w->y + body->y + body->h / 2)}));
    usleep(200000);
    for (int i = 0; i < 60 && !find(all, "/hex-differs["); ++i) {
      ASSERT_TRUE(x.run({"xdotool", "click", "--repeat", "15", "--delay", "20", "5"}));
      usleep(100000);
      all = elements();
    }
    ASSERT_TRUE(find(all, "/hex-side[0]/hex-text-area/hex-differs[")) << "no differing byte marked on the left";
    ASSERT_TRUE(find(all, "/hex-side[1]/hex-text-area/hex-differs[")) << "nor on the right";
    const std::string png = dir + "/hex.png";
    ASSERT_TRUE(settled_shot(*w, png));
    keep(png, name);
  }

  XSession x{1400, 900};
  std::string dir, dump;
  Child program;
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
  std::vector<Element> all = elements_with("/hex-differs[");
  const Element* marked = find(all, "/hex-side[0]/hex-text-area/hex-differs[0]");
  ASSERT_TRUE(marked) << "byte 12 is marked";
  // Double click byte 12's digits: its group is bytes 8 to 15.
  const Element d = *marked;
  ASSERT_TRUE(double_click_at(*w, d.x + d.w / 2, d.y + d.h / 2));
  all = elements_with("/hex-selection[");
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
  for (int i = 0; i < 100 && copied != "0a 0b 0c 0d"; ++i) {
    copied = x.run({"xclip", "-o", "-selection", "clipboard"}).value_or("");
    if (copied != "0a 0b 0c 0d") usleep(50000);
  }
  EXPECT_EQ(copied, "0a 0b 0c 0d");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
