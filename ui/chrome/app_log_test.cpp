// The application log: bounded, counted, its texts shared, its time local.
#include "ui/chrome/state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace quibra::ui {
namespace {

TEST(AppLog, TheThousandAndFirstLineDropsTheFirstAndTheCountKeepsEveryLine) {
  AppLog log;
  for (int i = 1; i <= 1001; ++i) log.record(NoticeLevel::Info, "line " + std::to_string(i));
  ASSERT_EQ(log.entries().size(), 1000u);
  EXPECT_EQ(*log.entries().front().text, "line 2");
  EXPECT_EQ(*log.entries().back().text, "line 1001");
  EXPECT_EQ(log.count(), 1001u);
  for (int i = 0; i < 5; ++i) log.record(NoticeLevel::Warning, std::string_view("more"));
  EXPECT_EQ(log.entries().size(), 1000u);
  EXPECT_EQ(*log.entries().front().text, "line 7");
  EXPECT_EQ(log.count(), 1006u);
}

TEST(AppLog, AnEmptyTextIsAnEntryAndCounts) {
  AppLog log;
  log.record(NoticeLevel::Error, std::string());
  ASSERT_EQ(log.entries().size(), 1u);
  // Asserted first, because the next line dereferences the pointer.
  ASSERT_TRUE(log.entries()[0].text);
  EXPECT_EQ(*log.entries()[0].text, "");
  EXPECT_EQ(log.entries()[0].level, NoticeLevel::Error);
  EXPECT_EQ(log.count(), 1u);
}

TEST(AppLog, OwnedAndBorrowedTextsAreKeptAlikeAndInstantsDoNotGoBack) {
  AppLog log;
  std::string borrowed = "borrowed";
  // A named string cannot bind to the rvalue overload, so it goes through the string_view one,
  // which copies. The change on the next line must not reach the log.
  log.record(NoticeLevel::Done, borrowed);
  borrowed = "changed after";
  log.record(NoticeLevel::Warning, std::string("owned"));
  log.record(NoticeLevel::Info, "literal");
  ASSERT_EQ(log.entries().size(), 3u);
  EXPECT_EQ(*log.entries()[0].text, "borrowed");
  EXPECT_EQ(*log.entries()[1].text, "owned");
  EXPECT_EQ(*log.entries()[2].text, "literal");
  EXPECT_LE(log.entries()[0].instant, log.entries()[2].instant);
  // A reader keeps the text even after the log dropped its entry.
  const std::shared_ptr<const std::string> held = log.entries()[0].text;
  // A thousand lines fill the log and push out all three earlier entries; `held` alone keeps the
  // text alive.
  for (int i = 0; i < 1000; ++i) log.record(NoticeLevel::Info, "x");
  EXPECT_EQ(*held, "borrowed");
}

TEST(AppLog, TheLocalTimeCarriesTheOffsetInForceEastOfUtcAsPositive) {
  const char* old = std::getenv("TZ");
  // Copied, since setenv below may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  // POSIX TZ strings count hours west of UTC as positive, the reverse of utc_offset: "XST-3" is
  // three hours east, +10800 s, and "YST+5:30" is west, -19800 s.
  struct Case {
    const char* tz;
    int offset_seconds;
  } cases[] = {{"UTC0", 0}, {"XST-3", 3 * 3600}, {"YST+5:30", -(5 * 3600 + 30 * 60)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    AppLog log;
    // Taken before the entry so that its UTC time can be bounded from both sides, whatever the
    // zone.
    const auto before = std::chrono::system_clock::now();
    log.record(NoticeLevel::Info, "now");
    const AppLogEntry& e = log.entries().back();
    EXPECT_EQ(e.local.utc_offset.count(), c.offset_seconds);
    EXPECT_GE(e.local.utc, before);
    EXPECT_LE(e.local.utc, std::chrono::system_clock::now());
  }
  // An unset TZ and an empty one differ, so the null pointer, not the saved text, decides how to
  // put it back.
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace quibra::ui
