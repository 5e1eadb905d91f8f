// The connection-long zlib stream that ZRLE, Tight and the clipboard share:
// pieces inflating on from one another, reset, reads in parts, and each
// failure raised in the words its user gave.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/decoders/ZlibInflater.h"
#include "support/ZrleEncoder.h"

namespace {

using TBytes = std::vector<uint8_t>;

const TZlibReasons kWords = {"DAMAGED", false, "SHORT", "LONG", "PAST END"};

// Letters that repeat only by chance, so that a piece of them compresses
// little on its own.
TBytes Text(size_t iSize, uint32_t iSeed) {
    TBytes v(iSize);
    uint32_t x = iSeed;
    for (uint8_t& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t('a' + (x >> 24) % 16);
    }
    return v;
}

std::string ReasonOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ERfbDecodeError& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(ZlibInflater, PiecesInflateOnFromEachOtherUntilReset) {
    TZrleEncoder Server(4);
    const TBytes vFirst = Text(5000, 1);
    // The second piece repeats the first: it is little more than references
    // back into the first piece's output.
    const TBytes vPiece1 = Server.Compress(vFirst);
    const TBytes vPiece2 = Server.Compress(vFirst);
    ASSERT_LT(vPiece2.size(), vPiece1.size() / 4);

    TZlibInflater Inflater(kWords);
    TBytes vOut(vFirst.size());
    Inflater.InflateExactly(vPiece1, vOut.data(), vOut.size());
    EXPECT_EQ(vOut, vFirst);
    // In parts of uneven sizes, as a decoder paints bands of rows.
    std::fill(vOut.begin(), vOut.end(), 0);
    Inflater.Begin(vPiece2);
    Inflater.ReadExactly(vOut.data(), 1);
    Inflater.ReadExactly(vOut.data() + 1, 2999);
    Inflater.ReadExactly(vOut.data() + 3000, 2000);
    Inflater.End();
    EXPECT_EQ(vOut, vFirst);

    // A fresh stream cannot take a piece from the middle of another.
    Inflater.Reset();
    EXPECT_EQ(ReasonOf([&] { Inflater.InflateExactly(vPiece2, vOut.data(), vOut.size()); }), "DAMAGED");
    // After a reset the server's fresh stream inflates again.
    Inflater.Reset();
    Server.Reset();
    Inflater.InflateExactly(Server.Compress(vFirst), vOut.data(), vOut.size());
    EXPECT_EQ(vOut, vFirst);
}

TEST(ZlibInflater, ReadGivesWhatTheInputHoldsAndStopsAtTheStreamEnd) {
    TZrleEncoder Server(4);
    const TBytes vPlain = Text(300, 2);
    const TBytes vPiece = Server.Compress(vPlain, true);
    TZlibInflater Inflater(kWords);
    TBytes vOut(1000, 0);
    Inflater.Begin(vPiece);
    EXPECT_EQ(Inflater.Read(vOut.data(), 100), 100u);
    EXPECT_EQ(Inflater.Read(vOut.data() + 100, 900), 200u);
    Inflater.End();
    EXPECT_TRUE(std::equal(vPlain.begin(), vPlain.end(), vOut.begin()));
    // The stream has ended: a later piece gives nothing.
    Inflater.Begin(TBytes{});
    EXPECT_EQ(Inflater.Read(vOut.data(), 10), 0u);
    Inflater.End();
}

TEST(ZlibInflater, EachFailureIsRaisedInTheWordsOfItsUser) {
    const TBytes vPlain = Text(400, 3);
    struct TCase {
        const char* sName;
        const TZlibReasons* pWords;
        size_t iWanted;
        // What to do to the compressed piece.
        void (*Spoil)(TBytes&);
        bool bFinish;
        const char* sReason;
    };
    static const TZlibReasons kDetailed = {"DAMAGED", true, "SHORT", "LONG", "PAST END"};
    const TCase Cases[] = {
        {"bytes that are no zlib stream", &kWords, 400, [](TBytes& v) { v.assign(40, 0xA5); }, false,
         "DAMAGED"},
        {"with zlib's explanation", &kDetailed, 400, [](TBytes& v) { v.assign(40, 0xA5); }, false,
         "DAMAGED (incorrect header check)"},
        {"input that ends early", &kWords, 400, [](TBytes& v) { v.resize(v.size() / 2); }, false, "SHORT"},
        {"stream that ends early", &kWords, 401, [](TBytes&) {}, true, "SHORT"},
        {"more output than wanted", &kWords, 399, [](TBytes&) {}, false, "LONG"},
        {"bytes after the stream's end", &kWords, 400, [](TBytes& v) { v.push_back(0); }, true, "PAST END"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.sName);
        TZrleEncoder Server(4);
        TBytes vPiece = Server.Compress(vPlain, c.bFinish);
        c.Spoil(vPiece);
        TZlibInflater Inflater(*c.pWords);
        TBytes vOut(c.iWanted);
        EXPECT_EQ(ReasonOf([&] { Inflater.InflateExactly(vPiece, vOut.data(), vOut.size()); }), c.sReason);
    }
}

} // namespace
