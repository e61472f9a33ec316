/*
 * Looks up, loads and lists paths in a small embedded table, then draws icons that resolve through
 * the application-wide source. The table starts out of order, so the lookups and the list also
 * depend on the constructor's sort. The last test compares a headless window's scene before and
 * after the source is set.
 */
#include "toolkit/assets.h"

#include <gtest/gtest.h>

#include "toolkit/headless.h"

namespace quibra::toolkit {
namespace {

const AssetFile kFiles[] = {
    {"themes/b.json", "{}"},
    {"icons/file.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'/>"},
    {"icons/folder.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'/>"},
    {"icons/orientation/left.svg", "<svg/>"},
};

TEST(Assets, ExactPathsWithBackslashesAsSlashes) {
  EmbeddedAssets assets(kFiles);
  EXPECT_TRUE(assets.get("icons/file.svg"));
  EXPECT_TRUE(assets.get("icons\\file.svg"));
  EXPECT_FALSE(assets.get("Icons/file.svg")) << "no case folding";
  EXPECT_FALSE(assets.get("icons/file.svg "));
  // A folder name is the start of several entries but no entry itself, so get finds nothing.
  EXPECT_FALSE(assets.get("icons"));
  auto empty = assets.load("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, nullptr);
  auto missing = assets.load("icons/none.svg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, base::IoErrorKind::NotFound);
  EXPECT_NE(missing.error().message.find("icons/none.svg"), std::string::npos);
  auto a = assets.load("icons/file.svg"), b = assets.load("icons/file.svg");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get()) << "shared, not copied again";
  EXPECT_EQ(assets.list("icons/"), (std::vector<std::string>{"icons/file.svg", "icons/folder.svg", "icons/orientation/left.svg"}));
  EXPECT_EQ(assets.list("").size(), 4u);
}

TEST(Assets, IconsLoadThroughTheApplicationsSource) {
  HeadlessWindow h([](Window&) {
    return into_any(div().flex_col().child(svg_asset("icons/folder.svg").size(px(16))).child(svg_asset("icons/none.svg").size(px(16))));
  });
  EXPECT_EQ(h.scene().items().size(), 0u) << "no source yet";
  h.app.set_global(AssetsGlobal{std::make_shared<EmbeddedAssets>(kFiles)});
  // The first frame was drawn without a source; a new one is requested so the icons are looked up
  // again.
  h.window().refresh();
  h.settle();
  ASSERT_EQ(h.scene().items().size(), 1u) << "the unknown icon draws nothing";
  auto& icon = std::get<SvgPaint>(h.scene().items()[0].primitive);
  // The viewBox is what tells the folder icon from the file icon in the table.
  EXPECT_NE(icon.svg->find("0 0 2 2"), std::string::npos);
}

}  // namespace
}  // namespace quibra::toolkit
