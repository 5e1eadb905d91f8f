#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/RfbReader.h"
#include "protocol/decoders/Decoder.h"

// What the server's messages carry, handed over by TServerMessageReader as
// it reads them. Each call comes once the bytes it is about have all
// arrived; a call that reads from Input may raise ERfbIncomplete, and is
// then made again, with the same arguments, once more bytes are there.
class TServerMessageHandler {
  public:
    virtual ~TServerMessageHandler() = default;

    // A FramebufferUpdate begins. Returns the size in bytes (4 or 1) of the
    // pixel values of all its rectangles: the pixel format in force now.
    virtual int FramebufferUpdateStart() = 0;
    // One rectangle of the update in progress, its header read: reads the
    // rectangle's data, if it has any this viewer can tell, from Input.
    // Raw rectangles come as RawRows instead. True once the data has been
    // read whole; false after reading a part of it (see
    // TDecoder::DecodeArrived), which then counts as read: the call is made
    // again, with the same arguments and Progress as that part left it, to
    // read the rest. Progress starts as TDecodeProgress{} for each rectangle.
    virtual bool DataRect(TRfbReader& Input, const TUpdateRect& Rect, int32_t iEncoding, int iPixelSize,
                          TDecodeProgress& Progress) = 0;
    // Whole rows of a Raw rectangle, Band their part of it, to read from Input.
    virtual void RawRows(TRfbReader& Input, const TUpdateRect& Band, int iPixelSize) = 0;
    // The update's last rectangle has been read.
    virtual void FramebufferUpdateEnd() = 0;
    // iCount entries from iFirst on, 6 bytes each (red, green, blue; 16 bits
    // each, most significant byte first).
    virtual void SetColourMapEntries(unsigned iFirst, unsigned iCount, const uint8_t* pEntries) = 0;
    virtual void Bell() = 0;
    // Whether a cut text of negative length is the Extended Clipboard form:
    // only a client that announced the extension is sent that form.
    virtual bool ExtendedCutTextOn() const = 0;
    // Cut text of at most kMaxCutTextLength bytes, Latin-1.
    virtual void ServerCutText(const uint8_t* pText, size_t iLength) = 0;
    // Cut text (plain or extended) of iLength bytes, beyond
    // kMaxCutTextLength, is being dropped as it arrives.
    virtual void CutTextDropped(uint64_t /*iLength*/) {}
    // An Extended Clipboard message of at most kMaxCutTextLength bytes.
    virtual void ExtendedCutText(const uint8_t* pData, size_t iSize) = 0;
    // Whether the client announced continuous updates and fences: only then
    // does a server send their messages.
    virtual bool ContinuousUpdatesOn() const { return false; }
    // The server's EndOfContinuousUpdates marker.
    virtual void EndOfContinuousUpdates() {}
    // A Fence message: its flags and a payload of at most 64 bytes.
    virtual void Fence(uint32_t /*iFlags*/, const uint8_t* /*pPayload*/, size_t /*iLength*/) {}
};

// Raised for a message type this reader cannot follow: its length is unknown.
struct ERfbUnknownMessage {};

// Finds where the server's messages begin and end and hands what they carry
// to a TServerMessageHandler. It reads in units: a whole small message, the
// head of an update, one rectangle, a band of a Raw rectangle's whole rows,
// or the part of a rectangle read in pieces that has arrived; the update in
// progress and cut text being dropped carry over from one unit to the next.
class TServerMessageReader {
  public:
    // Cut text longer than this is consumed and dropped as it arrives rather
    // than held, so a server cannot make the viewer hold gigabytes.
    static constexpr uint32_t kMaxCutTextLength = 16u << 20;

    explicit TServerMessageReader(TServerMessageHandler& Handler) : FHandler(Handler) {}

    // Reads the next unit from Input. Raises ERfbIncomplete when its bytes
    // have not all arrived (nothing read then counts: the same unit is read
    // again later), ERfbUnknownMessage for an unknown type (its type byte
    // read), and whatever the handler raises.
    void ReadUnit(TRfbReader& Input);

    // Whether a message has begun and not ended: an update with rectangles
    // to come, or cut text still to drop.
    bool InsideMessage() const { return FUpdate.bActive || FCutTextSkipLeft > 0; }
    // The Raw rectangle whose rows come next (what of it is left), or null.
    const TUpdateRect* PendingRawRows() const { return FUpdate.bRawRows ? &FUpdate.RawRect : nullptr; }
    // How many messages have been read to their end.
    uint64_t MessagesRead() const { return FMessagesRead; }
    // The pixel size of the update in progress.
    int UpdatePixelSize() const { return FUpdate.iPixelSize; }
    // iRows (> 0, at most what is left) rows of the pending Raw rectangle
    // were taken by other means, straight into the frame.
    void RawRowsTaken(int iRows);
    // Forgets a begun message: its bytes were dropped, or a new connection
    // starts.
    void Reset();

  private:
    void ReadUpdateUnit(TRfbReader& Input);
    void ReadRectData(TRfbReader& Input);
    void ReadColourMapEntries(TRfbReader& Input);
    void ReadServerCutText(TRfbReader& Input);
    void ReadFence(TRfbReader& Input);
    void RectDone();

    TServerMessageHandler& FHandler;
    // An update whose head has been read and whose rectangles have not all
    // been; a Raw rectangle's rows are read in bands as they arrive.
    struct TPendingUpdate {
        bool bActive = false;
        // The pixel size in force when the update began decides its path.
        int iPixelSize = 4;
        unsigned iRectsLeft = 0;
        bool bRawRows = false;
        TUpdateRect RawRect;
        // A rectangle whose data is being read in parts: its header and the
        // parts read so far are consumed.
        bool bDataInPieces = false;
        TUpdateRect DataRect;
        int32_t iEncoding = 0;
        TDecodeProgress Progress;
    };
    TPendingUpdate FUpdate;
    // Bytes of an oversized cut text still to drop as they arrive.
    uint64_t FCutTextSkipLeft = 0;
    uint64_t FMessagesRead = 0;
};
