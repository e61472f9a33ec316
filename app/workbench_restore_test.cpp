/*
 * Checks how workbench records are read from and written to their JSON file, and how the in-memory
 * operations reshape them. The file tests put a text into a temporary folder, load it, and compare
 * a compact window, the whole text or the record itself. two_windows() and kGolden are the same
 * record in two forms, so a change to one needs the matching change to the other. The operation
 * tests build small windows from compare_tab(), terminal() and window_with(), and mostly follow
 * where the active index ends up. Umask and Zone change process-wide state and put it back when
 * their scope ends.
 */
#include "app/workbench_restore.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <regex>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/vfs/test_temp_dir.h"

namespace quibra::app::workbench_restore {
namespace {

namespace fs = std::filesystem;
using core::testing::slurp;
using core::testing::TempDir;
using settings::PanelView;

// The pretty text on one line: what a table of cases can hold.
std::string compact(std::string_view pretty) {
  // Removes each line break with the indentation after it. The space after a colon stays, but
  // nothing follows a comma, which is why the expected texts below read `"a": 1,"b": 2`. JSON
  // strings hold line breaks only as escapes, so no value is altered.
  return std::regex_replace(std::string(pretty), std::regex("\n *"), "");
}

// `extra` lands directly after the windows array, so it must bring its own leading comma, as in `,
// "active_window": -1`. The doubled braces are the format string's way to give single ones.
std::string v2(std::string_view windows, std::string_view extra = "") {
  return fmt::format(R"({{"version": 2, "written_by": "tick", "windows": [{}]{}}})", windows, extra);
}

// Looks at window 0 alone. `at` throws when there is no window, so a wrong load ends the test
// instead of reading past the vector.
std::string first_window_text(const WorkbenchRestore& r) {
  return compact(base::json::write(settings::write_json(r.windows.at(0))));
}

// Sorted because a directory iterator promises no order. The callers rely on it: "workbench.json"
// comes before any longer name that starts with it.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The mask drops the file type and keeps the permission bits together with setuid, setgid and
// sticky. When stat fails, `st` is still zeroed, so the result is 0 besides the recorded failure.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets the process's file creation mask for one scope. umask() returns the mask it replaces, which
// is what the destructor puts back.
struct Umask {
  explicit Umask(mode_t mask) : old(::umask(mask)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TabRestore compare_tab(std::string uri, bool pinned = false) {
  return TabRestore{TabRestore::Compare{.uri = std::move(uri), .stage = std::nullopt, .pinned = pinned, .follows = {}}};
}

// All terminals made here share one key of the length and alphabet the record asks for. Only the
// id, and the label built from it, tells them apart, so the tests compare ids.
TerminalRestore terminal(std::string id) {
  TerminalRestore t;
  t.id = id;
  t.key = "0123456789abcdef0123456789abcdef";
  t.label = "shell " + id;
  return t;
}

// The active indexes stay 0 and the panel stays closed on the log; a test that needs otherwise
// sets it on the returned window.
WindowRestore window_with(std::vector<TabRestore> tabs, std::vector<TerminalRestore> terminals = {}) {
  WindowRestore w;
  w.tabs = std::move(tabs);
  w.panel.terminals = std::move(terminals);
  return w;
}

// Neither a tab nor a terminal, so is_empty() holds and the cleaning operations drop it.
const WindowRestore kEmpty{};

// ---- The file ----------------------------------------------------------------

TEST(WorkbenchFile, TextsInAndOut) {
  // A tab with only its required keys, and the same tab after a load and a write. The pair shows
  // that "stage" and "pinned" are written even at their defaults, while an absent "follows" is
  // left out.
  const std::string tab = R"({"kind": "compare", "uri": "quibc://compare?left=a&right=b"})";
  const std::string tab_out = R"({"kind": "compare","uri": "quibc://compare?left=a&right=b","stage": null,"pinned": false})";
  // The panel is closed yet written, because it holds a terminal. Of the terminal's keys, the four
  // optional ones (shell, name, for_repository, integration_dir) vanish when they have no value.
  const std::string six_panel_keys_closed =
      R"("panel": {"open": false,"view": "log","terminals": [{"id": "t","key": "k","label": "","mouse_to_programs": false,)"
      R"("bell_unseen": false,"scrolled_back": 0}],"active_terminal": 0,"keys_in_terminal": false,"maximized": false})";
  struct Case {
    std::string_view name;
    std::string in;
    std::optional<std::string> first_window;  // none: the file yields no record
  };
  // Each accepted text is compared with its normal form, with the defaults filled in and the keys
  // in written order. A rejected one yields no record at all: one bad tab, place or geometry loses
  // the whole file, not just its window. Root "tabs" in a version 2 file are not used, but must
  // still be valid. 4294967296 is 2^32, one more than the 32-bit version field can hold, and -1
  // does not fit an unsigned index.
  const Case cases[] = {
      {"explorer tab without roots or panels", v2(R"({"tabs": [{"kind": "explore"}]})"),
       R"({"tabs": [{"kind": "explore","roots": [null,null],"panels": [null,null],"focused": 0,"pinned": false}],)"
       R"("active": 0,"geometry": null})"},
      {"closed panel without terminals is left out",
       v2(R"({"tabs": [)" + tab + R"(], "panel": {"open": false, "view": "debug", "maximized": true}})"),
       R"({"tabs": [)" + tab_out + R"(],"active": 0,"geometry": null})"},
      {"closed panel with a terminal has all six keys",
       v2(R"({"panel": {"terminals": [{"id": "t", "key": "k"}]}})"),
       R"({"tabs": [],"active": 0,"geometry": null,)" + six_panel_keys_closed + "}"},
      {"terminal with no optional values has six keys, unknown keys ignored",
       v2(R"({"panel": {"terminals": [{"comment": "x", "id": "t", "key": "k", "shell": null, "name": null}]}})"),
       R"({"tabs": [],"active": 0,"geometry": null,)" + six_panel_keys_closed + "}"},
      {"terminal with every value",
       v2(R"({"panel": {"open": true, "view": "terminal", "active_terminal": 1, "keys_in_terminal": true,)"
          R"("terminals": [{"id": "t", "key": "k", "shell": {"program": "/bin/zsh"}, "label": "l", "name": "n",)"
          R"("mouse_to_programs": true, "bell_unseen": true, "for_repository": "/r", "integration_dir": "/i",)"
          R"("scrolled_back": 7}]}})"),
       R"({"tabs": [],"active": 0,"geometry": null,"panel": {"open": true,"view": "terminal","terminals": [{"id": "t",)"
       R"("key": "k","shell": {"program": "/bin/zsh","args": []},"label": "l","name": "n","mouse_to_programs": true,)"
       R"("bell_unseen": true,"for_repository": "/r","integration_dir": "/i","scrolled_back": 7}],"active_terminal": 1,)"
       R"("keys_in_terminal": true,"maximized": false}})"},
      {"compare tab without follows, stage null",
       v2(R"({"tabs": [{"kind": "compare", "uri": "quibc://x", "stage": null}]})"),
       R"({"tabs": [{"kind": "compare","uri": "quibc://x","stage": null,"pinned": false}],"active": 0,"geometry": null})"},
      {"kind as the last key", v2(R"({"tabs": [{"uri": "quibc://x", "pinned": true, "follows": 3, "kind": "compare"}]})"),
       R"({"tabs": [{"kind": "compare","uri": "quibc://x","stage": null,"pinned": true,"follows": 3}],"active": 0,)"
       R"("geometry": null})"},
      {"a tab as an array starts with its kind word",
       v2(R"({"tabs": [["repository", "/repo", "main", null, true, 4]]})"),
       R"({"tabs": [{"kind": "repository","path": "/repo","select": "main","filter_tip": null,"first_parent": true,)"
       R"("link": 4,"pinned": false}],"active": 0,"geometry": null})"},
      {"explorer tab with a panel",
       v2(R"({"tabs": [{"kind": "explore", "roots": ["/a", null], "closed": 1,)"
          R"("panels": [{"place": {"cwd": "src", "anchor": {"offset": 2, "path": "src/x"}}, "show_all": true}, null]}]})"),
       R"({"tabs": [{"kind": "explore","roots": ["/a",null],"panels": [{"place": {"cwd": "src","expanded": [],)"
       R"("selection": null,"anchor": {"path": "src/x","offset": 2.0},"scroll_x": 0.0},"sort": {"grouping": )"
       R"("folders_first","key": "name","ascending": true,"natural_numbers": true,"case_insensitive": true},)"
       R"("show_all": true},null],"focused": 0,"pinned": false,"closed": 1}],"active": 0,"geometry": null})"},
      {"an image mode given by position inside a tab",
       v2(R"({"tabs": [{"kind": "compare", "uri": "u", "stage": {"values": {"image_diff": 2}}}]})"),
       R"({"tabs": [{"kind": "compare","uri": "u","stage": {"root_rel_path": "","view_mode": "aligned",)"
       R"("layout": "tree","anchor": null,"values": {"sort": {"grouping": "folders_first","key": "name",)"
       R"("ascending": true,"natural_numbers": true,"case_insensitive": true},"matching_display": "show",)"
       R"("matching_items": "show","soft_wrap": true,"image_diff": "onion_skin","matching_preview_lines": null,)"
       R"("matching_items_context": null},"profile": null},"pinned": false}],"active": 0,"geometry": null})"},
      {"compare tab without uri", v2(R"({"tabs": [{"kind": "compare"}]})"), std::nullopt},
      {"explore roots of one element", v2(R"({"tabs": [{"kind": "explore", "roots": ["/a"]}]})"), std::nullopt},
      {"a second kind", v2(R"({"tabs": [{"kind": "compare", "uri": "u", "kind": "compare"}]})"), std::nullopt},
      {"no kind", v2(R"({"tabs": [{"uri": "u"}]})"), std::nullopt},
      {"an unknown kind", v2(R"({"tabs": [{"kind": "settings"}]})"), std::nullopt},
      {"a geometry without its display key", v2(R"({"tabs": [)" + tab + R"(], "geometry": {"window": {}}})"),
       std::nullopt},
      {"a bad place inside an explorer panel",
       v2(R"({"tabs": [{"kind": "explore", "panels": [{"place": {"anchor": {"path": "p"}}}, null]}]})"), std::nullopt},
      {"written_by window", R"({"version": 2, "written_by": "window", "windows": [{"tabs": [)" + tab + "]}]}",
       std::nullopt},
      {"version 2 without written_by", R"({"version": 2, "windows": [{"tabs": [)" + tab + "]}]}", std::nullopt},
      {"version 2 with written_by null",
       R"({"version": 2, "written_by": null, "windows": [{"tabs": [)" + tab + "]}]}", std::nullopt},
      {"version 2 whose ignored tabs hold an invalid tab",
       v2(R"({"tabs": [)" + tab + "]}", R"(, "tabs": [{"kind": "compare"}])"), std::nullopt},
      {"version 2 ignores valid version-1 tabs", v2(R"({"tabs": [)" + tab + "]}", R"(, "tabs": [], "active": 9)"),
       R"({"tabs": [)" + tab_out + R"(],"active": 0,"geometry": null})"},
      {"active_window -1", v2(R"({"tabs": [)" + tab + "]}", R"(, "active_window": -1)"), std::nullopt},
      {"version 4294967296", R"({"version": 4294967296, "written_by": "quit", "windows": [{"tabs": [)" + tab + "]}]}",
       std::nullopt},
      {"version 3", R"({"version": 3, "written_by": "quit", "windows": [{"tabs": [)" + tab + "]}]}", std::nullopt},
      {"no version", R"({"written_by": "quit", "windows": [{"tabs": [)" + tab + "]}]}", std::nullopt},
      {"a key twice", v2(R"({"tabs": [)" + tab + "]}", R"(, "active_window": 0, "active_window": 0)"), std::nullopt},
      {"not JSON", "{", std::nullopt},
  };
  // One folder serves all cases: each pass writes its text over the file the pass before left.
  TempDir dir;
  const fs::path path = dir / "workbench.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("workbench.json", c.in);
    auto loaded = WorkbenchRestore::load(path);
    // Must stop the test on a mismatch, since the lines below dereference both optionals. A case
    // that expects no record and gets none ends at the `continue`.
    ASSERT_EQ(loaded.has_value(), c.first_window.has_value());
    if (!loaded) continue;
    EXPECT_EQ(first_window_text(loaded->record), *c.first_window);
    // What is written reads back as itself.
    auto text = encode(loaded->record, Writer::Tick, "t");
    ASSERT_TRUE(text.has_value());
    // The second trip starts from the normal form, so this text must come back exactly. Writer and
    // stamp are the same fixed values in both encodings, which leaves the record as the only thing
    // that could differ. The stamp "t" also shows that a load does not insist on a real time.
    dir.write("workbench.json", *text);
    auto again = WorkbenchRestore::load(path);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*encode(again->record, Writer::Tick, "t"), *text);
  }
}

// Two texts with the same tabs: the first is spoilt by one key that version 1 has no use for, the
// second loads as a single window.
TEST(WorkbenchFile, VersionOneIsOneWindowWrittenByQuit) {
  TempDir dir;
  dir.write("workbench.json",
            R"({"version": 1, "windows": "ignored", "tabs": [{"kind": "compare", "uri": "a"},)"
            R"( {"kind": "repository", "path": "/r"}], "active": 1, "active_window": 0})");
  auto loaded = WorkbenchRestore::load(dir / "workbench.json");
  ASSERT_FALSE(loaded.has_value()) << "a \"windows\" of the wrong type fails in every version";

  dir.write("workbench.json",
            R"({"version": 1, "written_at": "2026-01-02T03:04:05+01:00", "tabs": [{"kind": "compare", "uri": "a"},)"
            R"( {"kind": "repository", "path": "/r"}], "active": 1})");
  loaded = WorkbenchRestore::load(dir / "workbench.json");
  ASSERT_TRUE(loaded.has_value());
  // The text has no "written_by". Version 1 then counts as written at quit, whereas a version 2
  // file without the key is refused.
  EXPECT_EQ(loaded->writer, Writer::Quit);
  EXPECT_EQ(loaded->written_at, "2026-01-02T03:04:05+01:00");
  ASSERT_EQ(loaded->record.windows.size(), 1u);
  const WindowRestore& w = loaded->record.windows[0];
  EXPECT_EQ(w.tabs.size(), 2u);
  // The root's "active" becomes the active tab of the one window. Geometry and panel have no
  // source in version 1, so they keep their defaults.
  EXPECT_EQ(w.active, 1u);
  EXPECT_FALSE(w.geometry.has_value());
  EXPECT_EQ(w.panel, PanelRestore{});
  EXPECT_TRUE(std::holds_alternative<TabRestore::Repository>(w.tabs[1].tab));
}

// The record that kGolden spells out. Most optional fields are filled in one place and empty in
// another, so the text shows both forms. The second window is the active one, so that an index
// fallen back to 0 would show.
WorkbenchRestore two_windows() {
  stage_restore::StageRestore stage;
  stage.root_rel_path = "sub";
  stage.layout = stage_restore::RestoredLayout::List;
  // 0.1 has no exact binary form. The golden text expects the short "0.1", which a float widened
  // to double and printed in full would not give.
  stage.anchor = stage_restore::StageAnchor{{"a.txt", std::nullopt}, {12, std::nullopt}, 0.1f};
  stage.profile = 3;

  TabRestore::Explore explore;
  explore.roots = {"/home/u/left", std::nullopt};
  settings::ExplorerRestore panel;
  panel.place.cwd = "docs";
  panel.place.expanded = {"docs", "docs/img"};
  panel.place.selection = "docs/a.md";
  panel.place.anchor = view::explorer_place::PlaceAnchor{"docs", 12.5};
  panel.place.scroll_x = 0.25f;
  panel.show_all = true;
  explore.panels = {panel, std::nullopt};
  explore.focused = 0;
  // Side 1 is the right one, and it is closed: its root and its panel are therefore both null, and
  // the focus is on side 0.
  explore.closed = 1;

  // Link 7 is what the first tab's `follows` names. The two numbers have to agree for the compare
  // tab to follow this repository.
  TabRestore::Repository repo{.path = "/home/u/repo", .select = "main", .filter_tip = std::nullopt,
                              .first_parent = true, .link = 7, .pinned = false};

  WindowRestore first;
  first.tabs = {TabRestore{TabRestore::Compare{.uri = "quibc://compare?left=%2Fa&right=%2Fb", .stage = stage,
                                               .pinned = true, .follows = 7}},
                TabRestore{explore}, TabRestore{repo}};
  first.active = 2;
  settings::WindowSettings placement;
  placement.display.display_id = "id-1";
  // Whole coordinates still carry a fraction in the text, "10.0" and not "10", as reals do;
  // integer fields such as "active" do not.
  placement.position = {10.0f, 20.5f};
  placement.size = {1024.0f, 700.0f};
  placement.maximized = true;
  placement.desktop = "desk-1";
  first.geometry = WindowGeometry{"1920x1080@0,0", placement};

  WindowRestore second;
  second.tabs = {compare_tab("quibc://compare?left=%2Fc&right=%2Fd")};
  second.panel.open = true;
  second.panel.view = PanelView::Terminal;
  // The first terminal has all four optional values and the second has none, so the golden text
  // holds a full terminal and a bare one side by side.
  TerminalRestore t0 = terminal("host-1");
  t0.shell = ShellRestore{"/bin/bash", {"-l", "-i"}};
  t0.name = "build";
  t0.mouse_to_programs = true;
  t0.for_repository = "/home/u/repo";
  t0.integration_dir = "/usr/share/quibc/shell";
  t0.scrolled_back = 40;
  TerminalRestore t1 = terminal("host-2");
  t1.bell_unseen = true;
  second.panel.terminals = {t0, t1};
  second.panel.active_terminal = 1;
  second.panel.keys_in_terminal = true;
  second.panel.maximized = true;
  return WorkbenchRestore{{first, second}, 1};
}

// Indented by two spaces, with no line break at the end; the comparison is byte for byte, so key
// order counts too. Some empty values are written as null (a stage, a filter tip, a geometry) and
// others drop their key (a terminal's shell or name). The first window has no "panel" key because
// its panel is the default one.
constexpr std::string_view kGolden = R"({
  "version": 2,
  "written_by": "window_close",
  "written_at": "2026-03-04T05:06:07+00:00",
  "windows": [
    {
      "tabs": [
        {
          "kind": "compare",
          "uri": "quibc://compare?left=%2Fa&right=%2Fb",
          "stage": {
            "root_rel_path": "sub",
            "view_mode": "aligned",
            "layout": "list",
            "anchor": {
              "file_rel_path": [
                "a.txt",
                null
              ],
              "line": [
                12,
                null
              ],
              "fraction": 0.1
            },
            "values": null,
            "profile": 3
          },
          "pinned": true,
          "follows": 7
        },
        {
          "kind": "explore",
          "roots": [
            "/home/u/left",
            null
          ],
          "panels": [
            {
              "place": {
                "cwd": "docs",
                "expanded": [
                  "docs",
                  "docs/img"
                ],
                "selection": "docs/a.md",
                "anchor": {
                  "path": "docs",
                  "offset": 12.5
                },
                "scroll_x": 0.25
              },
              "sort": {
                "grouping": "folders_first",
                "key": "name",
                "ascending": true,
                "natural_numbers": true,
                "case_insensitive": true
              },
              "show_all": true
            },
            null
          ],
          "focused": 0,
          "pinned": false,
          "closed": 1
        },
        {
          "kind": "repository",
          "path": "/home/u/repo",
          "select": "main",
          "filter_tip": null,
          "first_parent": true,
          "link": 7,
          "pinned": false
        }
      ],
      "active": 2,
      "geometry": {
        "display_key": "1920x1080@0,0",
        "window": {
          "display": {
            "display_id": "id-1"
          },
          "position": {
            "x": 10.0,
            "y": 20.5
          },
          "size": {
            "width": 1024.0,
            "height": 700.0
          },
          "maximized": true,
          "fullscreen": false,
          "desktop": "desk-1"
        }
      }
    },
    {
      "tabs": [
        {
          "kind": "compare",
          "uri": "quibc://compare?left=%2Fc&right=%2Fd",
          "stage": null,
          "pinned": false
        }
      ],
      "active": 0,
      "geometry": null,
      "panel": {
        "open": true,
        "view": "terminal",
        "terminals": [
          {
            "id": "host-1",
            "key": "0123456789abcdef0123456789abcdef",
            "shell": {
              "program": "/bin/bash",
              "args": [
                "-l",
                "-i"
              ]
            },
            "label": "shell host-1",
            "name": "build",
            "mouse_to_programs": true,
            "bell_unseen": false,
            "for_repository": "/home/u/repo",
            "integration_dir": "/usr/share/quibc/shell",
            "scrolled_back": 40
          },
          {
            "id": "host-2",
            "key": "0123456789abcdef0123456789abcdef",
            "label": "shell host-2",
            "mouse_to_programs": false,
            "bell_unseen": true,
            "scrolled_back": 0
          }
        ],
        "active_terminal": 1,
        "keys_in_terminal": true,
        "maximized": true
      }
    }
  ],
  "active_window": 1
})";

// Writing and reading are each held against the fixed text, not against each other. A mistake made
// the same way in both directions would survive a plain round trip but not this.
TEST(WorkbenchFile, TwoWindowsAreWrittenAsTheGoldenTextAndReadBackEqual) {
  const WorkbenchRestore record = two_windows();
  auto text = encode(record, Writer::WindowClose, "2026-03-04T05:06:07+00:00");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kGolden);

  TempDir dir;
  dir.write("workbench.json", kGolden);
  auto loaded = WorkbenchRestore::load(dir / "workbench.json");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->record, record);
  EXPECT_EQ(loaded->writer, Writer::WindowClose);
  EXPECT_EQ(loaded->written_at, "2026-03-04T05:06:07+00:00");
}

// Saves through a path whose folder this test never makes, so the save itself has to provide it.
TEST(WorkbenchFile, SavedPrivatelyWithNoTemporaryLeft) {
  TempDir dir;
  // With an empty mask the system takes no permission bits away, so the 0600 found below has to
  // come from the save. Under a common mask such as 022 a careless mode could be partly hidden.
  Umask open(0);
  const fs::path path = dir / "profile/workbench.json";
  ASSERT_TRUE(two_windows().save(path, Writer::Tick).has_value());
  EXPECT_EQ(mode_of(path), 0600u);
  // Exactly one name: a temporary file used on the way would show up here if it were left behind.
  EXPECT_EQ(names_in(dir / "profile"), std::vector<std::string>{"workbench.json"});
  auto loaded = WorkbenchRestore::load(path);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->record, two_windows());
  EXPECT_EQ(loaded->writer, Writer::Tick);
  // save() takes the stamp from the clock, so only its presence can be checked here; the exact
  // text is tested through local_time_text().
  EXPECT_FALSE(loaded->written_at.empty());
}

// Both path fields of a terminal are tried in turn through member pointers, each on a new copy of
// the record.
TEST(WorkbenchFile, APathThatIsNotUtf8FailsTheSaveAndKeepsTheFile) {
  TempDir dir;
  const fs::path path = dir / "workbench.json";
  ASSERT_TRUE(two_windows().save(path, Writer::Quit).has_value());
  const std::string before = slurp(path);
  for (auto bad : {&TerminalRestore::for_repository, &TerminalRestore::integration_dir}) {
    WorkbenchRestore record = two_windows();
    // The bytes FF and FE occur nowhere in valid UTF-8. They sit in the last terminal of the last
    // window, so everything before them is encodable and the failure comes late.
    record.windows[1].panel.terminals[1].*bad = std::string("/home/u/\xff\xfe");
    auto r = record.save(path, Writer::Tick);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
    // The first save was marked Quit and this one Tick, so even a rewrite with otherwise equal
    // contents would change these bytes.
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"workbench.json"});
  }
}

// Runs every unusable text through both ways of losing the file, a save over it and a clear.
// Loading first must leave it untouched, since only those two set the file aside.
TEST(WorkbenchFile, AnUnusableFileIsKeptAsideBeforeItIsReplacedOrDeleted) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  const std::string tab = R"([{"kind": "compare", "uri": "u"}])";
  // One text that is cut short, and two that are well-formed JSON but break a rule of the format.
  // "Unusable" covers both kinds.
  const Case cases[] = {
      {"not JSON", "{\"version\": 2,"},
      {"an unknown version", R"({"version": 9, "written_by": "quit", "windows": [{"tabs": )" + tab + "}]}"},
      {"version 2 without written_by", R"({"version": 2, "windows": [{"tabs": )" + tab + "}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool by_save : {true, false}) {
      // A new folder for each pass, so that the names counted below come from this pass alone.
      TempDir dir;
      const fs::path path = dir.write("workbench.json", c.text);
      EXPECT_FALSE(WorkbenchRestore::load(path).has_value());
      EXPECT_EQ(slurp(path), c.text) << "loading never writes";
      auto r = by_save ? two_windows().save(path, Writer::Tick) : clear(path);
      ASSERT_TRUE(r.has_value()) << r.error().message;
      auto names = names_in(dir.path());
      // After a save there are two files, the new one and the old one set aside. After a clear
      // only the one set aside remains.
      ASSERT_EQ(names.size(), by_save ? 2u : 1u);
      // The plain name is a prefix of the other and sorts first, so the last entry is the file set
      // aside whether there are one or two.
      const std::string aside = names.back();
      EXPECT_TRUE(aside.starts_with("workbench.json.invalid-")) << aside;
      EXPECT_EQ(slurp(dir / aside), c.text);
      EXPECT_EQ(fs::exists(path), by_save);
    }
  }
}

// A usable file goes without a copy: the folder is empty after the first clear, and the second
// finds nothing and still succeeds.
TEST(WorkbenchFile, ClearDeletesAUsableFileAndTakesAMissingOneAsDone) {
  TempDir dir;
  const fs::path path = dir / "workbench.json";
  ASSERT_TRUE(two_windows().save(path, Writer::Tick).has_value());
  ASSERT_TRUE(clear(path).has_value());
  EXPECT_TRUE(names_in(dir.path()).empty());
  ASSERT_TRUE(clear(path).has_value());
  // A folder in the file's place is an error, and stays.
  fs::create_directory(path);
  EXPECT_FALSE(clear(path).has_value());
  EXPECT_TRUE(fs::is_directory(path));
}

// ---- The time text -------------------------------------------------------------

struct Zone {
  // Switches the process's time zone for one scope. The old value is copied into a string first,
  // because setenv may invalidate the pointer getenv returned; tzset makes the C library take up
  // the change.
  explicit Zone(const char* tz) {
    if (const char* old = ::getenv("TZ")) saved = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // When there was no TZ it is removed again, not set to an empty text: an empty TZ is a setting
  // of its own and need not mean the system's zone.
  ~Zone() {
    if (saved)
      ::setenv("TZ", saved->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // Empty when TZ was not set before.
  std::optional<std::string> saved;
};

TEST(WorkbenchFile, WrittenAtIsLocalTimeWithItsOffset) {
  using namespace std::chrono;
  const auto when = system_clock::time_point(seconds(1772600767));  // 2026-03-04 05:06:07 UTC
  struct Case {
    const char* tz;
    nanoseconds extra;
    std::string_view text;
  };
  // A POSIX zone gives what is added to local time to reach UTC, so its sign is the reverse of the
  // written offset. IST-5:30 turns 05:06:07 into 10:36:07 with +05:30, and NST3:30 into 01:36:07
  // with -03:30. The fraction takes the shortest of 3, 6 or 9 digits that loses nothing: 120 ms
  // keeps its zero as .120, and 1 ns needs all nine.
  const Case cases[] = {
      {"UTC0", 0ns, "2026-03-04T05:06:07+00:00"},
      {"IST-5:30", 0ns, "2026-03-04T10:36:07+05:30"},
      {"NST3:30", 0ns, "2026-03-04T01:36:07-03:30"},
      {"UTC0", 120ms, "2026-03-04T05:06:07.120+00:00"},
      {"UTC0", 123456us, "2026-03-04T05:06:07.123456+00:00"},
      {"UTC0", 1ns, "2026-03-04T05:06:07.000000001+00:00"},
      {"NST3:30", 999ms, "2026-03-04T01:36:07.999-03:30"},
  };
  for (const Case& c : cases) {
    // Has to be alive while the time is turned into text; the old zone is back before the next
    // pass.
    Zone zone(c.tz);
    // The cast goes to the clock's own tick. The 1 ns case needs a system_clock that counts
    // nanoseconds, for a coarser one would cut it to zero.
    EXPECT_EQ(local_time_text(when + duration_cast<system_clock::duration>(c.extra)), c.text) << c.tz;
  }
}

// ---- Operations ------------------------------------------------------------------

TEST(WorkbenchOperations, WithoutEmptyWindowsKeepsTheActiveWindowWhereItWent) {
  // One window is kept for its tab and the other for its terminal alone, since either is enough.
  const WindowRestore a = window_with({compare_tab("a")});
  const WindowRestore b = window_with({}, {terminal("b")});
  struct Case {
    std::uint64_t active;
    std::uint64_t expected;
  };
  // The windows are empty, a, empty, b. Active 3 is b, which ends at 1; active 1 is a, which ends
  // at 0. Active 2 is dropped and 7 is out of range, so both fall back to 0.
  for (Case c : {Case{3, 1}, Case{1, 0}, Case{2, 0}, Case{7, 0}}) {
    auto kept = WorkbenchRestore{{kEmpty, a, kEmpty, b}, c.active}.without_empty_windows();
    EXPECT_EQ(kept.windows, (std::vector{a, b})) << c.active;
    EXPECT_EQ(kept.active_window, c.expected) << c.active;
  }
  EXPECT_TRUE((WorkbenchRestore{{kEmpty}, 0}.is_empty()));
  EXPECT_TRUE(WorkbenchRestore{}.is_empty());
  EXPECT_FALSE((WorkbenchRestore{{kEmpty, b}, 0}.is_empty()));
}

TEST(WorkbenchOperations, LoadAndSaveOfEmptyWindows) {
  TempDir dir;
  const fs::path path = dir / "workbench.json";
  // An open panel without terminals does not count as content, so this file is valid but gives no
  // record.
  dir.write("workbench.json", v2(R"({"tabs": [], "panel": {"open": true}})"));
  EXPECT_FALSE(WorkbenchRestore::load(path).has_value());

  // Nothing to record deletes the file, and no file is no failure either.
  dir.write("workbench.json", v2(R"({"tabs": [{"kind": "compare", "uri": "u"}]})"));
  // Two windows but nothing in either: the save must go by content and not by the number of
  // windows.
  WorkbenchRestore empty{{kEmpty, kEmpty}, 1};
  ASSERT_TRUE(empty.save(path, Writer::Quit).has_value());
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(empty.save(path, Writer::Quit).has_value());
  EXPECT_TRUE(names_in(dir.path()).empty());

  // An empty active window leaves the first kept one active; the caller's
  // record stays as it was.
  WorkbenchRestore record{{window_with({compare_tab("a")}), kEmpty, window_with({compare_tab("b")})}, 1};
  // Kept for comparison, since save() leaves the empty windows out of the file but must not take
  // them out of the caller's record.
  const WorkbenchRestore copy = record;
  ASSERT_TRUE(record.save(path, Writer::Tick).has_value());
  EXPECT_EQ(record, copy);
  auto text = slurp(path);
  // The active window was the empty one at index 1, so the written index is 0. Written unchanged,
  // 1 would have pointed at "b".
  EXPECT_TRUE(text.ends_with("\n  \"active_window\": 0\n}")) << text;
  auto loaded = WorkbenchRestore::load(path);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->record.windows.size(), 2u);
  EXPECT_EQ(loaded->record.tab_count(), 2u);
  EXPECT_EQ(loaded->record.terminal_count(), 0u);
}

// Five terminals in two panels whose flags all differ, so the result shows which panel led.
TEST(WorkbenchOperations, TerminalsAloneGatherEveryPanelIntoOne) {
  WindowRestore w0 = window_with({compare_tab("a")}, {terminal("0a"), terminal("0b")});
  w0.panel.active_terminal = 1;
  w0.panel.open = false;
  w0.panel.view = PanelView::Debug;
  WindowRestore w1 = window_with({}, {terminal("1a"), terminal("1b"), terminal("1c")});
  // Deliberately past the end: this panel has terminals 0 to 2.
  w1.panel.active_terminal = 5;
  w1.panel.open = true;
  w1.panel.view = PanelView::Terminal;
  w1.panel.keys_in_terminal = true;
  w1.panel.maximized = true;
  w1.geometry = WindowGeometry{"k", {}};

  auto panel = WorkbenchRestore{{w0, w1}, 1}.terminals_alone();
  ASSERT_TRUE(panel.has_value());
  std::vector<std::string> ids;
  for (const auto& t : panel->terminals) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"0a", "0b", "1a", "1b", "1c"}));
  // Two terminals of w0 come first, so the plain sum would be 2 + 5 = 7, beyond the five gathered.
  // The result is 4, the last one, "1a" to "1c" being at 2 to 4.
  EXPECT_EQ(panel->active_terminal, 4u);
  EXPECT_TRUE(panel->open);
  EXPECT_EQ(panel->view, PanelView::Terminal);
  EXPECT_TRUE(panel->keys_in_terminal);
  EXPECT_TRUE(panel->maximized);

  // The active window's panel is empty: the first window with terminals leads.
  panel = WorkbenchRestore{{window_with({compare_tab("x")}), w0, w1}, 0}.terminals_alone();
  ASSERT_TRUE(panel.has_value());
  EXPECT_EQ(panel->terminals.size(), 5u);
  // w0 leads now and no terminal stands before its own, so its active index 1 stays as it is, and
  // the flags are w0's too.
  EXPECT_EQ(panel->active_terminal, 1u);
  EXPECT_FALSE(panel->open);
  EXPECT_EQ(panel->view, PanelView::Debug);
  EXPECT_FALSE(panel->maximized);

  EXPECT_FALSE((WorkbenchRestore{{window_with({compare_tab("x")})}, 0}.terminals_alone().has_value()));
  EXPECT_FALSE(WorkbenchRestore{}.terminals_alone().has_value());
}

// The window with only a terminal disappears and the other moves from index 1 to 0, the active
// index with it. Its panel was open; comparing with a default panel proves that the flags are
// reset along with the terminals.
TEST(WorkbenchOperations, WithoutTerminalsLeavesTheTabs) {
  WindowRestore w0 = window_with({compare_tab("a")}, {terminal("0")});
  w0.panel.open = true;
  WindowRestore w1 = window_with({}, {terminal("1")});
  auto record = WorkbenchRestore{{w1, w0}, 1}.without_terminals();
  ASSERT_EQ(record.windows.size(), 1u);
  EXPECT_EQ(record.windows[0].tabs, w0.tabs);
  EXPECT_EQ(record.windows[0].panel, PanelRestore{});
  EXPECT_EQ(record.active_window, 0u);
}

TEST(WorkbenchOperations, PanelRetainTerminals) {
  struct Case {
    std::string_view name;
    PanelView view;
    std::set<std::string> dropped;
    std::vector<std::string> kept;
    std::uint64_t active;
  };
  // The active terminal is T1, at index 1. Dropping T0 moves T1 to 0, and dropping T1 makes T0 the
  // active one: both give 0, for different reasons. Dropping T2 leaves index 1 alone.
  const Case cases[] = {
      {"drop the first", PanelView::Terminal, {"T0"}, {"T1", "T2"}, 0},
      {"drop the active", PanelView::Terminal, {"T1"}, {"T0", "T2"}, 0},
      {"drop the last", PanelView::Terminal, {"T2"}, {"T0", "T1"}, 1},
      {"drop none", PanelView::Log, {}, {"T0", "T1", "T2"}, 1},
  };
  auto panel_of = [](PanelView view) {
    PanelRestore p;
    p.terminals = {terminal("T0"), terminal("T1"), terminal("T2")};
    p.active_terminal = 1;
    p.view = view;
    p.open = true;
    p.maximized = true;
    p.keys_in_terminal = true;
    return p;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRestore p = panel_of(c.view);
    std::vector<std::string> asked;
    p.retain_terminals([&](const TerminalRestore& t) {
      asked.push_back(t.id);
      return !c.dropped.contains(t.id);
    });
    // All three, in order, whatever the answers: `keep` may have side effects, so it must not be
    // asked twice or skipped.
    EXPECT_EQ(asked, (std::vector<std::string>{"T0", "T1", "T2"}));
    std::vector<std::string> ids;
    for (const auto& t : p.terminals) ids.push_back(t.id);
    EXPECT_EQ(ids, c.kept);
    EXPECT_EQ(p.active_terminal, c.active);
    // As long as one terminal stays, the keyboard and the other flags are left alone.
    EXPECT_TRUE(p.keys_in_terminal && p.open && p.maximized);
  }

  // With no terminals left there is nothing for the terminal view to show, so even `open` and
  // `maximized` are reset.
  PanelRestore terminal_view = panel_of(PanelView::Terminal);
  terminal_view.retain_terminals([](const TerminalRestore&) { return false; });
  EXPECT_EQ(terminal_view, PanelRestore{});

  // The debug view does not depend on terminals, so the panel stays open and maximized on it. Only
  // the keyboard flag and the active index are cleared.
  PanelRestore debug_view = panel_of(PanelView::Debug);
  debug_view.retain_terminals([](const TerminalRestore&) { return false; });
  EXPECT_EQ(debug_view.view, PanelView::Debug);
  EXPECT_TRUE(debug_view.open);
  EXPECT_TRUE(debug_view.maximized);
  EXPECT_FALSE(debug_view.keys_in_terminal);
  EXPECT_TRUE(debug_view.terminals.empty());
  EXPECT_EQ(debug_view.active_terminal, 0u);
}

// The first window loses its terminal but is kept for its tab. The last one, which was active, is
// left with nothing and goes, so the active index falls back to 0.
TEST(WorkbenchOperations, RetainTerminalsDropsAWindowLeftEmpty) {
  WindowRestore tabs = window_with({compare_tab("a")}, {terminal("gone-1")});
  WindowRestore only_terminals = window_with({}, {terminal("gone-2"), terminal("alive")});
  WindowRestore all_gone = window_with({}, {terminal("gone-3")});
  std::vector<std::string> asked;
  auto record = WorkbenchRestore{{tabs, only_terminals, all_gone}, 2}.retain_terminals([&](const TerminalRestore& t) {
    asked.push_back(t.id);
    return t.id == "alive";
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"gone-1", "gone-2", "alive", "gone-3"}));
  ASSERT_EQ(record.windows.size(), 2u);
  EXPECT_TRUE(record.windows[0].panel.terminals.empty());
  EXPECT_EQ(record.windows[1].panel.terminals.size(), 1u);
  EXPECT_EQ(record.active_window, 0u);
  EXPECT_EQ(record.terminal_count(), 1u);
}

TEST(WorkbenchOperations, AdoptForMovesTheWindowOnThatDesktopFirst) {
  auto on_desktop = [](std::string name, std::optional<std::string> desktop) {
    WindowRestore w = window_with({compare_tab(name)});
    settings::WindowSettings placement;
    placement.desktop = std::move(desktop);
    w.geometry = WindowGeometry{"k", placement};
    return w;
  };
  // w2 and w3 share a desktop, so the choice between two matches can be seen; w1 has a placement
  // but no desktop, and must match no key.
  const WindowRestore w0 = on_desktop("w0", "one"), w1 = on_desktop("w1", std::nullopt), w2 = on_desktop("w2", "two"),
                      w3 = on_desktop("w3", "two");
  const WorkbenchRestore base{{w0, w1, w2, w3}, 0};
  struct Case {
    std::optional<std::string_view> key;
    std::uint64_t active;
    std::vector<WindowRestore> windows;
    std::uint64_t expected_active;
  };
  // Moving a window from index i to the front shifts those before it by one and leaves those after
  // it. For "two" with active 1, w2 goes from 2 to 0, w0 and w1 become 1 and 2, and w3 stays at 3;
  // the active index follows w1 from 1 to 2.
  const Case cases[] = {
      {"two", 0, {w2, w0, w1, w3}, 1},    // the first match, behind the active window
      {"two", 2, {w2, w0, w1, w3}, 0},    // the active window matches
      {"two", 3, {w3, w0, w1, w2}, 0},    // the active match wins over the first
      {"two", 1, {w2, w0, w1, w3}, 2},    // moved from behind the active one
      {"one", 2, {w0, w1, w2, w3}, 2},    // already first
      {"Two", 2, {w0, w1, w2, w3}, 2},    // byte for byte
      {std::nullopt, 3, {w0, w1, w2, w3}, 3},
  };
  for (const Case& c : cases) {
    // adopt_for() changes the record in place, so each case starts from its own copy of `base`.
    WorkbenchRestore r = base;
    r.active_window = c.active;
    r.adopt_for(c.key);
    EXPECT_EQ(r.windows, c.windows) << c.key.value_or("(none)") << " " << c.active;
    EXPECT_EQ(r.active_window, c.expected_active) << c.key.value_or("(none)") << " " << c.active;
  }
}

}  // namespace
}  // namespace quibra::app::workbench_restore
