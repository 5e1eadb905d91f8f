// The update cycle and the small server messages.
//
// One UpdateFrameBuffer call sends one request and then reads the messages
// that begin in the receive buffer (the turn starts by moving a chunk of
// what has arrived into it), never waiting for more. Between turns,
// ReadArrived reads in the same way as soon as the transport says bytes have
// arrived, so a reply is shown when it is there, not a turn later. Server
// messages are read in units by TServerMessageReader (a whole small message,
// the head of an update, one rectangle, the whole tiles or subrectangles of a
// Hextile or RRE rectangle that have arrived, a band of a Raw rectangle's
// rows), or here as a piece of a full-width Raw rectangle received straight
// into the frame; a unit whose bytes have not all arrived stays in the
// receive buffer and is read again, from its start, later.
#include "protocol/RfbWire.h"
#include "protocol/VNCProto.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "protocol/RfbReader.h"

namespace {

// A turn that has been reading for longer than this stops at the next unit
// and leaves the rest for the next turn. Without it a server that streams
// without pause would keep the user-interface thread inside one turn for as
// long as it keeps streaming.
constexpr auto kTurnBudget = std::chrono::milliseconds(50);

// How much more than a unit needs is taken in at once while it waits for
// its bytes: bands of Raw rows of about this size.
constexpr uint64_t kPullStep = uint64_t(256) << 10;

} // namespace

uint64_t TVNCProto::MaxBufferedBytes() const {
    // The largest unit held whole: cut text, or a rectangle of the frame
    // whose data is read whole (ZRLE's and Tight's compressed data), with a
    // wide margin: 16 bytes a pixel.
    return kMaxBufferedBase + uint64_t(16) * uint64_t(FServer.iWidth) * uint64_t(FServer.iHeight);
}

bool TVNCProto::UpdateFrameBuffer(int x, int y, int w, int h, bool bIncremental) {
    return ReadTurn([&] {
        if (TurnSendsRequest(bIncremental)) {
            FWriter.FramebufferUpdateRequest(bIncremental, x, y, w, h);
            NoteRequestSent();
        }
        // For blocking reads only; the reading below never waits.
        wskCli->SetReadTimeoutMS(kUpdateReadTimeoutMS);
        // A full request is a connect's first turn or a refresh: the view is
        // repainted whole whatever comes back.
        if (!bIncremental)
            FRenderer.NoteRepaintAll();
    });
}

bool TVNCProto::ReadArrived() {
    return ReadTurn([] {});
}

bool TVNCProto::ReadTurn(const std::function<void()>& BeforeReading) {
    FReadBudgetSpent = false;
    try {
        if (FStreamBroken || !TakeArrivedAndTestConnection())
            return false;
        BeforeReading();
        return ReadServerMessages();
    } catch (...) {
        // A failed write, memory that cannot be had: the connection ends,
        // never the program.
        return false;
    }
}

void TVNCProto::SetArrivalNotice(std::function<void()> Notice) {
    wskCli->SetArrivalNotice(std::move(Notice));
}

bool TVNCProto::ReadServerMessages() {
    const auto tTurnEnd = std::chrono::steady_clock::now() + kTurnBudget;
    FReadBudgetSpent = false;
    for (;;) {
        // An update read straight into the frame ends without a Commit.
        if (FPacing.bFenceHeld && FReader.MessagesRead() > FPacing.iFenceHeldAfter)
            SendHeldFence();
        if (FReader.PendingRawRows()) {
            const TInPlace InPlace = ReceiveRawRowsInPlace();
            if (InPlace == TInPlace::Progress) {
                if (std::chrono::steady_clock::now() > tTurnEnd) {
                    FReadBudgetSpent = true;
                    return true;
                }
                continue;
            }
            if (InPlace == TInPlace::NoWholeRow) {
                if (!wskCli->InputFinished())
                    return true; // the rest comes on a later turn
                FFailureReason = QStringLiteral("The server closed the connection");
                return false;
            }
        }
        // Taken afresh for each unit: the frame may change size within a turn.
        const uint64_t iMaxBuffered = MaxBufferedBytes();
        const size_t iAvailable = wskCli->InputBufferSize();
        if (iAvailable == 0 && !FReader.InsideMessage())
            return true; // nothing has begun (the usual end of a quiet turn)
        TRfbReader Input(wskCli->InputBufferData(), iAvailable);
        try {
            FReader.ReadUnit(Input);
        } catch (const ERfbIncomplete& Incomplete) {
            // Only what the start of the turn moved into the buffer decides
            // which messages begin this turn; one that has begun takes in
            // whatever more of it has arrived.
            const bool bBegun = iAvailable > 0 || FReader.InsideMessage();
            if (!bBegun)
                return true;
            // Enough for the unit and a good piece more, but not all that has
            // arrived: the buffer stays small and warm in the cache. Growing
            // at least twofold keeps a large rectangle, read again from its
            // start each time, at a bounded number of tries.
            const uint64_t iWanted = std::min<uint64_t>(
                iMaxBuffered,
                std::max<uint64_t>({Incomplete.iNeeded, iAvailable + kPullStep, 2 * uint64_t(iAvailable)}));
            if (wskCli->TakeArrived(size_t(iWanted)) > 0)
                continue;
            if (wskCli->InputFinished()) {
                // No more can come: the reads that completed count, as they
                // would have had they been read one by one.
                Commit(Input.Consumed());
                FFailureReason = QStringLiteral("The server closed the connection");
                return false;
            }
            if (Incomplete.iNeeded > iMaxBuffered) {
                FFailureReason = QStringLiteral("The server sent a message larger than this viewer accepts");
                return false;
            }
            return true; // the rest comes on a later turn
        } catch (const ERfbRefused& Refused) {
            FFailureReason = QString::fromStdString(Refused.sReason);
            return false;
        } catch (const ERfbUnknownMessage&) {
            Commit(Input.Consumed()); // the type byte was read
            FFailureReason = QStringLiteral("The server sent a message this viewer does not know");
            return false;
        }
        Commit(Input.Consumed());
        if (FPacing.bFenceHeld && FReader.MessagesRead() > FPacing.iFenceHeldAfter)
            SendHeldFence();
        if (std::chrono::steady_clock::now() > tTurnEnd) {
            FReadBudgetSpent = true;
            return true; // the rest is read on the next turn
        }
    }
}

bool TVNCProto::DrainReceiveBuffer() {
    if (!FAnnounced.bZRLE && !FAnnounced.bTight) {
        EmptyReceiveBuffer();
        return true;
    }
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainBudgetMS);
    // No request may go out in the old format while it is read.
    FDraining = true;
    struct TDrainEnd {
        bool& bDraining;
        ~TDrainEnd() { bDraining = false; }
    } DrainEnd{FDraining};
    try {
        for (;;) {
            if (!TakeArrivedAndTestConnection())
                return true; // the next turn tells how it ended
            if (!ReadServerMessages()) {
                FStreamBroken = true;
                return false;
            }
            const bool bBegun = FReader.InsideMessage() || !wskCli->InputBufferIsEmpty();
            if (!bBegun) {
                // Between messages: done unless more has arrived meanwhile.
                if (wskCli->TakeArrived(1) == 0)
                    return true;
                continue;
            }
            // The rest of a begun message is on its way. An update begun
            // here keeps its pixel size, so one that outlasts the wait is
            // still read right by the later turns.
            if (std::chrono::steady_clock::now() > tEnd)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } catch (...) {
        FStreamBroken = true;
        return false;
    }
}

void TVNCProto::Commit(size_t iBytes) {
    wskCli->Consume(iBytes);
    FBytesReceived += int64_t(iBytes);
}

int TVNCProto::FramebufferUpdateStart() {
    KeepRequestInFlight();
    if (FExtensions.bAutoJpegQuality) {
        FPacing.iUpdateStartBytes = FBytesReceived;
        FPacing.tUpdateStart = std::chrono::steady_clock::now();
    }
    return FPixelFormat.bTrueColor ? 4 : 1;
}

void TVNCProto::FramebufferUpdateEnd() {
    ++FFramesReceived;
    NoteUpdateForQuality();
}

void TVNCProto::SetColourMapEntries(unsigned iFirst, unsigned iCount, const uint8_t* pEntries) {
    FFrameBufColors[0] = 0xFF000000u;
    // Painted indices now mean other colours: the whole view is out of date.
    FRenderer.NoteRepaintAll();
    for (unsigned k = 0; k < iCount; ++k) {
        const unsigned iIndex = iFirst + k;
        if (iIndex >= unsigned(kColorTableSize))
            break; // entries past the end of the table are dropped
        // The high byte of each 16-bit component is the 8-bit channel.
        const uint8_t* pEntry = pEntries + size_t(k) * 6;
        FFrameBufColors[iIndex] =
            0xFF000000u | uint32_t(pEntry[0]) << 16 | uint32_t(pEntry[2]) << 8 | uint32_t(pEntry[4]);
    }
}

void TVNCProto::ServerCutText(const uint8_t* pText, size_t iLength) {
    FCopyBuffer = QString::fromLatin1(reinterpret_cast<const char*>(pText), qsizetype(iLength));
    if (FSharedCopyBuffer && FClipboardSink)
        FClipboardSink->SetClipboardText(FCopyBuffer);
}
