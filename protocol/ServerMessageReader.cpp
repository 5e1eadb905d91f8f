#include "protocol/ServerMessageReader.h"

#include <algorithm>
#include <string>

#include "protocol/EncodingNumbers.h"
#include "transport/ByteOrder.h"

namespace {

// Server-to-client message types.
enum : uint8_t {
    kFramebufferUpdate = 0,
    kSetColourMapEntries = 1,
    kBell = 2,
    kServerCutText = 3,
    kEndOfContinuousUpdates = 150,
    kFence = 248,
};

// A fence's payload is at most this long.
constexpr uint8_t kMaxFencePayload = 64;

} // namespace

void TServerMessageReader::ReadUnit(TRfbReader& Input) {
    if (FCutTextSkipLeft > 0) {
        const uint64_t iStep = std::min<uint64_t>(FCutTextSkipLeft, Input.Left());
        if (iStep == 0)
            throw ERfbIncomplete{1};
        Input.Skip(iStep);
        FCutTextSkipLeft -= iStep;
        if (FCutTextSkipLeft == 0)
            ++FMessagesRead;
        return;
    }
    if (FUpdate.bActive) {
        ReadUpdateUnit(Input);
        return;
    }
    switch (Input.ReadByte()) {
    case kFramebufferUpdate: {
        uint8_t aHead[3]; // padding, number-of-rectangles
        Input.ReadBytes(aHead, sizeof aHead);
        FUpdate = TPendingUpdate{};
        FUpdate.iPixelSize = FHandler.FramebufferUpdateStart();
        FUpdate.iRectsLeft = RfbBytes::LoadBE16(aHead + 1);
        FUpdate.bActive = true;
        if (FUpdate.iRectsLeft == 0) {
            FUpdate = TPendingUpdate{};
            ++FMessagesRead;
            FHandler.FramebufferUpdateEnd();
        }
        return;
    }
    case kSetColourMapEntries:
        ReadColourMapEntries(Input);
        break;
    case kBell:
        FHandler.Bell();
        break;
    case kServerCutText:
        ReadServerCutText(Input);
        if (FCutTextSkipLeft > 0)
            return; // ends once its bytes are dropped
        break;
    case kEndOfContinuousUpdates:
        if (!FHandler.ContinuousUpdatesOn())
            throw ERfbUnknownMessage{};
        FHandler.EndOfContinuousUpdates();
        break;
    case kFence:
        if (!FHandler.ContinuousUpdatesOn())
            throw ERfbUnknownMessage{};
        ReadFence(Input);
        break;
    default:
        throw ERfbUnknownMessage{};
    }
    ++FMessagesRead;
}

void TServerMessageReader::ReadFence(TRfbReader& Input) {
    uint8_t aHead[8]; // padding, flags, payload length
    Input.ReadBytes(aHead, sizeof aHead);
    const uint32_t iFlags = RfbBytes::LoadBE32(aHead + 3);
    const uint8_t iLength = aHead[7];
    if (iLength > kMaxFencePayload)
        throw ERfbRefused{"The server sent a fence with " + std::to_string(iLength) +
                          " bytes of payload; at most 64 are allowed"};
    FHandler.Fence(iFlags, Input.Take(iLength), iLength);
}

void TServerMessageReader::ReadUpdateUnit(TRfbReader& Input) {
    if (FUpdate.bRawRows) {
        // The rows of a Raw rectangle go over in bands of the whole rows
        // that have arrived; the rest stays for later.
        TUpdateRect& Rect = FUpdate.RawRect;
        const uint64_t iRowBytes = uint64_t(Rect.w) * uint64_t(FUpdate.iPixelSize);
        const int iRows = int(std::min<uint64_t>(uint64_t(Rect.h), Input.Left() / iRowBytes));
        if (iRows == 0)
            Input.Require(iRowBytes);
        FHandler.RawRows(Input, TUpdateRect{Rect.x, Rect.y, Rect.w, iRows}, FUpdate.iPixelSize);
        RawRowsTaken(iRows);
        return;
    }
    if (FUpdate.bDataInPieces) {
        ReadRectData(Input);
        return;
    }
    uint8_t aHeader[12];
    Input.ReadBytes(aHeader, sizeof aHeader);
    const TUpdateRect Rect{RfbBytes::LoadBE16(aHeader), RfbBytes::LoadBE16(aHeader + 2),
                           RfbBytes::LoadBE16(aHeader + 4), RfbBytes::LoadBE16(aHeader + 6)};
    const int32_t iEncoding = int32_t(RfbBytes::LoadBE32(aHeader + 8));
    // Raw is the one encoding whose length the reader knows itself: w x h
    // pixel values, handed over in bands of whole rows.
    if (iEncoding == RfbEncoding::kRaw && Rect.w > 0 && Rect.h > 0) {
        // The header is a unit of its own; the rows follow.
        FUpdate.bRawRows = true;
        FUpdate.RawRect = Rect;
        return;
    }
    FUpdate.DataRect = Rect;
    FUpdate.iEncoding = iEncoding;
    FUpdate.Progress = TDecodeProgress{};
    ReadRectData(Input);
}

void TServerMessageReader::ReadRectData(TRfbReader& Input) {
    // A part read counts as a unit: the rest of the data follows as the
    // next ones.
    FUpdate.bDataInPieces =
        !FHandler.DataRect(Input, FUpdate.DataRect, FUpdate.iEncoding, FUpdate.iPixelSize, FUpdate.Progress);
    if (!FUpdate.bDataInPieces)
        RectDone();
}

void TServerMessageReader::RawRowsTaken(int iRows) {
    TUpdateRect& Rect = FUpdate.RawRect;
    Rect.y += iRows;
    Rect.h -= iRows;
    if (Rect.h == 0)
        RectDone();
}

void TServerMessageReader::RectDone() {
    FUpdate.bRawRows = false;
    if (--FUpdate.iRectsLeft == 0) {
        FUpdate = TPendingUpdate{};
        ++FMessagesRead;
        FHandler.FramebufferUpdateEnd();
    }
}

void TServerMessageReader::Reset() {
    FUpdate = TPendingUpdate{};
    FCutTextSkipLeft = 0;
}

void TServerMessageReader::ReadColourMapEntries(TRfbReader& Input) {
    Input.ReadByte(); // padding
    uint8_t aHead[4];
    Input.ReadBytes(aHead, sizeof aHead);
    const unsigned iFirst = RfbBytes::LoadBE16(aHead);
    const unsigned iCount = RfbBytes::LoadBE16(aHead + 2);
    // At most 393210 bytes.
    FHandler.SetColourMapEntries(iFirst, iCount, Input.Take(size_t(iCount) * 6));
}

void TServerMessageReader::ReadServerCutText(TRfbReader& Input) {
    uint8_t aHead[7]; // padding, length
    Input.ReadBytes(aHead, sizeof aHead);
    const uint32_t iLength = RfbBytes::LoadBE32(aHead + 3);

    // A negative length marks the Extended Clipboard form.
    if (FHandler.ExtendedCutTextOn() && int32_t(iLength) < 0) {
        const uint32_t iSize = 0u - iLength;
        if (iSize > kMaxCutTextLength) {
            FCutTextSkipLeft = iSize;
            FHandler.CutTextDropped(iSize);
            return;
        }
        FHandler.ExtendedCutText(Input.Take(iSize), iSize);
        return;
    }
    if (iLength > kMaxCutTextLength) {
        // Dropped as it arrives, never held.
        FCutTextSkipLeft = iLength;
        FHandler.CutTextDropped(iLength);
        return;
    }
    FHandler.ServerCutText(Input.Take(iLength), iLength);
}
