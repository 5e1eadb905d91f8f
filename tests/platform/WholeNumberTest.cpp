/*
 * Checks the conversion of text to int32_t from two tables, one of texts that must parse and one
 * of texts that must not. Each row goes through both TryParseWholeNumber and StrToIntDef, so the
 * two have to agree on what a number is.
 */
#include "platform/WholeNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct TValidCase {
    const char16_t* Text;
    int32_t iExpected;
};

// The range depends on the sign: 80000000 in hexadecimal is 2147483648, which fits only as a
// negative number. It is therefore valid here with a minus and refused without one in the table
// below.
const TValidCase kValidCases[] = {
    {u"0", 0},
    {u"20", 20},
    {u"+20", 20},
    {u"-5", -5},
    {u"   42", 42},
    {u"  -7", -7},
    {u"007", 7},
    {u"$1E", 30},
    {u"x1e", 30},
    {u"X1E", 30},
    {u"0x1E", 30},
    {u"0X1e", 30},
    {u"-$1", -1},
    {u"+0x10", 16},
    {u"0x0", 0},
    {u"2147483647", std::numeric_limits<int32_t>::max()},
    {u"-2147483648", std::numeric_limits<int32_t>::min()},
    {u"$7FFFFFFF", std::numeric_limits<int32_t>::max()},
    {u"-$80000000", std::numeric_limits<int32_t>::min()},
    {u"-0", 0},
    // Leading zeros never count towards the range.
    {u"000000000000000000000000000000000001", 1},
    {u"$0000000000000000000000000000000000FF", 255},
};

const char16_t* const kInvalidCases[] = {
    u"",
    u" ",
    u"-",
    u"+",
    u"$",
    u"0x",
    u"x",
    u"-0x",
    u"20 ", // nothing may follow the digits
    u"2 0",
    u" - 5", // no space after the sign
    u"--5",
    u"+-5",
    u"\t5", // only spaces lead
    u"5\n",
    u"1.5",
    u"1e3",
    u"12abc",
    u"0x1G",
    u"$-1",
    u"0x 1",
    u"0xx1",
    u"00x1",
    u"0b101",
    u"2147483648",
    u"-2147483649",
    u"$80000000",
    u"$FFFFFFFF", // no wrap-round to -1
    u"-$80000001",
    u"99999999999999999999999999",
    u"0x100000000",
    u"\u0661\u0662", // Arabic-Indic digits are not digits here
    u"\uFF15",       // nor is a full-width five
};

} // namespace

TEST(WholeNumber, AcceptsTheSyntaxInRange) {
    for (const TValidCase& Case : kValidCases) {
        const QString s = QString::fromUtf16(Case.Text);
        // No row expects 12345, nor the 777 below, so a success that stored nothing or a fallback
        // to the default would be noticed.
        int32_t iValue = 12345;
        EXPECT_TRUE(TryParseWholeNumber(s, iValue)) << s.toStdString();
        EXPECT_EQ(iValue, Case.iExpected) << s.toStdString();
        EXPECT_EQ(StrToIntDef(s, 777), Case.iExpected) << s.toStdString();
    }
}

TEST(WholeNumber, RejectsEverythingElseAndKeepsTheTarget) {
    for (const char16_t* Text : kInvalidCases) {
        const QString s = QString::fromUtf16(Text);
        int32_t iValue = 12345;
        EXPECT_FALSE(TryParseWholeNumber(s, iValue)) << s.toStdString();
        EXPECT_EQ(iValue, 12345) << s.toStdString();
        EXPECT_EQ(StrToIntDef(s, 5900), 5900) << s.toStdString();
    }
}

TEST(WholeNumber, VeryLongTextsEndWithoutOverflow) {
    EXPECT_EQ(StrToIntDef(QString(100000, u'9'), -1), -1);
    EXPECT_EQ(StrToIntDef(QStringLiteral("$") + QString(100000, u'F'), -1), -1);
    // The value decides, not the length: 100000 zeros add nothing to 5900, while as many nines
    // leave the range and give the default.
    EXPECT_EQ(StrToIntDef(QString(100000, u'0') + QStringLiteral("5900"), -1), 5900);
}
