/*
 * Runs drop_plan over a table of sources, a target and a move-or-copy flag, and compares the whole
 * result, plan or refusal, with the one wanted. The paths are plain text such as /a and /x/f, and
 * no disk is set up for them. One loop at the end serves the whole table, so a further rule needs
 * just another row.
 */
#include <gtest/gtest.h>

#include "view/explorer_drop.h"

namespace {

using namespace quibra::view::explorer_drop;

TEST(ExplorerDrop, PlansAndRefusals) {
  struct Case {
    const char* name;
    std::vector<Path> sources;
    Path target;
    bool moving;
    std::expected<DropPlan, DropRefusal> want;
  };
  // The last flag is into_own_folder: copying /y/g and /x/f onto /x sets it, because /x/f already
  // lies directly in /x.
  const auto plan = [](std::vector<Path> paths, bool moving, bool own) { return DropPlan{std::move(paths), moving, own}; };
  const auto refused = [](DropRefusal r) { return std::unexpected(r); };
  const Case cases[] = {
      {"onto itself", {"/a"}, "/a", false, refused(DropRefusal::IntoItself)},
      {"into itself", {"/a"}, "/a/b", true, refused(DropRefusal::IntoItself)},
      {"into itself, spelled with a trailing separator", {"/a/"}, "/a//b", false, refused(DropRefusal::IntoItself)},
      {"a name that only starts alike", {"/a"}, "/ab", true, plan({"/a"}, true, false)},
      {"a move leaves out what is there already", {"/x/f", "/y/g"}, "/x", true, plan({"/y/g"}, true, false)},
      {"a move of only what is there", {"/x/f"}, "/x/", true, refused(DropRefusal::NothingToMove)},
      {"a copy beside its source", {"/y/g", "/x/f"}, "/x", false, plan({"/y/g", "/x/f"}, false, true)},
      {"a copy from elsewhere", {"/y/g"}, "/x", false, plan({"/y/g"}, false, false)},
      {"one refusal refuses all", {"/y/g", "/x", "/z/h"}, "/x/sub", true, refused(DropRefusal::IntoItself)},
      {"the root holds every target", {"/"}, "/x", false, refused(DropRefusal::IntoItself)},
      {"a name without a parent", {"f"}, "", true, plan({"f"}, true, false)},
      {"nothing to copy", {}, "/x", false, plan({}, false, false)},
      {"nothing to move", {}, "/x", true, refused(DropRefusal::NothingToMove)},
  };
  // EXPECT rather than ASSERT, so the remaining rows still run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(drop_plan(c.sources, c.target, c.moving), c.want) << c.name;
}

}  // namespace
