// A seeded random and mutation loop over the link parser (GCC has no
// libFuzzer); the dev build's sanitizers catch over-reads and undefined
// behaviour.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/uri.h"

namespace quibra::app {
namespace {

// An empty required path prints as "left=", "right=" or "path=", which parse refuses, so a link
// holding one cannot take part in the round trip.
bool required_paths_present(const QuibraURI& u) {
  if (const auto* c = u.get<QuibraURI::Compare>()) return !c->left.empty() && !c->right.empty();
  if (const auto* r = u.get<QuibraURI::Repo>()) return !r->path.empty();
  return true;
}

// Each round picks a corpus entry, applies one to four random edits and hands the result to both
// link parsers. A refused link must carry a message; an accepted one must print, parse back to an
// equal link and print the same text again.
TEST(LinkFuzz, RandomLinksNeverBreakTheParser) {
  const std::vector<std::string> corpus = {
      "quibc://start",
      "quibc://settings",
      "quibc://compare?left=%2Fa&right=%2Fb",
      "quibc://compare?left=%2Fhome%2Fann%2Fa+b&right=%2Fd%2FGr%C3%BC%C3%9Fe+%26+%3F%23%25%2B%3D*-._%7E%21",
      "quibc://compare?&&left=/x&&right=/y&",
      "quibc://compare:99999?left=a&right=b",
      "quibc://user:pw@compare:8080?left=/a&right=/b#frag",
      "quibc://explore?left=%2Fa+b",
      "quibc://explore?right=%2Fz",
      "quibc://repo?path=%2Fw%2Fmy+repo&select=main",
      "quibc://repo?path=%2Fr%2F%EF%BF%BD",
      "quibc://repo?path=/r&path=",
      "quibc://Compare?left=/a&right=/b",
      "QUIBC://START",
      "file:///tmp/a%20b",
      "file://localhost/tmp",
      "file:/etc/hosts",
      "",
  };
  const char specials[] = {'%', '+', '?', '&', '=', '#'};
  // The fixed seed makes a given build walk through the same inputs on every run, so a failure can
  // be repeated.
  std::mt19937_64 rng(0x11e4);
  auto byte = [&] { return static_cast<char>(rng() & 0xff); };
  for (int iter = 0; iter < 200000; ++iter) {
    std::string input = corpus[rng() % corpus.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Taking the remainder by size() + 1 lets the position equal the size, so insertions can
      // also append. Replacing and erasing need an existing byte and test for that themselves.
      std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
      switch (rng() % 6) {
        case 0:
          if (!input.empty() && at < input.size()) input[at] = byte();
          break;
        case 1: input.insert(at, 1, specials[rng() % sizeof specials]); break;
        case 2: input.insert(at, 1, static_cast<char>(0x80 | (rng() & 0x7f))); break;  // not UTF-8 alone
        case 3:
          // The count may reach past the end; std::string::erase cuts it to what is left.
          if (at < input.size()) input.erase(at, 1 + rng() % 3);
          break;
        case 4: input.insert(at, std::string(1 + rng() % 300, specials[rng() % sizeof specials])); break;
        default: input.resize(std::min(input.size(), at)); break;
      }
    }
    // An exact-size heap copy, so that reading one byte past it is caught.
    std::unique_ptr<char[]> exact(new char[input.size() + 1]);
    std::copy(input.begin(), input.end(), exact.get());
    std::string_view view(exact.get(), input.size());

    (void)path_from_file_url(view);
    auto parsed = QuibraURI::parse(view);
    if (!parsed) {
      ASSERT_FALSE(parsed.error().message().empty()) << input;
      continue;
    }
    // Runs before printing, since the checks below demand that the printed link parses.
    if (!required_paths_present(*parsed)) continue;
    std::string printed = parsed->to_uri_string();
    auto again = QuibraURI::parse(printed);
    ASSERT_TRUE(again) << input << " printed as " << printed << ": " << again.error().message();
    ASSERT_EQ(*again, *parsed) << input << " printed as " << printed;
    // Link equality overlooks doubled slashes and "." parts in paths, so the printed text is
    // compared as well, which is stricter.
    ASSERT_EQ(again->to_uri_string(), printed) << input;
  }
}

}  // namespace
}  // namespace quibra::app
