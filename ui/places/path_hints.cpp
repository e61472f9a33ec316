/*
 * Builds the static panel of location syntax from two constant tables and a few sentences.
 * path_syntax_hints reads the active theme, then stacks prose and example tables in one column,
 * handing the text scale down so that gaps, column width and text size grow together. The example
 * rows carry ids numbered across both tables, so the second table has to start counting where the
 * first one ends.
 */
#include "ui/places/path_hints.h"

#include <span>

#include "toolkit/theme/theme_registry.h"

namespace quibra::ui {

using namespace toolkit;

namespace {

using path_hints::Example;

constexpr Example kArchives[] = {
    {"build/app.zip!/", "the archive as a folder"},
    {"build/app.zip!/src", "one folder inside it"},
    {"a.zip!/inner.zip!/lib", "archives nest"},
};

constexpr Example kRevisions[] = {
    {"repo@HEAD", "the current commit"},
    {"repo@v1.2:src", "a tag or branch; one folder of it"},
    {"repo@main~3", "any Git revision expression"},
    {"repo@: or repo@index", "the staged tree"},
};

// `first` offsets the row ids: the three archive rows take 0 to 2 and the revision rows 3 to 6, so
// no id occurs twice under the panel.
Div examples(std::span<const Example> rows, size_t first, float scale, const Theme& theme) {
  Div block = div().flex().flex_col().gap(px(2 * scale));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Example& e = rows[i];
    // The example cell neither grows nor shrinks, so explanations start at the same x in both
    // tables. The zero minimum width lets an explanation become narrower than its text instead of
    // widening the row.
    block.child(div().flex().flex_row().items_center()
                    .child(div().id(ElementId("path-hints-example", first + i)).flex_none()
                               .w(px(path_hints::kExampleWidth * scale)).font_family(theme.mono_font_family)
                               .child(text(std::string(e.example)).whitespace_nowrap()))
                    .child(div().min_w(px(0)).text_color(theme.colors.muted_foreground)
                               .child(text(std::string(e.explanation)))));
  }
  return block;
}

// Each entry becomes its own row, so the caller picks the line breaks; adjacent literals without a
// comma still make one row.
Div lines(std::initializer_list<std::string_view> texts) {
  Div block = div().flex().flex_col();
  for (std::string_view t : texts) block.child(text(std::string(t)));
  return block;
}

}  // namespace

AnyElement path_syntax_hints(App& app, float text_scale) {
  const Theme& theme = theme::global(app).active;
  const float s = text_scale;
  return into_any(
      div().id("path-hints").flex().flex_col().gap(px(6 * s)).text_size(px(path_hints::kTextSize * s))
          .child(lines({"Archives: add “!/” after a .zip file to compare what is inside it."}))
          .child(examples(kArchives, 0, s, theme))
          .child(lines({"Git: add “@” and a revision after a repository, a checkout or a repository without a work "
                        "tree;",
                        "“:” then narrows it to one folder. Revisions are read-only."}))
          .child(examples(kRevisions, std::size(kArchives), s, theme))
          .child(lines({"A path that exists on disk as typed always opens as itself,",
                        "so a folder named “v@1” needs no escaping."})
                     .text_color(theme.colors.muted_foreground)));
}

}  // namespace quibra::ui
