// Image pairs in the real program: both pictures side by side, the zoom
// under Ctrl+wheel, the pan and the reset, the menu and the chips.
#include <cmath>

#include "desktop/xtest/selection_window.h"

namespace quibra::toolkit::xtest {
namespace {

// An image pair: a 24-bit BMP of `w` × `h` whose pixels come from `colour`.
void write_bmp(const std::string& path, int w, int h, const std::function<std::array<uint8_t, 3>(int, int)>& colour) {
  const int stride = (w * 3 + 3) / 4 * 4;
  std::string out = "BM";
  const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 255)); };
  const auto u16 = [&](uint16_t v) { out.push_back(char(v & 255)); out.push_back(char(v >> 8)); };
  u32(uint32_t(54 + stride * h));
  u32(0);
  u32(54);
  u32(40);
  u32(uint32_t(w));
  u32(uint32_t(h));
  u16(1);
  u16(24);
  for (int i = 0; i < 6; ++i) u32(0);
  for (int y = h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      const auto c = colour(x, y);
      row += {char(c[2]), char(c[1]), char(c[0])};
    }
    row.resize(size_t(stride), '\0');
    out += row;
  }
  std::ofstream(path, std::ios::binary) << out;
}

std::array<int, 3> rgb_at(const Pixels& shot, int x, int y) {
  const uint8_t* p = &shot.rgb[(size_t(y) * shot.w + x) * 3];
  return {p[0], p[1], p[2]};
}
bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// Both pictures of a lone image pair open side by side; Ctrl+wheel zooms
// about the pointer, a drag pans, a double click resets; the menu and the
// chips switch between no marks, the heat map and the onion skin.
TEST_F(DesktopWindow, AnImagePairZoomsPansAndShowsItsDifferencesAsTheModesSay) {
  // Left: four quadrants; right: the same with a blue square in the middle.
  const auto quadrants = [](int x, int y) -> std::array<uint8_t, 3> {
    if (y < 60) return x < 100 ? std::array<uint8_t, 3>{220, 40, 40} : std::array<uint8_t, 3>{40, 200, 40};
    return x < 100 ? std::array<uint8_t, 3>{240, 220, 40} : std::array<uint8_t, 3>{120, 40, 200};
  };
  fs::remove(dir + "/left/notes.txt");
  fs::remove(dir + "/right/notes.txt");
  write_bmp(dir + "/left/pic.bmp", 200, 120, quadrants);
  write_bmp(dir + "/right/pic.bmp", 200, 120, [&](int x, int y) {
    return x >= 80 && x < 120 && y >= 40 && y < 80 ? std::array<uint8_t, 3>{20, 20, 230} : quadrants(x, y);
  });
  start({dir + "/left", dir + "/right"});
  auto w = find_window();
  ASSERT_TRUE(w);
  const std::string left_picture = "image-side[0]/image-picture", right_picture = "image-side[1]/image-picture";
  std::vector<Element> all = elements_with(left_picture + "/image");
  ASSERT_TRUE(by_id(all, right_picture + "/image")) << "the pair did not open with both pictures";
  const Element left = *by_id(all, left_picture), right = *by_id(all, right_picture);
  EXPECT_EQ(left.w, 200);
  EXPECT_EQ(left.h, 120);
  EXPECT_LT(left.x + left.w, right.x);
  EXPECT_EQ(left.y, right.y);
  const std::string png = dir + "/shot.png";
  auto shot = settled_shot(*w, png);
  ASSERT_TRUE(shot);
  fs::copy_file(png, "/tmp/quibra-image-pair.png", fs::copy_options::overwrite_existing);
  const auto at = [&](const Pixels& p, const Element& e, int x, int y) { return rgb_at(p, e.x + x, e.y + y); };
  EXPECT_TRUE(near(at(*shot, left, 50, 30), {220, 40, 40}, 8));
  EXPECT_TRUE(near(at(*shot, left, 100, 60), {120, 40, 200}, 8));
  EXPECT_TRUE(near(at(*shot, right, 100, 60), {20, 20, 230}, 8));

  // Ctrl+wheel up over the left picture at image point (50, 30).
  const int px = w->x + left.x + 50, py = w->y + left.y + 30;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py)}));
  int before = dumped_frame();
  ASSERT_TRUE(xdotool({"keydown", "ctrl"}));
  ASSERT_TRUE(xdotool({"click", "4"}));
  ASSERT_TRUE(xdotool({"keyup", "ctrl"}));
  ASSERT_TRUE(frame_after(before));
  all = elements_with(left_picture + "/image");
  Element image = *by_id(all, left_picture + "/image");
  for (int i = 0; i < 100 && image.w == 200; ++i) {
    usleep(50000);
    all = elements();
    if (const Element* e = by_id(all, left_picture + "/image")) image = *e;
  }
  ASSERT_GT(image.w, 200) << "Ctrl+wheel did not zoom";
  auto zoomed = settled_shot(*w, png);
  ASSERT_TRUE(zoomed);
  fs::copy_file(png, "/tmp/quibra-image-zoomed.png", fs::copy_options::overwrite_existing);
  // The image point under the pointer stays there: the picture grew about it.
  const float scale = float(image.w) / 200;
  EXPECT_NEAR(float(left.x + 50 - image.x) / scale, 50, 2);
  EXPECT_NEAR(float(left.y + 30 - image.y) / scale, 30, 2);
  EXPECT_TRUE(near(at(*zoomed, left, 50, 30), {220, 40, 40}, 8));

  // A drag to the right pans; a double click resets the zoom.
  before = dumped_frame();
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(px + 30), std::to_string(py)}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(frame_after(before));
  usleep(300000);
  const std::vector<Element> after_drag = elements();
  const Element* panned = by_id(after_drag, left_picture + "/image");
  ASSERT_TRUE(panned);
  EXPECT_GT(panned->x, image.x) << "the drag did not pan";
  usleep(600000);  // not a double click with the drag's press
  ASSERT_TRUE(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  bool reset = false;
  for (int i = 0; i < 100 && !reset; ++i) {
    const std::vector<Element> now = elements();
    const Element* e = by_id(now, left_picture + "/image");
    reset = e && e->w == 200 && e->x == left.x;
    if (!reset) usleep(50000);
  }
  EXPECT_TRUE(reset) << "the double click did not reset the zoom";

  // A right press opens the menu with the three modes; Heat Map marks the square on both sides.
  ASSERT_TRUE(xdotool({"click", "3"}));
  all = elements_with("image-diff-menu/heat-map");
  ASSERT_TRUE(by_id(all, "image-diff-menu/off"));
  ASSERT_TRUE(by_id(all, "image-diff-menu/onion-skin"));
  ASSERT_TRUE(click(*w, *by_id(all, "image-diff-menu/heat-map")));
  all = elements_with(left_picture + "/image-overlay");
  ASSERT_TRUE(by_id(all, right_picture + "/image-overlay"));
  auto heat = settled_shot(*w, png);
  ASSERT_TRUE(heat);
  fs::copy_file(png, "/tmp/quibra-image-heat.png", fs::copy_options::overwrite_existing);
  // The mark (255, 32, 192 at alpha 176/255) over the left's purple and the right's blue.
  const auto over = [](std::array<int, 3> under) {
    const float a = 176.0f / 255;
    const std::array<int, 3> mark = {255, 32, 192};
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = int(std::lround(mark[i] * a + under[i] * (1 - a)));
    return out;
  };
  EXPECT_TRUE(near(at(*heat, left, 100, 60), over({120, 40, 200}), 12));
  EXPECT_TRUE(near(at(*heat, right, 100, 60), over({20, 20, 230}), 12));
  EXPECT_TRUE(near(at(*heat, left, 20, 20), {220, 40, 40}, 8)) << "an unchanged pixel was marked";

  // The chips: onion skin lays the right picture over the left at half opacity, off removes it.
  all = elements_with("image-diff-choice[2]");
  ASSERT_TRUE(click(*w, *by_id(all, "image-diff-choice[2]")));
  bool onion = false;
  std::optional<Pixels> skin;
  for (int i = 0; i < 60 && !onion; ++i) {
    skin = settled_shot(*w, png);
    ASSERT_TRUE(skin);
    onion = near(at(*skin, left, 100, 60), {70, 30, 215}, 14);
    if (!onion) usleep(100000);
  }
  fs::copy_file(png, "/tmp/quibra-image-onion.png", fs::copy_options::overwrite_existing);
  EXPECT_TRUE(onion) << "no half-opaque right picture over the left";
  EXPECT_TRUE(near(at(*skin, left, 20, 20), {220, 40, 40}, 8));
  all = elements_with("image-diff-choice[0]");
  ASSERT_TRUE(click(*w, *by_id(all, "image-diff-choice[0]")));
  bool off = false;
  for (int i = 0; i < 100 && !off; ++i) {
    off = !by_id(elements(), left_picture + "/image-overlay");
    if (!off) usleep(50000);
  }
  EXPECT_TRUE(off);
}

// The examples' logo pair, opened from its row by Space, shows both 32 × 32
// pictures side by side at their own size: the same gradient at the corners,
// the right one with its red disc in the middle.
TEST_F(SelectionWindow, TheExamplesLogoPairShowsBothPicturesSideBySide) {
  examples();
  started();
  std::vector<Element> all = settled(8);
  const std::vector<Element> rows = header_rows(all);
  // assets, then its one file.
  ASSERT_GE(rows.size(), 2u);
  ASSERT_FALSE(is_file_row(rows[0]));
  ASSERT_TRUE(is_file_row(rows[1]));
  ASSERT_TRUE(click_in(rows[1], 0.3));
  ASSERT_TRUE(key("space"));
  const std::string left_picture = "image-side[0]/image-picture", right_picture = "image-side[1]/image-picture";
  all = dump_when([&](const std::vector<Element>& d) {
    return by_id(d, left_picture + "/image") && by_id(d, right_picture + "/image");
  });
  ASSERT_TRUE(by_id(all, left_picture + "/image")) << "logo.png did not open as two pictures";
  const Element left = *by_id(all, left_picture), right = *by_id(all, right_picture);
  EXPECT_EQ(left.w, 32);
  EXPECT_EQ(left.h, 32);
  EXPECT_EQ(right.w, 32);
  EXPECT_EQ(right.h, 32);
  EXPECT_EQ(left.y, right.y);
  EXPECT_LT(left.x + left.w, right.x);
  const std::string png = dir + "/examples_image_pair.png";
  const auto shot = settled_shot(w, png);
  ASSERT_TRUE(shot);
  const auto at = [&](const Element& e, int x, int y) { return rgb_at(*shot, e.x + x, e.y + y); };
  for (const auto& [x, y] : {std::pair{2, 2}, {29, 29}, {16, 2}}) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    EXPECT_TRUE(near(at(left, x, y), at(right, x, y), 8));
  }
  EXPECT_TRUE(near(at(left, 16, 16), {28, 167, 234}, 12));
  EXPECT_TRUE(near(at(right, 16, 16), {255, 80, 80}, 12));
  expect_as_stored(png, "examples_image_pair.png");
}

}  // namespace
}  // namespace quibra::toolkit::xtest
