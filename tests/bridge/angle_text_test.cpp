/*
 * Checks bridge::parseNumber and bridge::angleFrame on fixed cases: which text lines count as
 * angles, that a frame carries the angle without extra digits, and that a locale with a decimal
 * comma changes neither.
 */
#include "AngleText.h"
#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using bridge::angleFrame;
using bridge::parseNumber;

TEST(AngleText, LinesThatAreAnglesAndLinesThatAreNot) {
    struct Case {
        std::string line;
        std::optional<double> angle;
    };
    // An empty angle means the line must be refused: spaces and a trailing \r around a finite
    // number are accepted, while trailing text, inner spaces, nan, inf, an overflowing 1e999, a
    // doubled sign, hex and a degree sign are not.
    const Case cases[] = {
        {"110.5", 110.5},  {"  90\r", 90},   {"+45", 45},       {"-3e1", -30},    {"0", 0},
        {"", {}},          {"abc", {}},      {"12abc", {}},     {"1 2", {}},      {"nan", {}},
        {"inf", {}},       {"-inf", {}},     {"1e999", {}},     {"+-3", {}},      {"0x10", {}},
        {"90°", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseNumber(c.line), c.angle);
    }
}

TEST(AngleText, FramesCarryTheAngleExactly) {
    EXPECT_EQ(angleFrame(110.5), R"({"angle": 110.5})");
    EXPECT_EQ(angleFrame(90), R"({"angle": 90})");
    EXPECT_EQ(angleFrame(0.1), R"({"angle": 0.1})");
    EXPECT_EQ(angleFrame(-12.25), R"({"angle": -12.25})");
}

TEST(AngleText, ReadsAndWritesDotsUnderACommaLocale) {
    // The wire format keeps dots under this locale, so parsing and formatting must not follow the
    // process's decimal comma.
    lido::test::CommaLocale comma;
    ASSERT_TRUE(comma.active) << "the de_DE.UTF-8 locale is missing; scripts/install-deps.sh generates it";
    EXPECT_EQ(parseNumber("110.5"), 110.5);
    EXPECT_EQ(parseNumber("110,5"), std::nullopt) << "a comma is no decimal point on the wire";
    EXPECT_EQ(angleFrame(110.5), R"({"angle": 110.5})");
}

}  // namespace
