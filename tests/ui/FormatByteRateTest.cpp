// The byte-rate text of the toolbar: every range boundary, and the locale's
// decimal separator.
#include <gtest/gtest.h>

#include <QLocale>

#include "ui/frmVelkVNCWnd.h"

namespace {

struct TRateCase {
    int n;
    const char* pText;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TRateCase. A failing case then shows its rate.
void PrintTo(const TRateCase& Case, std::ostream* pOut) {
    *pOut << Case.n;
}

class FormatByteRateTest : public ::testing::TestWithParam<TRateCase> {
  protected:
    // The default locale is process-wide, so each case sets the C locale to get a decimal point.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(FormatByteRateTest, ShowsTheRateInItsRange) {
    EXPECT_EQ(TVelkVNCWnd::FormatByteRate(GetParam().n), QString::fromLatin1(GetParam().pText));
}

// Below 1024 and for negatives the text is plain bytes. From 61440 (60 * 1024) the kilobytes lose
// their decimal and are cut, not rounded: 1048575 / 1024 = 1023.999 gives 1023. Just below, 61439
// / 1024 = 59.999 is rounded to 60.0.
INSTANTIATE_TEST_SUITE_P(Ranges, FormatByteRateTest,
                         ::testing::Values(TRateCase{0, "0 B/s"}, TRateCase{-5, "-5 B/s"},
                                           TRateCase{INT32_MIN, "-2147483648 B/s"},
                                           TRateCase{1023, "1023 B/s"}, TRateCase{1024, "1.0 KB/s"},
                                           TRateCase{1536, "1.5 KB/s"}, TRateCase{61439, "60.0 KB/s"},
                                           TRateCase{61440, "60 KB/s"}, TRateCase{153600, "150 KB/s"},
                                           TRateCase{1048575, "1023 KB/s"}, TRateCase{1048576, "1.00 MB/s"},
                                           TRateCase{2621440, "2.50 MB/s"},
                                           // No thousands separator in the largest rates.
                                           TRateCase{INT32_MAX, "2048.00 MB/s"}));

TEST(FormatByteRateLocaleTest, RealNumbersUseTheLocalesDecimalSeparator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TVelkVNCWnd::FormatByteRate(1536), QStringLiteral("1,5 KB/s"));
    EXPECT_EQ(TVelkVNCWnd::FormatByteRate(2621440), QStringLiteral("2,50 MB/s"));
    // German groups thousands with a point, so grouping would show here as 2.048,00.
    EXPECT_EQ(TVelkVNCWnd::FormatByteRate(INT32_MAX), QStringLiteral("2048,00 MB/s"));
    // The whole-number ranges have no separator to localise.
    EXPECT_EQ(TVelkVNCWnd::FormatByteRate(153600), QStringLiteral("150 KB/s"));
    // A failed EXPECT does not return, so the locale is put back even then.
    QLocale::setDefault(QLocale::c());
}

} // namespace
