#include "quorvane/core/regex_log.h"

#include <gmock/gmock.h>

#include "platform/regex/regex.h"
#include "quorvane/core/tests/model_log_fixture.h"

namespace {

using RegexLogTest = quorvane::testing_support::ModelLogTest;

TEST_F(RegexLogTest, LimitHitIsLoggedOncePerExpression) {
    quorvane::LogRegexLimitsToProgramLog();
    platform::regex::Regex re("^(a+)+$", platform::regex::Limits{10'000, 1'000});
    std::string hostile = std::string(40, 'a') + "b";
    EXPECT_FALSE(re.search(hostile));
    EXPECT_FALSE(re.search(hostile));
    platform::regex::setLimitHandler({});
    auto lines = NewLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("[   Warning   ] regular expression \"^(a+)+$\""));
}

}  // namespace
