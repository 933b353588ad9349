// ErrorState: codes, the quiet flag and the log sink a program may install.
#include "foundation/core/ErrorState.h"

#include "foundation/text/String.h"

#include <gtest/gtest.h>

#include <vector>

using foundation::ErrorState;

namespace {

// Captures what reaches the log sink in the shared vector logged, so a test can compare it with
// the codes an ErrorState stores. collect appends one entry per call, while SinkScope empties the
// vector, installs collect and removes it again on scope exit. A test must therefore create its
// SinkScope before the calls it wants to see.
struct Logged {
    const ErrorState* state;
    bool warning;
    int32_t code, detail, detail2;
};
std::vector<Logged> logged;

void collect(const ErrorState& s, bool warning, int32_t code, int32_t detail, int32_t detail2)
{
    logged.push_back({&s, warning, code, detail, detail2});
}

struct SinkScope {
    SinkScope()
    {
        logged.clear();
        ErrorState::setLogSink(collect);
    }
    // The sink is static, so one left installed would go on collecting in later tests.
    ~SinkScope() { ErrorState::setLogSink(nullptr); }
};

} // namespace

TEST(ErrorState, RecordsCodesWithoutASink)
{
    ErrorState e;
    EXPECT_TRUE(e.isOk());
    EXPECT_EQ(e.quiet, 0);
    e.setError(5);
    e.setWarning(2, 7, 8);
    EXPECT_FALSE(e.isOk());
    EXPECT_EQ(e.errorCode, 5);
    EXPECT_EQ(e.warningCode, 2);
    e.clearWarning();
    EXPECT_EQ(e.warningCode, 0);
    EXPECT_EQ(e.errorCode, 5);
    e.clearCodes();
    EXPECT_TRUE(e.isOk());
}

TEST(ErrorState, SinkSeesEveryCodeOfObjectsThatAreNotQuiet)
{
    SinkScope scope;
    ErrorState e;
    e.setError(6, 42, -1);
    e.setWarning(2);
    e.setQuiet();
    e.setError(9);
    e.clearQuiet();
    e.setError(4);
    // Four codes were set, but 9 fell between setQuiet and clearQuiet, which leaves 6, 2 and 4.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_FALSE(logged[0].warning);
    EXPECT_EQ(logged[0].code, 6);
    EXPECT_EQ(logged[0].detail, 42);
    EXPECT_EQ(logged[0].state, &e);
    EXPECT_TRUE(logged[1].warning);
    // The warning was set without details, and both arrive as -1.
    EXPECT_EQ(logged[1].detail, -1);
    EXPECT_EQ(logged[1].detail2, -1);
    EXPECT_EQ(logged[2].code, 4);
    EXPECT_EQ(e.errorCode, 4); // quiet objects still record

    // A String reports through the same sink.
    foundation::String s;
    s.appendChar('x');
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[3].code, foundation::STRING_ERROR_KIND);
}
