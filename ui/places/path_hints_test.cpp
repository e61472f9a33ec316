// The location syntax panel: its texts, the examples' column and faces, and
// the text scale applied throughout.
#include "ui/places/path_hints.h"

#include <gtest/gtest.h>

#include <map>

#include "toolkit/headless.h"

namespace quibra::ui {
namespace {

// Both maps are keyed by the painted text, so two lines with equal text would share one entry and
// lower the count checked below.
struct Painted {
  std::map<std::string, float> sizes;
  std::map<std::string, toolkit::FontId> faces;
};

// Reads the scene as it stands, so the window has to be settled first.
Painted painted(toolkit::HeadlessWindow& h) {
  Painted out;
  for (const auto& item : h.scene().items())
    if (const auto* t = std::get_if<toolkit::TextPaint>(&item.primitive)) {
      out.sizes[t->line->text] = t->line->font_size;
      // A line without runs gets a size but no face, and faces.at() would then throw for it.
      if (!t->line->runs.empty()) out.faces[t->line->text] = t->line->runs[0].font;
    }
  return out;
}

TEST(PathHints, ThePanelExplainsArchivesAndRevisionsAtTheTextScale) {
  // The second scale tells scaled lengths from fixed ones: at 1.5 the column must be 285 wide and
  // the text 18 high.
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    toolkit::HeadlessWindow h([&](toolkit::Window& w) {
      return toolkit::into_any(toolkit::div().size_full().child(path_syntax_hints(w.app(), scale)));
    });
    h.settle();
    EXPECT_FLOAT_EQ(h.bounds_of("path-hints/path-hints-example[0]").size.width, 190 * scale);
    // Index 6 is the last revision row, so finding it also shows that the numbering runs on from
    // the archive table.
    EXPECT_FLOAT_EQ(h.bounds_of("path-hints/path-hints-example[6]").size.width, 190 * scale);
    const Painted p = painted(h);
    for (const char* line : {
             "Archives: add “!/” after a .zip file to compare what is inside it.",
             "build/app.zip!/", "the archive as a folder", "build/app.zip!/src", "one folder inside it",
             "a.zip!/inner.zip!/lib", "archives nest",
             "Git: add “@” and a revision after a repository, a checkout or a repository without a work tree;",
             "“:” then narrows it to one folder. Revisions are read-only.",
             "repo@HEAD", "the current commit", "repo@v1.2:src", "a tag or branch; one folder of it",
             "repo@main~3", "any Git revision expression", "repo@: or repo@index", "the staged tree",
             "A path that exists on disk as typed always opens as itself,",
             "so a folder named “v@1” needs no escaping."}) {
      // ASSERT leaves the test here, because at() on the next line would throw for an absent text.
      ASSERT_TRUE(p.sizes.contains(line)) << line;
      EXPECT_FLOAT_EQ(p.sizes.at(line), 12 * scale) << line;
    }
    // Five lines of prose and seven examples with an explanation each make 5 + 14 = 19.
    EXPECT_EQ(p.sizes.size(), 19u) << "nothing else is drawn";
    // Only the examples take the monospace face.
    EXPECT_EQ(p.faces.at("repo@HEAD"), p.faces.at("build/app.zip!/"));
    EXPECT_NE(p.faces.at("repo@HEAD"), p.faces.at("the current commit"));
    EXPECT_EQ(p.faces.at("the current commit"), p.faces.at("“:” then narrows it to one folder. Revisions are read-only."));
  }
}

}  // namespace
}  // namespace quibra::ui
