// The one table of encodings: numbers, log names and the --encodings list
// both command lines take.
#include <gtest/gtest.h>

#include <set>

#include "protocol/Encodings.h"
#include "protocol/decoders/HextileDecoder.h"
#include "protocol/decoders/TightDecoder.h"

// Checks the encoding table and the parser of the --encodings list without a server. The first
// test walks the table for overlapping numbers, then compares log texts and looks up decoder
// numbers. The second feeds several lists to one TEncodingChoice, so later checks also show what
// an earlier list leaves behind.
TEST(Encodings, TableNamesEveryNumberOnceAndTheLogSaysWhich) {
    std::set<int64_t> vSeen;
    // An entry covers iCount consecutive numbers from iNumber, so ranges must not overlap either.
    // The sum is widened to 64 bits so it cannot overflow int32_t.
    for (const TEncodingInfo& Info : EncodingTable())
        for (int i = 0; i < Info.iCount; ++i)
            EXPECT_TRUE(vSeen.insert(int64_t(Info.iNumber) + i).second) << Info.szName;
    // A ranged entry prints its offset: quality 0 is -32, so -26 is quality 6. -33 lies just below
    // that range and prints as a bare number.
    const std::pair<int32_t, const char*> kTexts[] = {
        {0, "Raw (0)"},
        {5, "Hextile (5)"},
        {16, "ZRLE (16)"},
        {-26, "JPEG quality 6 (-26)"},
        {-32, "JPEG quality 0 (-32)"},
        {-254, "compression level 2 (-254)"},
        {-239, "Cursor (-239)"},
        {-308, "ExtendedDesktopSize (-308)"},
        {-307, "DesktopName (-307)"},
        {-316, "ExtendedMouseButtons (-316)"},
        {int32_t(0xC0A1E5CE), "ExtendedClipboard (-1063131698)"},
        {-33, "-33"},
        {99, "99"},
    };
    for (const auto& [iNumber, szText] : kTexts)
        EXPECT_EQ(EncodingText(iNumber), szText);
    // The decoders answer to the table's numbers.
    EXPECT_EQ(FindEncoding(THextileDecoder<4>::kEncoding)->szName, std::string("Hextile"));
    // The std::string makes this compare characters, not pointer addresses.
    EXPECT_EQ(FindEncoding(TTightDecoder<4>::kEncoding)->szName, std::string("Tight"));
    EXPECT_FALSE(FindEncoding(RfbEncoding::kZRLE)->bPseudo);
    EXPECT_TRUE(FindEncoding(RfbEncoding::kCursor)->bPseudo);
}

TEST(Encodings, ListOfACommandLine) {
    TEncodingChoice Choice;
    EXPECT_EQ(ParseEncodingList("Hextile,zrle,RAW,jpeg=7,cursor,resize", Choice), "");
    EXPECT_TRUE(Choice.bHextile);
    EXPECT_FALSE(Choice.bRRE);
    EXPECT_FALSE(Choice.bCopyRect);
    EXPECT_TRUE(Choice.Extensions.bZRLE);
    EXPECT_FALSE(Choice.Extensions.bTight);
    EXPECT_EQ(Choice.Extensions.iTightJpegQuality, 7);
    EXPECT_TRUE(Choice.Extensions.bLocalCursor);
    EXPECT_TRUE(Choice.Extensions.bRemoteResize);
    EXPECT_FALSE(Choice.Extensions.bExtendedMouseButtons);
    EXPECT_FALSE(Choice.Extensions.bDesktopName);
    EXPECT_EQ(ParseEncodingList("Buttons,NAME", Choice), "");
    EXPECT_TRUE(Choice.Extensions.bExtendedMouseButtons);
    EXPECT_TRUE(Choice.Extensions.bDesktopName);
    // The first list turned this on; a new list replaces the old choice instead of adding to it.
    EXPECT_FALSE(Choice.Extensions.bLocalCursor);

    // An empty list is valid and selects nothing.
    EXPECT_EQ(ParseEncodingList("", Choice), "");
    EXPECT_FALSE(Choice.bHextile || Choice.bRRE || Choice.bCopyRect || Choice.Extensions.bZRLE);
    EXPECT_EQ(ParseEncodingList("zrle,Bogus", Choice),
              "unknown encoding 'Bogus' in --encodings (choose from hextile, rre, copyrect, zrle, tight, "
              "jpeg=Q, cursor, resize, buttons, name)");
    EXPECT_EQ(ParseEncodingList("jpeg=10", Choice), "JPEG quality '10' in --encodings must be 0 to 9");
    // An empty item between commas is an error, unlike an empty list. The first 19 characters end
    // just after the quotes.
    EXPECT_EQ(ParseEncodingList("tight,,zrle", Choice).substr(0, 19), "unknown encoding ''");
}
