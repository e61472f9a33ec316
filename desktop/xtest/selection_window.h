#pragma once
// The compare view's rows in the real program, for the tests that select
// rows and lines and act on them: rows from the element dump, clicks and
// keys through xdotool, screenshots against stored references.
#include <cmath>
#include <set>

#include "desktop/xtest/desktop_window.h"
#include "quibra_test_paths.h"

namespace quibra::toolkit::xtest {


// Rows whose last id starts with `prefix`, top to bottom.
inline std::vector<Element> own_rows(const std::vector<Element>& all, std::string_view prefix) {
  std::vector<Element> out;
  for (const Element& e : all) {
    const auto at = e.path.rfind("/aligned-body/");
    if (at == std::string::npos) continue;
    const std::string_view own = std::string_view(e.path).substr(at + 14);
    if (own.starts_with(prefix) && own.find('/') == own.npos) out.push_back(e);
  }
  std::ranges::sort(out, {}, &Element::y);
  return out;
}
inline std::vector<Element> header_rows(const std::vector<Element>& all) { return own_rows(all, "aligned-row["); }
inline std::vector<Element> content_rows(const std::vector<Element>& all) { return own_rows(all, "content-row-"); }
inline std::set<std::string> paths(const std::vector<Element>& rows) {
  std::set<std::string> out;
  for (const Element& e : rows) out.insert(e.path);
  return out;
}
// Header rows are numbered three per pairing: folders on multiples of 3,
// files one above.
inline bool is_file_row(const Element& row) {
  const auto at = row.path.rfind("aligned-row[");
  return at != std::string::npos && std::strtoull(row.path.c_str() + at + 12, nullptr, 10) % 3 == 1;
}

// The smallest box around the pixels two shots differ in; none when equal.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline std::optional<Box> difference_box(const Pixels& a, const Pixels& b) {
  std::optional<Box> box;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      const size_t i = (size_t(y) * a.w + x) * 3;
      if (a.rgb[i] == b.rgb[i] && a.rgb[i + 1] == b.rgb[i + 1] && a.rgb[i + 2] == b.rgb[i + 2]) continue;
      if (!box) box = Box{x, y, x, y};
      box->x0 = std::min(box->x0, x), box->y0 = std::min(box->y0, y);
      box->x1 = std::max(box->x1, x), box->y1 = std::max(box->y1, y);
    }
  return box;
}

class SelectionWindow : public DesktopWindow {
 protected:
  // A copy of the example folders, so that the screenshots show no
  // checkout's path.
  void examples(bool with_jig = false) {
    fs::copy(std::string(QUIBRA_SOURCE_DIR) + "/examples", dir + "/examples", fs::copy_options::recursive);
    if (with_jig)
      start_with_jig({dir + "/examples/left", dir + "/examples/right"});
    else
      start({dir + "/examples/left", dir + "/examples/right"});
  }
  // The dump once the body's rows hold still (the scan adds them as it goes).
  std::vector<Element> settled(size_t at_least = 5) {
    std::vector<Element> all, rows;
    for (int i = 0; i < 400 && rows.size() < at_least; ++i) {
      all = elements();
      rows = header_rows(all);
      if (rows.size() < at_least) usleep(50000);
    }
    for (int same = 0, i = 0; same < 5 && i < 100; ++i) {
      usleep(100000);
      std::vector<Element> again = elements();
      same = paths(header_rows(again)) == paths(rows) ? same + 1 : 0;
      all = std::move(again);
      rows = header_rows(all);
    }
    return all;
  }
  bool move(int x_px, int y_px) {
    return xdotool({"mousemove", "--sync", std::to_string(w.x + x_px), std::to_string(w.y + y_px)});
  }
  // A press on a point of an element: `fx` of its width, in its middle row.
  bool click_in(const Element& e, double fx, const std::vector<std::string>& keys = {}, int count = 1) {
    if (!move(e.x + int(e.w * fx), e.y + e.h / 2)) return false;
    usleep(100000);
    for (const std::string& k : keys)
      if (!xdotool({"keydown", k})) return false;
    const bool ok = xdotool({"click", "--repeat", std::to_string(count), "--delay", "80", "1"});
    for (const std::string& k : keys) xdotool({"keyup", k});
    usleep(150000);
    return ok;
  }
  bool key(const std::string& name) {
    const bool ok = xdotool({"key", "--clearmodifiers", name});
    usleep(200000);
    return ok;
  }
  void shot_as(const std::string& name) {
    const std::string png = dir + "/" + name;
    ASSERT_TRUE(settled_shot(w, png));
    expect_as_stored(png, name);
  }
  // src/main.c, the file row under the last folder row of the examples,
  // opened by Space; `all` becomes the dump with its rows.
  void open_main_c(std::vector<Element>& all) {
    const std::vector<Element> rows = header_rows(all);
    size_t src = rows.size();
    for (size_t i = 0; i + 1 < rows.size(); ++i)
      if (!is_file_row(rows[i])) src = i;
    ASSERT_LT(src + 1, rows.size());
    ASSERT_TRUE(is_file_row(rows[src + 1]));
    ASSERT_TRUE(click_in(rows[src + 1], 0.3));
    ASSERT_TRUE(key("space"));
    all = dump_when([](const std::vector<Element>& d) { return content_rows(d).size() >= 8; });
    ASSERT_FALSE(all.empty()) << "src/main.c opened";
  }
  void started() {
    auto found = find_window();
    ASSERT_TRUE(found);
    w = *found;
  }

  Placed w;
};

}  // namespace quibra::toolkit::xtest
