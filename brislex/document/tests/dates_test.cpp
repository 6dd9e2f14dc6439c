/*
 * Checks the date helpers against fixed moments in 2024 and at the edges of their ranges. Most
 * tests turn Unix seconds into a FILETIME with fileTimeOf and compare the formatted text character
 * by character. Because the texts depend on the process-wide time zone and locale, those tests
 * first create an Environment, which must live until the last formatting call. The DOS and volume
 * tests work on plain numbers and digits and need none.
 */
#include "brislex/document/dates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/testing/testing.h"

namespace brislex {
namespace {

// Seconds from 1601-01-01, where FILETIME starts counting, to 1970-01-01, where Unix time starts.
constexpr int64_t kEpochDifference = 11'644'473'600;

// Shifts to the 1601 start, scales to 100-nanosecond ticks and splits the 64-bit count into its
// low and high halves. Moments before 1601 would wrap, since the sum is cast to unsigned.
FILETIME fileTimeOf(int64_t unixSeconds) {
    uint64_t ticks = static_cast<uint64_t>(unixSeconds + kEpochDifference) * 10'000'000ULL;
    return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

// 2024-03-05 00:00:00 UTC, a Tuesday.
constexpr int64_t kMarch5 = 1'709'596'800;

// Sets TZ (and more) for one test; the C locale comes back after it.
class Environment : public platform::testing::ScopedEnvironment {
  public:
    explicit Environment(const char* tz) { set("TZ", tz); }
    // This body runs before the base destructor, so LC_ALL may still be set. Naming "C" outright
    // keeps that variable from having a say.
    ~Environment() { std::setlocale(LC_ALL, "C"); }
};

// Years count from 1900 going in and from 1980 when packed: 99 gives 19, and 19 * 512 + 12 * 32 +
// 31 = 0x279F.
TEST(DatesTest, DosDateAndTimePackTheirFieldsWithoutMasks) {
    EXPECT_EQ(ToDosFileDate(99, 12, 31), 0x279F);
    EXPECT_EQ(ToDosFileDate(100, 1, 1), 0x2821);
    EXPECT_EQ(ToDosFileDate(80, 1, 1), 0x0021);
    // Seconds are stored halved: 23 * 2048 + 59 * 32 + 29 = 0xBF7D, and a single second rounds
    // down to 0.
    EXPECT_EQ(ToDosFileTime(23, 59, 59), 0xBF7D);
    EXPECT_EQ(ToDosFileTime(0, 0, 1), 0x0000);
}

TEST(DatesTest, ValidDateTimesNeedTheirRangesAndMktime) {
    Environment env("UTC0");
    struct Case {
        int year, month, day;
        bool expected;
    };
    // The day is checked against 1 to 31 whatever the month, so 31 February passes and mktime
    // turns it into 2 March.
    const Case cases[] = {{2024, 3, 5, true},   {1900, 1, 1, true},   {1899, 12, 31, false},
                          {2024, 0, 5, false},  {2024, 13, 5, false}, {2024, 3, 0, false},
                          {2024, 3, 32, false}, {2024, 2, 31, true}};  // mktime carries it over
    for (const auto& c : cases)
        EXPECT_EQ(IsValidDateTime(c.year, c.month, c.day, 12, 0, 0), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
    EXPECT_TRUE(IsValidFileTime(fileTimeOf(kMarch5)));
    // 1601 lies before 1900; a time with the top bit set cannot be converted.
    EXPECT_FALSE(IsValidFileTime(FILETIME{0, 0}));
    EXPECT_TRUE(IsValidFileTime(FILETIME{0, 0x80000000u}));
}

TEST(DatesTest, FileDateAndTimeTextsUseTheLocalTwelveHourClock) {
    Environment env("UTC0");
    struct Case {
        int64_t seconds;
        const char* date;
        const char* time;
    };
    // Midnight and noon both read 12 and differ only in AM and PM. The hour has no leading zero,
    // but minutes and seconds do, as in 1:05:09.
    const Case cases[] = {
        {kMarch5, "03/05/24", "12:00:00 AM"},
        {kMarch5 + 12 * 3600, "03/05/24", "12:00:00 PM"},
        {kMarch5 + 13 * 3600 + 5 * 60 + 9, "03/05/24", "1:05:09 PM"},
        {kMarch5 + 11 * 3600 + 59 * 60 + 59, "03/05/24", "11:59:59 AM"},
        {946'684'799, "12/31/99", "11:59:59 PM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFileDate(fileTimeOf(c.seconds)), c.date) << c.seconds;
        EXPECT_EQ(FormatFileTime(fileTimeOf(c.seconds)), c.time) << c.seconds;
    }
    // Unlike the short time text, the long form pads the hour to two digits.
    EXPECT_EQ(FormatFileDateTimeLong(fileTimeOf(kMarch5 + 15 * 3600 + 4 * 60 + 5)),
              "Tuesday, March 05, 2024, 03:04:05 PM");
    // A time that is not valid gives empty texts; the buffer forms cut to fit.
    EXPECT_EQ(FormatFileDate(FILETIME{0, 0}), "");
    EXPECT_EQ(FormatFileTime(FILETIME{0, 0}), "");
    EXPECT_EQ(FormatFileDateTimeLong(FILETIME{0, 0}), "");
    // Six bytes hold five characters and the terminator, so "03/05/24" ends after the day.
    char small[6];
    FormatFileDate(small, sizeof small, fileTimeOf(kMarch5));
    EXPECT_STREQ(small, "03/05");
}

TEST(DatesTest, LocalTimeFollowsTheTimeZone) {
    // In POSIX notation CET-1 lies one hour east of UTC. Summer time runs from the last Sunday in
    // March to the last Sunday in October.
    Environment env("CET-1CEST,M3.5.0,M10.5.0/3");
    // 23:30 UTC on 4 March is 00:30 on 5 March in Central Europe.
    FILETIME t = fileTimeOf(kMarch5 - 30 * 60);
    EXPECT_EQ(FormatFileDate(t), "03/05/24");
    EXPECT_EQ(FormatFileTime(t), "12:30:00 AM");
    // Summer time: 12:00 UTC on 1 July is 2 PM.
    EXPECT_EQ(FormatFileTime(fileTimeOf(1'719'835'200)), "2:00:00 PM");
}

TEST(DatesTest, TextsStayEnglishUnderAnotherLocale) {
    platform::testing::TempDir dir;
    std::string out;
    // The locale is built in a temporary folder, so the test does not depend on which ones are
    // installed. Where it cannot be built, the test is skipped.
    if (platform::testing::RunProgram(
            {"localedef", "-i", "de_DE", "-f", "UTF-8", (dir.path() / "de_DE.UTF-8").string()},
            &out) != 0)
        GTEST_SKIP() << "no German locale can be built here: " << out;
    Environment env("UTC0");
    env.set("LOCPATH", dir.path().c_str());
    env.set("LC_ALL", "de_DE.UTF-8");
    // An empty name makes setlocale read the environment, so LOCPATH and LC_ALL must be set before
    // this call.
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    char month[32];
    // March is formatted directly first. If the German locale were not active, the English texts
    // below would prove nothing.
    std::tm tm{};
    tm.tm_mon = 2;
    std::strftime(month, sizeof month, "%B", &tm);
    ASSERT_STREQ(month, "März");  // the locale is in force
    FILETIME t = fileTimeOf(kMarch5 + 15 * 3600 + 4 * 60 + 5);
    EXPECT_EQ(FormatFileDateTimeLong(t), "Tuesday, March 05, 2024, 03:04:05 PM");
    EXPECT_EQ(FormatFileTime(t), "3:04:05 PM");
    EXPECT_EQ(FormatFileDate(t), "03/05/24");
}

TEST(DatesTest, VolumeDateAndTimeJoinTheirDigits) {
    // Only the first eight digits count; the time digits after them are ignored.
    EXPECT_EQ(FormatVolumeDate("2024030512000000"), "2024-03-05");
    EXPECT_EQ(FormatVolumeTime("235959"), "23:59:59");
    // Missing digits are left out, never read past the text.
    EXPECT_EQ(FormatVolumeDate("2024"), "2024--");
    // The separators are written even when the digits around them are missing.
    EXPECT_EQ(FormatVolumeTime("23"), "23::");
    char buffer[11];
    FormatVolumeDate(buffer, sizeof buffer, "19991231");
    EXPECT_STREQ(buffer, "1999-12-31");
    FormatVolumeTime(buffer, sizeof buffer, "010203");
    EXPECT_STREQ(buffer, "01:02:03");
}

}  // namespace
}  // namespace brislex
