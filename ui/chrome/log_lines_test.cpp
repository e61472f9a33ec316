// The wording of the application log's lines.
#include "ui/chrome/log_lines.h"

#include <gtest/gtest.h>

#include <functional>

#include "fmt/format.h"

namespace quibra::ui {
namespace {

using std::filesystem::path;
using Paths = std::vector<path>;
namespace transfer = core::transfer;

// The mirror field is assigned only for a mirror job, and the value given is false. The mirror
// case still expects "Mirror started", so leaving the assignment out would turn that job into a
// plain copy.
transfer::JobSpec copy(std::vector<std::pair<path, path>> items, bool move = false, bool mirror = false) {
  transfer::CopySpec spec;
  spec.items = std::move(items);
  spec.is_move = move;
  if (mirror) spec.mirror = false;
  return spec;
}
// Returns the spec as a JobSpec, like copy() above, so both kinds of job go to job_started through
// the same type.
transfer::JobSpec deletion(Paths paths, bool permanently) {
  transfer::DeleteSpec spec;
  spec.paths = std::move(paths);
  spec.permanently = permanently;
  return spec;
}
// Counts from 1, so numbered("/d{}/f", 3) gives /d1/f, /d2/f and /d3/f. The pattern arrives as a
// plain argument, which fmt can't check at compile time, hence fmt::runtime.
Paths numbered(const char* pattern, int n) {
  Paths out;
  for (int i = 1; i <= n; ++i) out.push_back(fmt::format(fmt::runtime(pattern), i));
  return out;
}
// Builds the link from paths without parsing any link text, so a "+" or "%" in a case reaches
// uri_line as a character of the path.
app::QuibraURI compare_link(path left, path right) { return app::QuibraURI{app::QuibraURI::Compare{left, right}}; }

// Compares whole lines, so a change of wording, separator or rounding shows up here. The durations
// also pin that the form is chosen before rounding: 9.96 s is under 10 and keeps its decimal as
// "10.0 s", and 59.7 s is under a minute and reads "60 s".
TEST(LogLines, EachLineReadsAsTheUserIsTold) {
  using namespace std::chrono_literals;
  using log_lines::took;
  // The base of the launch cases: no link, no paths, both flags at their defaults. The three below
  // are copies that change only what their case is about.
  log_lines::Launch nothing{.build_line = "Quibra 0.1.0 (abc)", .profile = "/home/u/.config/quibc"};
  log_lines::Launch guest = nothing;
  guest.guest = true;
  guest.debug_build = true;
  log_lines::Launch paths = nothing;
  // Two different folders, so the expected "one.txt, two.txt" shows that the header gives final
  // names without their folders.
  paths.start_paths = {"/x/one.txt", "/y/two.txt"};
  log_lines::Launch linked = nothing;
  linked.start_link_line = "quibc://compare?left=/a&right=/b";

  // The line is a function, not a finished string, so it's built inside the loop, under the trace
  // that names its case.
  struct Case {
    const char* what;
    std::function<std::string()> line;
    std::string want;
  } cases[] = {
      {"a copy from one folder into another",
       [] { return log_lines::job_started(copy({{"/a/x", "/b/x"}, {"/a/y", "/b/y"}, {"/a/z", "/b/z"}})); },
       "Copy started: 3 items from /a to /b (x, y, z)"},
      {"a move from two folders",
       [] { return log_lines::job_started(copy({{"/a/x", "/b/x"}, {"/c/y", "/b/y"}}, true)); },
       "Move started: 2 items: /a/x → /b/x; /c/y → /b/y"},
      {"a mirror names itself", [] { return log_lines::job_started(copy({{"/a/x", "/b/x"}}, false, true)); },
       "Mirror started: 1 item from /a to /b (x)"},
      {"a permanent delete of one file", [] { return log_lines::job_started(deletion({"/a/x"}, true)); },
       "Delete started, for good: 1 item in /a (x)"},
      {"eight deletes to the Trash in different folders",
       [] { return log_lines::job_started(deletion(numbered("/d{}/f", 8), false)); },
       "Delete started, to the Trash: 8 items: /d1/f; /d2/f; /d3/f; /d4/f; /d5/f; and 3 more"},
      {"six pairs in different folders list five",
       [] {
         std::vector<std::pair<path, path>> items;
         // relative_path() drops the leading "/" first. Appending an absolute path with "/"
         // replaces the left side, so "/t" / "/s1/f" would be just "/s1/f" and not "/t/s1/f".
         for (const path& p : numbered("/s{}/f", 6)) items.emplace_back(p, "/t" / p.relative_path());
         return log_lines::job_started(copy(items));
       },
       "Copy started: 6 items: /s1/f → /t/s1/f; /s2/f → /t/s2/f; /s3/f → /t/s3/f; /s4/f → /t/s4/f; /s5/f → /t/s5/f; "
       "and 1 more"},
      {"five names", [] { return log_lines::names(numbered("/a/n{}", 5)); }, "n1, n2, n3, n4, n5"},
      {"six names", [] { return log_lines::names(numbered("/a/n{}", 6)); }, "n1, n2, n3, n4, n5, and 1 more"},
      {"a path without a final name is shown whole", [] { return log_lines::names({"/", "/a/b"}); }, "/, b"},
      {"a name that is not UTF-8", [] { return log_lines::names({"/a/b\xFF"}); }, "b\uFFFD"},
      {"a doubled separator is the same parent",
       [] { return log_lines::job_started(deletion({"/a//b/x", "/a/b/y"}, true)); },
       "Delete started, for good: 2 items in /a//b (x, y)"},
      {"0.05 s", [] { return took(50ms); }, "0.1 s"},
      {"9.96 s", [] { return took(9960ms); }, "10.0 s"},
      {"10.4 s", [] { return took(10400ms); }, "10 s"},
      {"10.5 s rounds away from zero", [] { return took(10500ms); }, "11 s"},
      {"59.7 s", [] { return took(59700ms); }, "60 s"},
      {"75 s", [] { return took(75s); }, "1 min 15 s"},
      {"3600 s", [] { return took(3600s); }, "60 min 0 s"},
      {"a link with a space and a plus", [] { return log_lines::uri_line(compare_link("/my folder/a+b", "/b")); },
       "quibc://compare?left=/my folder/a+b&right=/b"},
      {"%G1 and a trailing % stay", [] { return log_lines::uri_line(compare_link("/a%G1", "/b%")); },
       "quibc://compare?left=/a%G1&right=/b%"},
      {"a launch with nothing", [nothing] { return log_lines::launch_header(nothing)[1]; },
       "Launched with nothing to open"},
      {"a plain start", [nothing] { return log_lines::launch_header(nothing)[0]; }, "Started: Quibra 0.1.0 (abc)"},
      {"a guest's debug build",
       [guest] { return log_lines::launch_header(guest)[0]; },
       "Started: Quibra 0.1.0 (abc), a debug build, as a guest: another copy is running and did not answer"},
      {"start paths", [paths] { return log_lines::launch_header(paths)[1]; },
       "Launched with 2 files: one.txt, two.txt"},
      {"a start link", [linked] { return log_lines::launch_header(linked)[1]; },
       "Launched for quibc://compare?left=/a&right=/b"},
      {"the profile", [nothing] { return log_lines::launch_header(nothing)[2]; }, "Profile: /home/u/.config/quibc"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports all the lines that differ,
  // each with its case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.line(), c.want);
  }
}

// Sharing an ancestor isn't enough: the direct parents have to be equal. /a/x and /a/sub/y have
// the parents /a and /a/sub, so the answer is none although both lie below /a.
TEST(LogLines, TheCommonParentNeedsEveryPathInOneFolder) {
  EXPECT_EQ(log_lines::common_parent({}), std::nullopt);
  EXPECT_EQ(log_lines::common_parent({"/a/x", "/a/y"}), path("/a"));
  EXPECT_EQ(log_lines::common_parent({"/a/x", "/a/sub/y"}), std::nullopt);
  // The standard library's parent_path() of "/" is "/" again, so the root needs a check of its own
  // to come out as having no parent.
  EXPECT_EQ(log_lines::common_parent({"/"}), std::nullopt) << "the root has no parent";
  EXPECT_EQ(log_lines::common_parent({"/a/x", "/"}), std::nullopt);
  EXPECT_EQ(log_lines::common_parent({"x"}), std::nullopt) << "a bare name has none either";
}

}  // namespace
}  // namespace quibra::ui
