// The server message reader alone, with a handler that writes down what it
// is handed: message boundaries, Raw rows in bands of whole rows, units read
// again once their bytes have arrived, and the forms of cut text.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/ServerMessageReader.h"
#include "support/RfbStreamBuilder.h"

namespace {

// Writes one line for each call; each row of a Raw band on a line of its
// own, so that the lines do not depend on how the rows were cut into bands.
class TRecordingHandler : public TServerMessageHandler {
  public:
    std::vector<std::string> vCalls;
    bool bExtendedCutText = false;
    int iPixelSize = 4;

    int FramebufferUpdateStart() override {
        vCalls.push_back("update");
        return iPixelSize;
    }
    bool DataRect(TRfbReader& Input, const TUpdateRect& Rect, int32_t iEncoding, int iSize,
                  TDecodeProgress& Progress) override {
        // Encoding 1 (CopyRect) carries 4 bytes; anything else nothing here
        // but kInPieces.
        if (iEncoding == 1)
            Input.Take(4);
        if (iEncoding == kInPieces)
            return ReadPieces(Input, Rect, iSize, Progress);
        vCalls.push_back("rect " + Text(Rect) + " encoding " + std::to_string(iEncoding) + " size " +
                         std::to_string(iSize));
        return true;
    }
    // Encoding kInPieces: data read in parts, each part the bytes that have
    // arrived up to a byte 0, which ends the data; Progress counts the bytes
    // of the parts before.
    static constexpr int32_t kInPieces = 99;
    bool ReadPieces(TRfbReader& Input, const TUpdateRect& Rect, int iSize, TDecodeProgress& Progress) {
        std::string sRead;
        while (Input.Left() > 0) {
            const uint8_t b = Input.ReadByte();
            sRead += " " + std::to_string(b);
            if (b == 0)
                break;
        }
        if (sRead.empty())
            Input.Require(1);
        vCalls.push_back("part of " + Text(Rect) + " size " + std::to_string(iSize) + " after " +
                         std::to_string(Progress.iDone) + ":" + sRead);
        Progress.iDone += uint32_t(std::count(sRead.begin(), sRead.end(), ' '));
        return sRead.ends_with(" 0");
    }
    void RawRows(TRfbReader& Input, const TUpdateRect& Band, int iSize) override {
        const uint8_t* p = Input.Take(size_t(Band.w) * size_t(Band.h) * size_t(iSize));
        for (int y = 0; y < Band.h; ++y)
            vCalls.push_back("row " + std::to_string(Band.y + y) + " of " + std::to_string(Band.w) +
                             " from " + std::to_string(p[size_t(y) * size_t(Band.w) * size_t(iSize)]));
    }
    void FramebufferUpdateEnd() override { vCalls.push_back("end"); }
    void SetColourMapEntries(unsigned iFirst, unsigned iCount, const uint8_t* pEntries) override {
        vCalls.push_back("colours " + std::to_string(iFirst) + " " + std::to_string(iCount) + " red " +
                         std::to_string(pEntries[0]));
    }
    void Bell() override { vCalls.push_back("bell"); }
    bool ExtendedCutTextOn() const override { return bExtendedCutText; }
    void ServerCutText(const uint8_t* pText, size_t iLength) override {
        vCalls.push_back("cut " + std::string(reinterpret_cast<const char*>(pText), iLength));
    }
    void ExtendedCutText(const uint8_t*, size_t iSize) override {
        vCalls.push_back("extended cut " + std::to_string(iSize));
    }

  private:
    static std::string Text(const TUpdateRect& r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
               std::to_string(r.h);
    }
};

// Feeds vStream to the reader in pieces of iPiece bytes (all of it at once
// for 0), reading every unit that has arrived whole after each piece, as the
// update cycle does. Returns the bytes left unread.
size_t Play(TServerMessageReader& Reader, const std::vector<uint8_t>& vStream, size_t iPiece) {
    size_t iRead = 0;
    size_t iArrived = 0;
    while (iArrived < vStream.size()) {
        iArrived = iPiece == 0 ? vStream.size() : std::min(vStream.size(), iArrived + iPiece);
        for (;;) {
            if (iRead == iArrived && !Reader.InsideMessage())
                break;
            TRfbReader Input(vStream.data() + iRead, iArrived - iRead);
            try {
                Reader.ReadUnit(Input);
            } catch (const ERfbIncomplete&) {
                break;
            }
            iRead += Input.Consumed();
        }
    }
    return vStream.size() - iRead;
}

TEST(ServerMessageReader, HandsOverEveryMessageWholeOrInPieces) {
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(4)
        .RawRect(1, 2, 3, 2, {10, 11, 12, 20, 21, 22})
        .RectHeader(0, 0, 5, 5, 16)
        .CopyRect(7, 8, 2, 2, 0, 0)
        .RectHeader(9, 9, 0, 4, 0); // Raw without pixels: a rectangle like any other
    b.SetColourMapEntries(5, {{0x1234, 0, 0}, {0x5600, 0, 0}});
    b.Bell();
    b.ServerCutText("hello");
    b.FramebufferUpdate(0);
    const std::vector<uint8_t> vStream = b.Take();
    const std::vector<std::string> vExpected = {
        "update",
        "row 2 of 3 from 10",
        "row 3 of 3 from 20",
        "rect 0,0 5x5 encoding 16 size 4",
        "rect 7,8 2x2 encoding 1 size 4",
        "rect 9,9 0x4 encoding 0 size 4",
        "end",
        "colours 5 2 red 18",
        "bell",
        "cut hello",
        "update",
        "end",
    };
    for (const size_t iPiece : {size_t(0), size_t(1), size_t(5), size_t(13)}) {
        SCOPED_TRACE("pieces of " + std::to_string(iPiece));
        TRecordingHandler Handler;
        TServerMessageReader Reader(Handler);
        EXPECT_EQ(Play(Reader, vStream, iPiece), 0u);
        EXPECT_EQ(Handler.vCalls, vExpected);
        EXPECT_FALSE(Reader.InsideMessage());
    }
}

TEST(ServerMessageReader, AnUpdateKeepsThePixelSizeItBeganWith) {
    TRecordingHandler Handler;
    TServerMessageReader Reader(Handler);
    TRfbStreamBuilder b(1);
    b.FramebufferUpdate(2).RawRect(0, 0, 2, 1, {7, 8});
    std::vector<uint8_t> vStream = b.Take();
    Handler.iPixelSize = 1;
    const size_t iHead = 4 + 12 + 2;
    ASSERT_EQ(Play(Reader, std::vector<uint8_t>(vStream.begin(), vStream.begin() + iHead), 0), 0u);
    EXPECT_TRUE(Reader.InsideMessage());
    EXPECT_EQ(Reader.UpdatePixelSize(), 1);
    Handler.iPixelSize = 4; // asked for in between: the update goes on as it began
    TRfbStreamBuilder Rest(1);
    Rest.RectHeader(3, 3, 1, 1, 2);
    ASSERT_EQ(Play(Reader, Rest.Take(), 0), 0u);
    EXPECT_EQ(Handler.vCalls, (std::vector<std::string>{"update", "row 0 of 2 from 7",
                                                        "rect 3,3 1x1 encoding 2 size 1", "end"}));
}

TEST(ServerMessageReader, RawRowsTakenElsewhereAdvanceTheRectangle) {
    TRecordingHandler Handler;
    TServerMessageReader Reader(Handler);
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RectHeader(0, 10, 4, 3, 0);
    ASSERT_EQ(Play(Reader, b.Take(), 0), 0u);
    ASSERT_NE(Reader.PendingRawRows(), nullptr);
    Reader.RawRowsTaken(2);
    EXPECT_EQ(Reader.PendingRawRows()->y, 12);
    EXPECT_EQ(Reader.PendingRawRows()->h, 1);
    Reader.RawRowsTaken(1);
    EXPECT_EQ(Reader.PendingRawRows(), nullptr);
    EXPECT_FALSE(Reader.InsideMessage());
    EXPECT_EQ(Handler.vCalls, (std::vector<std::string>{"update", "end"}));
}

TEST(ServerMessageReader, ARectangleReadInPiecesGoesOnWhereItStopped) {
    TRecordingHandler Handler;
    Handler.iPixelSize = 1;
    TServerMessageReader Reader(Handler);
    const int32_t kInPieces = TRecordingHandler::kInPieces;
    TRfbStreamBuilder b(1);
    b.FramebufferUpdate(3).RectHeader(2, 3, 4, 5, kInPieces).Bytes({7, 8});
    // Byte by byte: the header goes with the first part.
    ASSERT_EQ(Play(Reader, b.Take(), 1), 0u);
    EXPECT_TRUE(Reader.InsideMessage());
    Handler.iPixelSize = 4; // asked for in between: the update goes on as it began
    b.Bytes({9, 0}).CopyRect(7, 8, 2, 2, 0, 0).RectHeader(1, 1, 1, 1, kInPieces).Bytes({5, 0}).Bell();
    ASSERT_EQ(Play(Reader, b.Take(), 0), 0u);
    EXPECT_EQ(Handler.vCalls, (std::vector<std::string>{
                                  "update",
                                  "part of 2,3 4x5 size 1 after 0: 7",
                                  "part of 2,3 4x5 size 1 after 1: 8",
                                  "part of 2,3 4x5 size 1 after 2: 9 0",
                                  "rect 7,8 2x2 encoding 1 size 1",
                                  "part of 1,1 1x1 size 1 after 0: 5 0",
                                  "end",
                                  "bell",
                              }));
}

TEST(ServerMessageReader, ResetForgetsARectangleInPieces) {
    TRecordingHandler Handler;
    TServerMessageReader Reader(Handler);
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RectHeader(2, 3, 4, 5, TRecordingHandler::kInPieces).Bytes({7});
    ASSERT_EQ(Play(Reader, b.Take(), 0), 0u);
    ASSERT_TRUE(Reader.InsideMessage());
    Reader.Reset();
    EXPECT_FALSE(Reader.InsideMessage());
    // What comes next is a message of its own, not more of the rectangle.
    b.Bell();
    ASSERT_EQ(Play(Reader, b.Take(), 0), 0u);
    EXPECT_EQ(Handler.vCalls,
              (std::vector<std::string>{"update", "part of 2,3 4x5 size 4 after 0: 7", "bell"}));
}

TEST(ServerMessageReader, CutTextFormsAndLimits) {
    struct TCase {
        const char* sName;
        bool bExtendedOn;
        uint32_t iLength;
        size_t iBytes;                      // that follow the header
        std::vector<std::string> vExpected; // then a Bell
    };
    const uint32_t kMax = TServerMessageReader::kMaxCutTextLength;
    const std::vector<TCase> vCases = {
        {"plain", false, 3, 3, {"cut xxx", "bell"}},
        {"the extended form while announced", true, uint32_t(-6), 6, {"extended cut 6", "bell"}},
        {"plain text at the limit", false, kMax, kMax, {"cut", "bell"}},
        {"plain text past the limit is dropped", false, kMax + 1, kMax + 1, {"bell"}},
        {"the extended form past the limit is dropped",
         true,
         uint32_t(-int64_t(kMax) - 1),
         kMax + 1,
         {"bell"}},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sName);
        TRecordingHandler Handler;
        Handler.bExtendedCutText = c.bExtendedOn;
        TServerMessageReader Reader(Handler);
        TRfbStreamBuilder b(4);
        b.ServerCutTextHeader(c.iLength).Bytes(std::vector<uint8_t>(c.iBytes, 'x')).Bell();
        EXPECT_EQ(Play(Reader, b.Take(), size_t(1) << 20), 0u);
        std::vector<std::string> vCalls = Handler.vCalls;
        // Text at the limit is checked by its length, not written out.
        if (!vCalls.empty() && vCalls[0].size() == 4 + size_t(kMax))
            vCalls[0] = "cut";
        EXPECT_EQ(vCalls, c.vExpected);
    }
}

TEST(ServerMessageReader, AnUnknownMessageTypeRaisesWithItsTypeByteRead) {
    TRecordingHandler Handler;
    TServerMessageReader Reader(Handler);
    const uint8_t aStream[] = {4, 0, 0, 0};
    TRfbReader Input(aStream, sizeof aStream);
    EXPECT_THROW(Reader.ReadUnit(Input), ERfbUnknownMessage);
    EXPECT_EQ(Input.Consumed(), 1u);
    EXPECT_TRUE(Handler.vCalls.empty());
}

} // namespace
