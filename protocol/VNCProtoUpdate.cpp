// The update cycle and the small server messages.
//
// One UpdateFrameBuffer call sends one request and then consumes only what
// already sits in the receive buffer: the reply to a request is normally read
// one turn later, after the connection test at the start of that turn has
// moved the bytes that arrived in between into the buffer.
#include "protocol/RfbWire.h"
#include "protocol/VNCProto.h"

#include <chrono>
#include <new>
#include <vector>

namespace {

// Cut text longer than this is consumed and dropped rather than stored, so a
// server cannot make the viewer hold gigabytes of clipboard.
constexpr uint32_t kMaxCutTextLength = 16u << 20;

// A turn that has been draining for longer than this stops at the next
// message boundary and leaves the rest for the next turn. Without it a server
// that streams complete messages without pause would keep the user-interface
// thread inside one turn for as long as it keeps streaming.
constexpr auto kTurnBudget = std::chrono::milliseconds(1000);

enum : uint8_t {
    kFramebufferUpdate = 0,
    kSetColourMapEntries = 1,
    kBell = 2,
    kServerCutText = 3,
};

} // namespace

bool TVNCProto::UpdateFrameBuffer(int x, int y, int w, int h, bool bIncremental) {
    try {
        if (!Connected())
            return false;

        FWriter.FramebufferUpdateRequest(bIncremental, x, y, w, h);
        // A full request is a connect's first turn or a refresh: the view is
        // repainted whole whatever comes back.
        if (!bIncremental)
            FRepaintAll = true;

        wskCli->SetReadTimeoutMS(kUpdateReadTimeoutMS);
        const auto tTurnEnd = std::chrono::steady_clock::now() + kTurnBudget;

        // Only the buffer is tested, never the socket: a message that has
        // begun is read to its end (waiting for its tail), but nothing waits
        // for a message that has not.
        while (!wskCli->InputBufferIsEmpty()) {
            if (std::chrono::steady_clock::now() > tTurnEnd)
                break; // the rest is consumed on the next turn
            const uint8_t iType = wskCli->ReadByte();
            FBytesReceived += 1;
            switch (iType) {
            case kFramebufferUpdate:
                ReadFrameBufferUpdate();
                break;
            case kSetColourMapEntries:
                ReadColorMapEntries();
                break;
            case kBell:
                ReadBell();
                break;
            case kServerCutText:
                ReadServerCutText();
                break;
            default:
                // Unknown type: its length is unknown, so the stream cannot be
                // followed any further.
                return false;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        return false;
    }
}

bool TVNCProto::ReadColorMapEntries() {
    TTCPClient& io = *wskCli;
    io.ReadByte(); // padding
    const unsigned iFirst = io.ReadUInt16();
    const unsigned iCount = io.ReadUInt16();
    const size_t iBytes = size_t(iCount) * 6; // at most 393210 bytes
    std::vector<uint8_t> vEntries(iBytes);
    io.ReadBytes(vEntries.data(), iBytes);
    FBytesReceived += 5 + int64_t(iBytes);

    FFrameBufColors[0] = 0xFF000000u;
    // Painted indices now mean other colours: the whole view is out of date.
    FRepaintAll = true;
    for (unsigned k = 0; k < iCount; ++k) {
        const unsigned iIndex = iFirst + k;
        if (iIndex >= unsigned(kColorTableSize))
            break; // entries past the end of the table are dropped
        // The high byte of each 16-bit component is the 8-bit channel.
        const uint8_t* pEntry = vEntries.data() + size_t(k) * 6;
        FFrameBufColors[iIndex] =
            0xFF000000u | uint32_t(pEntry[0]) << 16 | uint32_t(pEntry[2]) << 8 | uint32_t(pEntry[4]);
    }
    return true;
}

bool TVNCProto::ReadBell() {
    return true;
}

bool TVNCProto::ReadServerCutText() {
    TTCPClient& io = *wskCli;
    uint8_t padding[3];
    io.ReadBytes(padding, sizeof padding);
    const uint32_t iLength = ReadUInt32(io, true);

    if (iLength > kMaxCutTextLength) {
        io.Skip(iLength);
        FBytesReceived += 7 + int64_t(iLength);
        return true;
    }

    std::vector<uint8_t> vText;
    vText.reserve(iLength);
    io.ReadBytes(vText, iLength);
    FBytesReceived += 7 + int64_t(iLength);
    FCopyBuffer = QString::fromLatin1(reinterpret_cast<const char*>(vText.data()), qsizetype(vText.size()));
    if (FSharedCopyBuffer && FClipboardSink)
        FClipboardSink->SetClipboardText(FCopyBuffer);
    return true;
}
