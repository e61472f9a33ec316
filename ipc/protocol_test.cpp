/*
 * Pins the wire format of request and reply frames from both ends. Bytes builds frames field by
 * field, so the expected layout does not depend on the encoders under test. The readers run over a
 * MemorySource and give either a whole value or an error, whose kind and text are compared; the
 * encoders are held to the same bytes and to round trips. The last test drives both readers with
 * random and damaged frames. No state passes from one test to the next.
 */
#include "ipc/protocol.h"

#include <gtest/gtest.h>

#include <random>

#include "ipc/testdata/support.h"

namespace quibra::ipc::protocol {
namespace {

using testing::Bytes;
using Kind = ProtocolError::Kind;

ProtocolResult<RequestFrame> decode_request(std::string_view bytes) {
  MemorySource source(bytes);
  return read_request(source);
}

// The result must own its text: tests read it after the temporary frame handed in here is gone.
ProtocolResult<Reply> decode_reply(std::string_view bytes) {
  MemorySource source(bytes);
  return read_reply(source);
}

TEST(RequestReader, DecodesEachVerbAndTheFlags) {
  struct Case {
    const char* name;
    std::string frame;
    RequestFrame want;
  };
  // The second argument of request() is the flag byte: bit 0 sets the frame's first bool and bit 1
  // the second, so 2 gives {false, true}. 0xFD has bit 0 set and bit 1 clear, which gives {true,
  // false}; the other bits leave no trace. An empty argument means a missing side for Explore and
  // a missing selection for Repo, but stays an empty string for Compare and for Repo's path.
  std::vector<Case> cases = {
      {"ping", Bytes().header().request(0, 0, 0).str(), {Ping{}}},
      {"start with new window", Bytes().header().request(1, 2, 0).str(), {Start{}, false, true}},
      {"compare keeps empty paths", Bytes().header().request(2, 1, 2).arg("/a b").arg("").str(),
       {Compare{"/a b", ""}, true, false}},
      {"explore with neither side", Bytes().header().request(4, 0, 2).arg("").arg("").str(),
       {Explore{std::nullopt, std::nullopt}}},
      {"explore right only", Bytes().header().request(4, 0, 2).arg("").arg("/r").str(), {Explore{std::nullopt, "/r"}}},
      {"repo without selection keeps an empty path", Bytes().header().request(5, 0, 2).arg("").arg("").str(),
       {Repo{"", std::nullopt}}},
      {"repo with selection", Bytes().header().request(5, 0, 2).arg("/repo").arg("src/x").str(),
       {Repo{"/repo", "src/x"}}},
      {"paths may be empty", Bytes().header().request(6, 0, 0).str(), {Paths{}}},
      {"paths keep raw bytes", Bytes().header().request(6, 0, 2).arg("\xff\xfe").arg("x").str(),
       {Paths{{"\xff\xfe", "x"}}}},
      {"unknown flag bits are dropped", Bytes().header().request(0, 0xFD, 0).str(), {Ping{}, true, false}},
  };
  for (const auto& c : cases) {
    auto got = decode_request(c.frame);
    // ASSERT rather than EXPECT, because the next line reads *got, which holds no value after an
    // error.
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(RequestReader, RefusesMalformedFramesWithTheirTexts) {
  std::string big(8193, 'x');
  struct Case {
    const char* name;
    std::string frame;
    Kind kind;
    std::string text;
  };
  // The frame with 65 arguments carries none of them, so its refusal comes from the count alone.
  // Strings with a NUL are built with an explicit length, as a plain literal would end at the NUL:
  // 7 covers "/b", the NUL and "/etc".
  std::vector<Case> cases = {
      {"other magic", Bytes().raw("QUIX").u<std::uint16_t>(1).request(0, 0, 0).str(), Kind::BadMagic,
       "not a Quibra frame"},
      {"version 2", Bytes().header(2).request(0, 0, 0).str(), Kind::UnsupportedVersion,
       "protocol version 2, expected 1"},
      {"verb 9 read to the end", Bytes().header().request(9, 0, 2).arg("a").arg("b").str(), Kind::BadVerb,
       "unknown verb 9"},
      {"verb 3 is not a verb", Bytes().header().request(3, 0, 0).str(), Kind::BadVerb, "unknown verb 3"},
      {"compare with three", Bytes().header().request(2, 0, 3).arg("a").arg("b").arg("c").str(),
       Kind::WrongArgumentCount, "verb 2 does not take 3 arguments"},
      {"ping with one", Bytes().header().request(0, 0, 1).arg("a").str(), Kind::WrongArgumentCount,
       "verb 0 does not take 1 arguments"},
      {"65 arguments", Bytes().header().request(6, 0, 65).str(), Kind::TooManyArguments, "65 arguments, at most 64"},
      {"argument of 8193", Bytes().header().request(6, 0, 1).arg(big).str(), Kind::ArgumentTooLong,
       "argument of 8193 bytes, at most 8192"},
      {"NUL in a compare path", Bytes().header().request(2, 0, 2).arg("/a").arg(std::string("/b\0/etc", 7)).str(),
       Kind::NulInArgument, "argument 1 of verb 2 contains a NUL byte"},
      {"NUL in a pick path", Bytes().header().request(6, 0, 1).arg(std::string("\0", 1)).str(), Kind::NulInArgument,
       "argument 0 of verb 6 contains a NUL byte"},
  };
  for (const auto& c : cases) {
    auto got = decode_request(c.frame);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    EXPECT_EQ(got.error().message(), c.text) << c.name;
    // serve_connection sends nothing after a disconnect, so a malformed frame classed as one would
    // leave its client without a reason.
    EXPECT_FALSE(got.error().is_disconnect()) << c.name;
  }
}

TEST(RequestReader, ChecksLimitsBeforeReadingOrAllocating) {
  // A count or length far over its limit is refused right after its field:
  // nothing more is consumed, so nothing was allocated for it.
  struct Case {
    const char* name;
    std::string frame;
    std::size_t consumed;
    Kind kind;
    std::uint32_t value;
  };
  // The header takes 6 bytes, verb and flags one each and the count 4, so a refused count leaves
  // 12 consumed. A refused first length adds 4, which gives 16. In the last case the first
  // argument takes 4 + 1 and the second length 4, which gives 21.
  std::vector<Case> cases = {
      {"huge count", Bytes().header().request(6, 0, 0xFFFFFFFF).raw("rest").str(), 12, Kind::TooManyArguments,
       0xFFFFFFFF},
      {"huge length", Bytes().header().request(2, 0, 2).u<std::uint32_t>(0xFFFFFFFF).raw("rest").str(), 16,
       Kind::ArgumentTooLong, 0xFFFFFFFF},
      {"second length", Bytes().header().request(2, 0, 2).arg("a").u<std::uint32_t>(8193).str(), 21,
       Kind::ArgumentTooLong, 8193},
  };
  for (const auto& c : cases) {
    MemorySource source(c.frame);
    auto got = read_request(source);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    EXPECT_EQ(got.error().value, c.value) << c.name;
    EXPECT_EQ(source.consumed(), c.consumed) << c.name;
  }
}

TEST(RequestReader, TakesTheLargestFrameTheLimitsAllow) {
  Bytes frame;
  frame.header().request(6, 0, 64);
  std::string arg(8192, 'p');
  // Both limits are met exactly and at once: 12 + 64 * (4 + 8192) = 524556 bytes. Comparing the
  // last path afterwards also shows that the reader kept its place over the 63 before it.
  for (int i = 0; i < 64; ++i) frame.arg(arg);
  auto got = decode_request(frame);
  ASSERT_TRUE(got) << got.error().message();
  const auto& paths = std::get<Paths>(got->body).paths;
  ASSERT_EQ(paths.size(), 64u);
  EXPECT_EQ(paths.back(), arg);
}

TEST(RequestReader, EndOfStreamInsideAFrameIsADisconnect) {
  std::string frame = Bytes().header().request(2, 0, 2).arg("abcdef").str();
  // The cuts fall before the first byte, inside the magic, inside the count (bytes 8 to 11) and
  // one byte short of the end of the first argument. A peer that connects and leaves without
  // sending anything is therefore a disconnect too.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{10}, frame.size() - 1}) {
    auto got = decode_request(std::string_view(frame).substr(0, cut));
    ASSERT_FALSE(got) << cut;
    EXPECT_EQ(got.error().kind, Kind::Io) << cut;
    EXPECT_EQ(got.error().io.kind, base::IoErrorKind::UnexpectedEof) << cut;
    EXPECT_TRUE(got.error().is_disconnect()) << cut;
  }
}

TEST(ProtocolError, OnlyPeerLossIsADisconnect) {
  using base::IoErrorKind;
  // TimedOut has to stay false: a client that is merely slow is still there to be told why it was
  // refused.
  for (auto [kind, want] : {std::pair{IoErrorKind::ConnectionReset, true}, {IoErrorKind::BrokenPipe, true},
                            {IoErrorKind::UnexpectedEof, true}, {IoErrorKind::TimedOut, false},
                            {IoErrorKind::Other, false}}) {
    ProtocolError e{Kind::Io, base::IoError{kind, "x"}};
    EXPECT_EQ(e.is_disconnect(), want) << base::kind_name(kind);
  }
}

TEST(Request, EncodingRoundTripsAndRefusesLongArguments) {
  std::vector<RequestFrame> frames = {
      {Ping{}},
      {Start{}, false, true},
      {Compare{"/l", "/r"}, true, true},
      {Explore{"/l", std::nullopt}},
      {Repo{"/repo", "HEAD~1"}, true, false},
      {Paths{{"a", "", "c"}}},
  };
  for (const auto& f : frames) {
    auto bytes = encode_request(f);
    ASSERT_TRUE(bytes);
    auto back = decode_request(*bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, f);
  }
  // Wait is 1 and new window is 2, so both together are 3.
  auto ping = encode_request({Ping{}, true, true});
  EXPECT_EQ(*ping, Bytes().header().request(0, 3, 0).str());

  // A path over the limit is an error and is not cut, since a shortened path could name another
  // file. 8192 bytes still pass, the same bound the reader applies.
  auto too_long = encode_request({Compare{std::string(9000, 'a'), "b"}});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), (base::IoError{base::IoErrorKind::InvalidInput, "path argument is too long"}));
  EXPECT_TRUE(encode_request({Compare{std::string(8192, 'a'), "b"}}));
}

TEST(Reply, EncodesTheFixedLayouts) {
  EXPECT_EQ(encode_reply(Accepted{0x0102030405060708}),
            Bytes().header().u<std::uint8_t>(0).u<std::uint64_t>(0x0102030405060708).str());
  // 4 bytes of magic, 2 of version, 1 of kind and 8 of session.
  EXPECT_EQ(encode_reply(Accepted{}).size(), 15u);
  EXPECT_EQ(encode_reply(Rejected{2, "no"}), Bytes().header().u<std::uint8_t>(1).u<std::uint16_t>(2).arg("no").str());
  EXPECT_EQ(encode_reply(VerdictReply{Verdict::Differences}), Bytes().header().u<std::uint8_t>(2).u<std::uint8_t>(2).str());
}

TEST(Reply, RejectionTextIsCutOnACharacterBoundary) {
  std::string two_byte_at_end = std::string(4095, 'a') + "\xC3\xA4";  // the character spans bytes 4096 and 4097
  struct Case {
    std::string text;
    std::size_t sent;
  };
  // In the third case a plain cut at 4096 would keep \xC3 without its second byte. The reader
  // would turn that into a three-byte replacement character and the message would come back with
  // 4098 bytes, so the encoder has to step back to 4095.
  for (const auto& c : {Case{std::string(4096, 'a'), 4096}, Case{std::string(4097, 'a'), 4096},
                        Case{two_byte_at_end, 4095}, Case{"", 0}}) {
    auto got = decode_reply(encode_reply(Rejected{2, c.text}));
    ASSERT_TRUE(got) << got.error().message();
    const auto& r = std::get<Rejected>(*got);
    EXPECT_EQ(r.message.size(), c.sent);
    EXPECT_EQ(r.message, c.text.substr(0, c.sent));
  }
}

TEST(ReplyReader, DecodesAndRefuses) {
  EXPECT_EQ(*decode_reply(encode_reply(Accepted{42})), Reply(Accepted{42}));
  EXPECT_EQ(*decode_reply(encode_reply(Rejected{4, "protocol version 2, expected 1"})),
            Reply(Rejected{4, "protocol version 2, expected 1"}));
  for (auto v : {Verdict::NoResult, Verdict::NoDifferences, Verdict::Differences})
    EXPECT_EQ(*decode_reply(encode_reply(VerdictReply{v})), Reply(VerdictReply{v}));

  struct Case {
    const char* name;
    std::string frame;
    Kind kind;
    std::string text;
  };
  // Kind, verdict and reason are each tried with the first number past the known ones. The frame
  // with the long text ends after its length, so that length alone must cause the refusal.
  std::vector<Case> cases = {
      {"version 2", Bytes().header(2).u<std::uint8_t>(0).u<std::uint64_t>(1).str(), Kind::UnsupportedVersion,
       "protocol version 2, expected 1"},
      {"kind 3", Bytes().header().u<std::uint8_t>(3).str(), Kind::BadReplyKind, "unknown reply kind 3"},
      {"verdict 3", Bytes().header().u<std::uint8_t>(2).u<std::uint8_t>(3).str(), Kind::BadVerdict,
       "unknown verdict 3"},
      {"reason 5", Bytes().header().u<std::uint8_t>(1).u<std::uint16_t>(5).arg("x").str(), Kind::BadReason,
       "unknown rejection reason 5"},
      {"text over 4096", Bytes().header().u<std::uint8_t>(1).u<std::uint16_t>(2).u<std::uint32_t>(4097).str(),
       Kind::TextTooLong, "rejection text of 4097 bytes, at most 4096"},
      {"bad magic", Bytes().raw("XUIB").u<std::uint16_t>(1).str(), Kind::BadMagic, "not a Quibra frame"},
  };
  for (const auto& c : cases) {
    auto got = decode_reply(c.frame);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    EXPECT_EQ(got.error().message(), c.text) << c.name;
  }
}

TEST(ReplyReader, InvalidUtf8InARejectionBecomesReplacementCharacters) {
  // U+FFFD in UTF-8. One bad byte becomes these three, so the text grows from 10 bytes to 12.
  const std::string r = "\xEF\xBF\xBD";
  auto got = decode_reply(Bytes().header().u<std::uint8_t>(1).u<std::uint16_t>(2).arg("bad \xFF text").str());
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<Rejected>(*got).message, "bad " + r + " text");
}

// Random and mutated frames: the readers must never crash, over-read or
// accept something that does not re-encode to an equal frame.
TEST(FrameFuzz, RandomInputNeverBreaksTheReaders) {
  // With a fixed seed, and without library distributions, whose results may differ between
  // implementations, a failing input comes up again on the next run.
  std::mt19937_64 rng(0x5eed);
  std::vector<std::string> seeds = {
      *encode_request({Compare{"/left", "/right"}, true, false}),
      *encode_request({Paths{{"a", "b", "c"}}}),
      *encode_request({Repo{"/r", std::nullopt}}),
      encode_reply(Rejected{3, "text \xC3\xA4"}),
      encode_reply(Accepted{7}),
      encode_reply(VerdictReply{Verdict::NoDifferences}),
  };
  auto byte = [&] { return static_cast<char>(rng() & 0xff); };
  for (int iter = 0; iter < 120000; ++iter) {
    std::string input;
    if (iter % 4 == 0) {
      input.resize(rng() % 64);
      for (auto& ch : input) ch = byte();
      // Half of the random inputs get the right magic and version, or hardly one would reach the
      // code behind that check. An input shorter than six bytes grows to six. The explicit length
      // keeps the closing zero byte.
      if (rng() % 2) input.replace(0, std::min<std::size_t>(6, input.size()), std::string("QUIB\x01\x00", 6));
    } else {
      input = seeds[rng() % seeds.size()];
      int edits = 1 + static_cast<int>(rng() % 4);
      // An erase or a resize to 0 can leave nothing to edit, and rng() % 0 would be undefined, so
      // the loop ends on an empty input.
      for (int e = 0; e < edits && !input.empty(); ++e) {
        std::size_t at = rng() % input.size();
        switch (rng() % 4) {
          case 0: input[at] = byte(); break;
          case 1: input.insert(at, 1, byte()); break;
          case 2: input.erase(at, 1); break;
          default: input.resize(at); break;
        }
      }
    }
    {
      MemorySource source(input);
      auto got = read_request(source);
      ASSERT_LE(source.consumed(), input.size());
      if (got) {
        auto again = encode_request(*got);
        ASSERT_TRUE(again);
        auto back = decode_request(*again);
        ASSERT_TRUE(back);
        // Values are compared, not bytes: the input may carry ignored flag bits or bytes after the
        // frame, which encoding does not bring back.
        ASSERT_EQ(*back, *got);
      } else {
        ASSERT_FALSE(got.error().message().empty());
      }
    }
    {
      MemorySource source(input);
      auto got = read_reply(source);
      ASSERT_LE(source.consumed(), input.size());
      if (got) {
        // Replacement characters are valid UTF-8, so a second pass leaves them alone. Inputs stay
        // below 100 bytes, so a text that grew through them is still far from the 4096 at which
        // encoding would cut it.
        auto back = decode_reply(encode_reply(*got));
        ASSERT_TRUE(back);
        ASSERT_EQ(*back, *got);
      }
    }
  }
}

}  // namespace
}  // namespace quibra::ipc::protocol
