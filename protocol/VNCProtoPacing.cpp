// Who sets the pace of updates.
//
// In the basic protocol every turn sends a request and the server answers
// each with one update. With continuous updates asked for, the client
// announces the ContinuousUpdates and Fence pseudo-encodings; a server that
// knows them says so with an EndOfContinuousUpdates marker, and once they
// are enabled it sends the frame's changes by itself. A server that never
// sends the marker gets one incremental request kept in flight instead: the
// next goes out as soon as an update begins, so the server never waits for
// a turn of this client.
#include "protocol/VNCProto.h"

#include <algorithm>

namespace {

// Fence flags: what a fence asks of the side that answers it.
constexpr uint32_t kFenceBlockBefore = 1u << 0;
constexpr uint32_t kFenceBlockAfter = 1u << 1;
constexpr uint32_t kFenceSyncNext = 1u << 2;
constexpr uint32_t kFenceRequest = 1u << 31;
// All three are honoured: messages are handled one after the other and an
// answer goes out before the next message is read, so blocking before and
// after holds by itself; SyncNext holds the answer for one more message.
constexpr uint32_t kFenceFlagsKnown = kFenceBlockBefore | kFenceBlockAfter | kFenceSyncNext;

// Automatic JPEG quality: the throughput bands, with a margin each way so
// that a link near a boundary does not make the choice flap.
constexpr double kHighBitsPerSecond = 16e6;
constexpr double kLowBitsPerSecond = 256e3;
constexpr double kHysteresis = 1.25;
constexpr int kHighQuality = 8;
constexpr int kMiddleQuality = 6;
constexpr int kLowQuality = 2;
// Updates smaller than this say more about latency than about throughput.
constexpr int64_t kMinMeasuredBytes = 16 * 1024;
// Weight of the newest measurement in the smoothed throughput.
constexpr double kSmoothing = 0.3;

int QualityBand(double fBitsPerSecond) {
    return fBitsPerSecond >= kHighBitsPerSecond  ? kHighQuality
           : fBitsPerSecond >= kLowBitsPerSecond ? kMiddleQuality
                                                 : kLowQuality;
}

// The quality for a throughput; from a current choice (-1: none yet) it
// moves only when the throughput lies clearly inside another band.
int QualityForThroughput(double fBitsPerSecond, int iCurrent) {
    const int iBand = QualityBand(fBitsPerSecond);
    if (iCurrent < 0 || iBand == iCurrent)
        return iBand;
    const double fClearly = iBand > iCurrent ? fBitsPerSecond / kHysteresis : fBitsPerSecond * kHysteresis;
    return QualityBand(fClearly) == iBand ? iBand : iCurrent;
}

} // namespace

void TVNCProto::ResetPacing() {
    FPacing = TPacing{};
}

bool TVNCProto::TurnSendsRequest(bool bIncremental) const {
    if (!FExtensions.bContinuousUpdates || !bIncremental)
        return true;
    return !FPacing.bContinuousActive && !FPacing.bRequestInFlight && !FPacing.bFormatChangePending;
}

void TVNCProto::NoteRequestSent() {
    FPacing.bRequestInFlight = true;
}

void TVNCProto::KeepRequestInFlight() {
    FPacing.bRequestInFlight = false;
    if (!FExtensions.bContinuousUpdates || FPacing.bContinuousActive || FPacing.bFormatChangePending ||
        FDraining)
        return;
    // The reply to this request is the next update; it is asked for while
    // this one is read.
    FWriter.FramebufferUpdateRequest(true, 0, 0, FServer.iWidth, FServer.iHeight);
    NoteRequestSent();
}

void TVNCProto::EnableContinuousUpdates() {
    FWriter.EnableContinuousUpdates(true, 0, 0, FServer.iWidth, FServer.iHeight);
    if (!FPacing.bContinuousActive)
        Log(QStringLiteral("Continuous updates enabled: the server sends changes as they happen"));
    FPacing.bContinuousActive = true;
}

void TVNCProto::ContinuousUpdatesSwitched() {
    if (!Connected() || FPacing.bFormatChangePending)
        return;
    if (FExtensions.bContinuousUpdates && FPacing.bServerOffersContinuous && !FPacing.bContinuousActive) {
        EnableContinuousUpdates();
    } else if (!FExtensions.bContinuousUpdates && FPacing.bContinuousActive) {
        FWriter.EnableContinuousUpdates(false, 0, 0, FServer.iWidth, FServer.iHeight);
        FPacing.bContinuousActive = false;
        Log(QStringLiteral("Continuous updates disabled: updates are requested again"));
    }
}

void TVNCProto::EndOfContinuousUpdates() {
    const bool bFirst = !FPacing.bServerOffersContinuous;
    FPacing.bServerOffersContinuous = true;
    const bool bWasActive = FPacing.bContinuousActive;
    FPacing.bContinuousActive = false;
    if (FPacing.bFormatChangePending) {
        // Nothing more comes in the old format: change it, ask for the
        // whole frame in the new one and let the server go on.
        FPacing.bFormatChangePending = false;
        LogColourModeSwitch(FPacing.bPendingTrueColor);
        SwitchColourMode(FPacing.bPendingTrueColor);
        FWriter.FramebufferUpdateRequest(false, 0, 0, FServer.iWidth, FServer.iHeight);
        NoteRequestSent();
        FRenderer.NoteRepaintAll();
        if (FExtensions.bContinuousUpdates)
            EnableContinuousUpdates();
        return;
    }
    if (bFirst && FExtensions.bContinuousUpdates) {
        Log(QStringLiteral("The server offers continuous updates"));
        EnableContinuousUpdates();
        return;
    }
    if (bWasActive)
        Log(QStringLiteral("The server ended continuous updates; updates are requested again"));
}

bool TVNCProto::ChangeColourModeAtPause(bool bTrueColor) {
    if (!FPacing.bContinuousActive && !FPacing.bFormatChangePending)
        return false;
    if (!FPacing.bFormatChangePending && bTrueColor == FPixelFormat.bTrueColor)
        return true; // nothing to change
    FPacing.bPendingTrueColor = bTrueColor;
    if (!FPacing.bFormatChangePending) {
        FPacing.bFormatChangePending = true;
        FWriter.EnableContinuousUpdates(false, 0, 0, FServer.iWidth, FServer.iHeight);
    }
    return true;
}

void TVNCProto::Fence(uint32_t iFlags, const uint8_t* pPayload, size_t iLength) {
    if ((iFlags & kFenceRequest) == 0)
        return; // an answer: this client asks no fences
    const uint32_t iAnswerFlags = iFlags & kFenceFlagsKnown;
    if (iAnswerFlags & kFenceSyncNext) {
        // Answered once the message after this one has been handled. A
        // second SyncNext fence before then sends the first answer now.
        if (FPacing.bFenceHeld)
            SendHeldFence();
        FPacing.bFenceHeld = true;
        FPacing.iFenceHeldAfter = FReader.MessagesRead() + 1; // this fence counts once read
        FPacing.iHeldFenceFlags = iAnswerFlags;
        FPacing.vHeldFencePayload.assign(pPayload, pPayload + iLength);
        return;
    }
    FWriter.Fence(iAnswerFlags, std::span<const uint8_t>(pPayload, iLength));
}

void TVNCProto::SendHeldFence() {
    FPacing.bFenceHeld = false;
    FWriter.Fence(FPacing.iHeldFenceFlags, FPacing.vHeldFencePayload);
}

int TVNCProto::AnnouncedJpegQuality() const {
    if (!FExtensions.bAutoJpegQuality)
        return FExtensions.iTightJpegQuality;
    if (FPacing.iAutoJpegQuality >= 0)
        return FPacing.iAutoJpegQuality;
    return FExtensions.iTightJpegQuality >= 0 ? FExtensions.iTightJpegQuality : kMiddleQuality;
}

void TVNCProto::NoteUpdateForQuality() {
    if (!FExtensions.bTight || !FExtensions.bAutoJpegQuality || !FPixelFormat.bTrueColor)
        return;
    const int64_t iBytes = FBytesReceived - FPacing.iUpdateStartBytes;
    if (iBytes < kMinMeasuredBytes)
        return;
    // From the update's head to its end: its bytes are read as they
    // arrive, so this is how long they took to come.
    const double fSeconds = std::max(
        1e-3, std::chrono::duration<double>(std::chrono::steady_clock::now() - FPacing.tUpdateStart).count());
    const double fRate = double(iBytes) * 8.0 / fSeconds;
    FPacing.fBitsPerSecond =
        FPacing.fBitsPerSecond <= 0 ? fRate : kSmoothing * fRate + (1 - kSmoothing) * FPacing.fBitsPerSecond;
    const int iBefore = AnnouncedJpegQuality();
    FPacing.iAutoJpegQuality = QualityForThroughput(FPacing.fBitsPerSecond, FPacing.iAutoJpegQuality);
    if (FPacing.iAutoJpegQuality == iBefore)
        return;
    Log(QStringLiteral("JPEG quality %1 chosen for a throughput of %2 kbit/s")
            .arg(FPacing.iAutoJpegQuality)
            .arg(qint64(FPacing.fBitsPerSecond / 1000)));
    SetEncodings();
}
