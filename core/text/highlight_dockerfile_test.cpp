/*
 * Checks the Dockerfile scanner by comparing the text and style key of every span it yields. A
 * helper turns a scan into such pairs and checks the order of the spans on the way, so the table
 * of constructs and the escape directive case need only list what they expect. The last test calls
 * the scanner directly, since it is about results that stop early.
 */
#include "core/text/highlight_dockerfile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quibra::core::highlight;
using K = HighlightKind;

// Meant for inputs that are scanned to the end: an incomplete result fails here.
std::vector<std::pair<std::string, std::string_view>> spans(std::string_view text) {
  auto h = dockerfile_highlights(text, nullptr);
  EXPECT_FALSE(h.incomplete);
  std::vector<std::pair<std::string, std::string_view>> out;
  // Spans may touch but not overlap, so a start equal to the previous end passes.
  uint32_t last_end = 0;
  for (const auto& s : h.spans) {
    EXPECT_LT(s.start, s.end);
    EXPECT_LE(last_end, s.start) << "spans overlap or are unsorted";
    last_end = s.end;
    out.emplace_back(std::string(text.substr(s.start, s.end - s.start)), s.kind.style_key());
  }
  return out;
}

using Expected = std::vector<std::pair<std::string, std::string_view>>;

TEST(DockerfileScanner, ColoursTheConstructs) {
  struct Case {
    const char* text;
    Expected expected;
  };
  // Each list is the complete output, so a stray span fails as surely as a missing one. That is
  // what tests the negative cases, such as an unclosed `${`, an unknown first word, or `FROM`
  // inside a heredoc body.
  const Case cases[] = {
      {"# syntax=docker/dockerfile:1\nFROM debian:12 AS build\n",
       {{"# syntax=docker/dockerfile:1", "comment"}, {"FROM", "keyword"}, {"AS", "keyword"}}},
      {"from alpine as base\n", {{"from", "keyword"}, {"as", "keyword"}}},
      {"COPY --from=build --chown=app:app /src /dst\n",
       {{"COPY", "keyword"}, {"--from=", "attribute"}, {"--chown=", "attribute"}}},
      {"ENV PATH=/opt/bin:$PATH HOME=\"/home/${USER}\"\n",
       {{"ENV", "keyword"}, {"PATH", "variable"}, {"$PATH", "variable"}, {"HOME", "variable"},
        {"\"/home/${USER}\"", "string"}}},
      {"ENV LANG C.UTF-8\n", {{"ENV", "keyword"}, {"LANG", "variable"}}},
      {"ARG VERSION\nARG RELEASE=1\n",
       {{"ARG", "keyword"}, {"VERSION", "variable"}, {"ARG", "keyword"}, {"RELEASE", "variable"}}},
      {"RUN apt-get update && \\\n    apt-get install -y ${PKG} \\\n    # comment inside\n    && rm -rf x\n",
       {{"RUN", "keyword"}, {"\\", "punctuation"}, {"${PKG}", "variable"}, {"\\", "punctuation"},
        {"# comment inside", "comment"}}},
      {"CMD [\"nginx\", \"-g\", 'daemon off;']\n",
       {{"CMD", "keyword"}, {"\"nginx\"", "string"}, {"\"-g\"", "string"}, {"'daemon off;'", "string"}}},
      {"RUN <<EOF\nset -e\nFROM is not an instruction here\nEOF\nUSER app\n",
       {{"RUN", "keyword"}, {"<<EOF", "punctuation"}, {"EOF", "punctuation"}, {"USER", "keyword"}}},
      {"RUN <<-\"END\" bash\n\techo $x\n\tEND\nWORKDIR /w\n",
       {{"RUN", "keyword"}, {"<<-\"END\"", "punctuation"}, {"END", "punctuation"}, {"WORKDIR", "keyword"}}},
      {"ONBUILD RUN make\n", {{"ONBUILD", "keyword"}, {"RUN", "keyword"}}},
      {"HEALTHCHECK --interval=5m CMD curl -f http://x/\n",
       {{"HEALTHCHECK", "keyword"}, {"--interval=", "attribute"}}},
      {"EXPOSE 80/tcp\r\nVOLUME /data\r\n", {{"EXPOSE", "keyword"}, {"VOLUME", "keyword"}}},
      {"RUN echo \"unterminated\n", {{"RUN", "keyword"}, {"\"unterminated", "string"}}},
      {"RUN echo ${unclosed\n", {{"RUN", "keyword"}}},
      {"notaninstruction foo\n", {}},
      {"", {}},
  };
  // Streams the input, so that a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(spans(c.text), c.expected) << c.text;
}

TEST(DockerfileScanner, EscapeDirectiveChangesTheContinuationByte) {
  // With the backtick as escape byte, the backslash in `c:\` is plain text and the backtick at the
  // end of the line continues RUN. The third line yields nothing, and COPY then starts a new
  // instruction.
  const char* text = "# escape=`\nRUN dir c:\\ `\n    && echo done\nCOPY a b\n";
  Expected expected{{"# escape=`", "comment"}, {"RUN", "keyword"}, {"`", "punctuation"}, {"COPY", "keyword"}};
  EXPECT_EQ(spans(text), expected);
}

TEST(DockerfileScanner, CancelAndSpanCapLeavePartialResults) {
  std::string text;
  // More than 4,096 lines, so that the scan reaches a poll of the token.
  for (int i = 0; i < 10000; ++i) text += "RUN echo $A $B\n";
  quibra::base::CancellationToken token;
  token.cancel();
  auto cut = dockerfile_highlights(text, &token);
  EXPECT_TRUE(cut.incomplete);
  EXPECT_EQ(cut.unscanned_from, 4096u);
  // Three spans a line: `RUN`, `$A` and `$B`.
  EXPECT_EQ(cut.spans.size(), 4096u * 3);

  std::string big;
  // The five are `ENV`, `A`, `$B`, `C` and `$D`; 70,000 lines would give 350,000 spans, well over
  // the cap.
  for (int i = 0; i < 70000; ++i) big += "ENV A=$B C=$D\n";  // five spans a line
  auto capped = dockerfile_highlights(big, nullptr);
  EXPECT_TRUE(capped.incomplete);
  EXPECT_EQ(capped.spans.size(), 200000u);
  EXPECT_EQ(capped.unscanned_from, 40000u);
}

}  // namespace
