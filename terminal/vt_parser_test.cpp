#include "terminal/vt_parser.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quibra::terminal {
namespace {

// Writes every callback as one line of text.
class Recorder final : public VtHandler {
 public:
  std::vector<std::string> events;
  std::string text;

  void print(std::string_view run) override { text.append(run); }
  void execute(std::uint8_t b) override { flush(), events.push_back(fmt::format("exec {:02x}", b)); }
  void csi_dispatch(const VtParams& p, std::span<const std::uint8_t> im, std::uint8_t final) override {
    flush();
    events.push_back(fmt::format("csi {}{} {}", marks(im), groups(p), char(final)));
  }
  void esc_dispatch(std::span<const std::uint8_t> im, std::uint8_t final) override {
    flush();
    events.push_back(fmt::format("esc {}{}", marks(im), char(final)));
  }
  void osc_dispatch(std::span<const std::string_view> params, bool bell) override {
    flush();
    events.push_back(fmt::format("osc {}{}", fmt::join(params, "|"), bell ? " bel" : " st"));
  }
  void dcs_hook(const VtParams& p, std::span<const std::uint8_t> im, std::uint8_t final) override {
    flush();
    events.push_back(fmt::format("hook {}{} {}", marks(im), groups(p), char(final)));
  }
  void dcs_put(std::string_view run) override { put_ += run; }
  void dcs_unhook() override {
    events.push_back("put " + put_), put_.clear();
    events.push_back("unhook");
  }
  void flush() {
    if (!text.empty()) events.push_back("text " + text), text.clear();
  }

 private:
  static std::string marks(std::span<const std::uint8_t> im) { return std::string(im.begin(), im.end()); }
  static std::string groups(const VtParams& p) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < p.size(); ++i) out.push_back(fmt::format("{}", fmt::join(p.group(i), ":")));
    return fmt::format("{}", fmt::join(out, ";"));
  }
  std::string put_;
};

std::vector<std::string> parse(std::vector<std::string_view> chunks) {
  VtParser parser;
  Recorder rec;
  for (auto chunk : chunks) parser.advance(rec, chunk);
  rec.flush();
  return rec.events;
}

TEST(VtParserTest, DispatchesSequencesWithTheirParts) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string input;
    V events;
  };
  const std::string many_groups = "\x1b[" + fmt::format("{}", fmt::join(std::vector<int>(40, 7), ";")) + "m";
  const Case cases[] = {
      {"text and controls", "ab\r\ncd", {"text ab", "exec 0d", "exec 0a", "text cd"}},
      {"no parameter reads as 0", "\x1b[m", {"csi 0 m"}},
      {"absent values are 0", "\x1b[;5H", {"csi 0;5 H"}},
      {"sub-parameters", "\x1b[38:2::10:20;1m", {"csi 38:2:0:10:20;1 m"}},
      {"private marker first", "\x1b[?25;1049h", {"csi ?25;1049 h"}},
      {"marker and intermediate", "\x1b[>4 q", {"csi > 4 q"}},
      {"space intermediate", "\x1b[2 q", {"csi  2 q"}},
      {"values saturate", "\x1b[99999999A", {"csi 65535 A"}},
      {"a late marker spoils the sequence", "\x1b[1?2hX", {"text X"}},
      {"groups past 32 are dropped", many_groups,
       {"csi " + fmt::format("{}", fmt::join(std::vector<int>(32, 7), ";")) + " m"}},
      {"control inside a sequence runs", "\x1b[1\n;2H", {"exec 0a", "csi 1;2 H"}},
      {"cancel ends a sequence", "\x1b[12\x18" "A", {"exec 18", "text A"}},
      {"escape restarts", "\x1b[12\x1b" "c", {"esc c"}},
      {"esc with intermediate", "\x1b(B", {"esc (B"}},
      {"osc with bell", "\x1b]0;a;b\x07", {"osc 0|a|b bel"}},
      {"osc with st", "\x1b]7;file://h/x\x1b\\", {"osc 7|file://h/x st", "esc \\"}},
      {"osc keeps utf-8 that holds 0x9c", "\x1b]2;\xc3\x9c\x07", {"osc 2|\xc3\x9c bel"}},
      {"osc without parameters", "\x1b]\x07", {"osc  bel"}},
      {"dcs passthrough", "\x1bP1$qm\x1b\\", {"hook $1 q", "put m", "unhook", "esc \\"}},
      {"apc, pm and sos ignored", "\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\k", {"esc \\", "esc \\", "esc \\", "text k"}},
      {"delete is ignored", "a\x7f" "b", {"text ab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse({c.input}), c.events) << c.name;
}

TEST(VtParserTest, ASequenceSplitAcrossCallsIsOneSequence) {
  const std::string input = "x\x1b[?1049h\x1b]0;title;with;semis\x1b\\\x1bP+q\x1b\\y\x1b[38:5:1m";
  const auto whole = parse({input});
  std::vector<std::string> bytes;
  for (char c : input) bytes.emplace_back(1, c);
  std::vector<std::string_view> one_by_one(bytes.begin(), bytes.end());
  const auto split = parse(one_by_one);
  // Text runs arrive in pieces; everything else is identical.
  auto joined = [](std::vector<std::string> ev) {
    std::vector<std::string> out;
    for (auto& e : ev)
      if (e.starts_with("text ") && !out.empty() && out.back().starts_with("text "))
        out.back() += e.substr(5);
      else
        out.push_back(e);
    return out;
  };
  EXPECT_EQ(joined(split), whole);
}

TEST(VtParserTest, AnOverlongOscIsDroppedAndWhatFollowsIsRead) {
  const std::string at_bound = "\x1b]2;" + std::string(VtParser::kMaxOsc - 2, 't') + "\x07";
  EXPECT_EQ(parse({at_bound}).size(), 1u);
  const std::string over = "\x1b]2;" + std::string(VtParser::kMaxOsc, 't') + "\x07" "\x1b]0;next\x07z";
  // Split inside the long string: the bound holds across calls.
  std::string_view v = over;
  EXPECT_EQ(parse({v.substr(0, 3000), v.substr(3000)}), (std::vector<std::string>{"osc 0|next bel", "text z"}));
}

}  // namespace
}  // namespace quibra::terminal
