#pragma once
// A window over Repository tabs of real repositories made with git: opening
// a tab and waiting for its reads, the history's rows, and what the last
// frame painted where.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/pool.h"
#include "toolkit/theme/color.h"
#include "ui/compare_tabs/panel_testing.h"
#include "ui/repository/repository_testing.h"

namespace quibra::ui::testing {

class RepositoryViewFixture : public PanelFixture {
 protected:
  void TearDown() override {
    base::Pool::shared().wait_idle();
    PanelFixture::TearDown();
  }
  std::string git(const fs::path& at, const std::string& command) {
    return run_git(at, folder("git-home"), command, "Ann");
  }
  // main: first, second, third; "side" forks from first with one commit.
  fs::path make_repo() {
    fs::path at = folder("repo");
    git(at, "git init -q -b main . && echo a > a && git add a && git commit -q -m first && "
            "git branch side && echo b > b && git add b && git commit -q -m second && "
            "echo c > c && git add c && git commit -q -m third && git checkout -q side && "
            "echo s > s && git add s && git commit -q -m aside && git checkout -q main");
    return at;
  }
  // Opens the folder's tab, waits for its names, statuses and walk, draws.
  app::TabId open_repo(const fs::path& path) {
    r().open_repository_at(path, std::nullopt);
    frame();
    const app::TabId tab = r().state.tabs().active_tab().id;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      base::Pool::shared().wait_idle();
      platform.run_until_idle();
      auto it = r().repository_tabs.find(tab);
      if (it != r().repository_tabs.end()) {
        const RepositoryTabState& s = it->second;
        if (s.load_error) break;
        // A repository without commits has no branch and nothing to walk.
        if (s.repository && !s.refs_running && s.status_running.empty() &&
            (s.panel.walk_done || s.panel.refs.branches.empty()))
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frame();
    frame();
    return tab;
  }
  RepositoryTabState& st(app::TabId tab) { return r().repository_tabs.at(tab); }
  // Waits, in real time, for what runs off the platform's clock; never for
  // the pool to be idle, since a held read keeps it busy.
  bool until_real(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The index of the commit row with this subject (commits share one date,
  // so the walk's order among branches is its own).
  size_t row_of(app::TabId tab, std::string_view subject) {
    const auto& rows = st(tab).panel.rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (const auto* c = std::get_if<core::repo::CommitInfo>(&rows[i].kind.value); c && c->summary == subject) return i;
    ADD_FAILURE() << "no commit " << subject;
    return 0;
  }
  // The quads painted exactly over `b`.
  std::vector<toolkit::Quad> quads_over(const toolkit::Bounds& b) {
    std::vector<toolkit::Quad> out;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* q = std::get_if<toolkit::Quad>(&item.primitive))
        if (std::abs(q->bounds.origin.x - b.origin.x) < 0.01f && std::abs(q->bounds.origin.y - b.origin.y) < 0.01f &&
            std::abs(q->bounds.size.width - b.size.width) < 0.01f &&
            std::abs(q->bounds.size.height - b.size.height) < 0.01f)
          out.push_back(*q);
    return out;
  }
  // The texts painted inside `b`, in paint order.
  std::vector<std::string> texts_in(const toolkit::Bounds& b) {
    std::vector<std::string> out;
    for (const auto& item : platform_window(r()).last_scene().items())
      if (auto* t = std::get_if<toolkit::TextPaint>(&item.primitive))
        if (t->origin.x >= b.origin.x && t->origin.x < b.origin.x + b.size.width && t->origin.y > b.origin.y &&
            t->origin.y <= b.origin.y + b.size.height)
          out.push_back(t->line->text);
    return out;
  }
  toolkit::Bounds row_bounds(size_t index) {
    auto b = bounds(fmt::format("repo-history-row[{}]", index));
    EXPECT_TRUE(b) << "no history row " << index;
    return b.value_or(toolkit::Bounds{});
  }
  // The selection tint of a row, if it is painted with one.
  std::optional<float> tint_hue(size_t index) {
    for (const toolkit::Quad& q : quads_over(row_bounds(index)))
      if (q.background.a > 0.99f) {
        const toolkit::Hsla h = toolkit::to_hsla(q.background);
        if (h.s > 0.2f) return h.h;
      }
    return std::nullopt;
  }
  // The cursor ring's colour on a row: a one-pixel border over it.
  std::optional<toolkit::Rgba> ring_on(size_t index) {
    for (const toolkit::Quad& q : quads_over(row_bounds(index)))
      if (q.border_widths.top == 1 && q.border_widths.left == 1) return q.border_color;
    return std::nullopt;
  }
  void click_row(size_t index, toolkit::Modifiers modifiers = {}) {
    const toolkit::Point at = centre(row_bounds(index));
    auto& w = platform_window(r());
    w.simulate_input(toolkit::MouseMoveEvent{at, std::nullopt, {}});
    w.simulate_input(toolkit::MouseDownEvent{toolkit::MouseButton::Left, at, modifiers, 1});
    w.simulate_input(toolkit::MouseUpEvent{toolkit::MouseButton::Left, at, modifiers, 1});
    platform.run_until_idle();
    frame();
  }
};

}  // namespace quibra::ui::testing
