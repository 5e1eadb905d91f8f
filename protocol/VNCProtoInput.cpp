// Key, pointer and clipboard messages: KeyEvent (type 4), PointerEvent
// (type 5) and ClientCutText (type 6), plain or in the Extended Clipboard
// form.
#include "protocol/VNCProto.h"

#include "input/KeySymbols.h"

bool TVNCProto::KeyEvent(uint16_t Key, TShiftState Shift, char32_t KeyChar, bool bDown) {
    if (!Connected())
        return false;

    uint32_t iKeysym;
    if (const std::optional<TModifierSides> Sides = ModifierSides(Key)) {
        // At a press, the left or right key of the pair, as the keyboard state
        // table tells (the code itself when it tells neither); the release
        // repeats what the press sent, so the server releases the key it was
        // told about.
        uint16_t& iLast = Key == VK::SHIFT ? FLastShift : Key == VK::CONTROL ? FLastCtrl : FLastAlt;
        if (bDown) {
            if (FKeyStateFunc && FKeyStateFunc(Sides->iLeftKey))
                iLast = Sides->iLeftKeysym;
            else if (FKeyStateFunc && FKeyStateFunc(Sides->iRightKey))
                iLast = Sides->iRightKeysym;
            else
                iLast = Key;
        }
        iKeysym = iLast;
    } else {
        iKeysym = KeysymFromKey(Key, Shift, KeyChar);
    }

    FWriter.KeyEvent(bDown, iKeysym);
    return true;
}

bool TVNCProto::RawKeyEvent(bool bDown, uint32_t iKeysym, uint32_t iXtCode) {
    if (!RawKeysActive() || iXtCode == 0)
        return false;
    FWriter.QemuExtendedKeyEvent(bDown, iKeysym, iXtCode);
    return true;
}

bool TVNCProto::PointerEvent(uint8_t Button, int x, int y, uint8_t ExtraButtons) {
    if (!Connected())
        return false;
    // Bit 7 of the mask is button 8 in the basic message; to a server that
    // confirmed the extension it marks the longer form instead, and button 8
    // moves to the extra byte.
    const uint8_t iExtra = FExtensions.bExtendedMouseButtons && FServerTakesMouseButtons
                               ? uint8_t((ExtraButtons & 0x03) | (Button >> 7))
                               : 0;
    // The longer form only while one of them is held: such a server reads
    // the basic one as all of them up.
    if (iExtra != 0)
        FWriter.ExtendedPointerEvent(Button, iExtra, x, y);
    else
        FWriter.PointerEvent(Button, x, y);
    return true;
}

void TVNCProto::SetCopyBuffer(const QString& Value) {
    FCopyBuffer = Value;
    // The transport's own test, not Connected(): the text may go out as soon
    // as the TCP connection is open.
    if (!wskCli->IsOpen() || !FSharedCopyBuffer)
        return;
    if (FExtensions.bExtendedClipboard && FExtClipboard.Active()) {
        SendExtendedCutText(FExtClipboard.Offer(FCopyBuffer));
        return;
    }
    // A longer text would end the session with most servers: it stays here,
    // and the user learns why it did not arrive.
    if (FCopyBuffer.size() > kMaxClientCutText) {
        if (FWithheldCopyBuffer != FCopyBuffer)
            ClipboardNotice(
                QStringLiteral("The clipboard (%1 characters) was not sent: the server takes at most "
                               "%2 characters")
                    .arg(FCopyBuffer.size())
                    .arg(kMaxClientCutText));
        FWithheldCopyBuffer = FCopyBuffer;
        return;
    }
    FWithheldCopyBuffer.clear();
    FWriter.ClientCutText(FCopyBuffer);
}

void TVNCProto::ExtendedCutText(const uint8_t* pData, size_t iSize) {
    TExtendedClipboard::TResult Result = FExtClipboard.Receive(pData, iSize, FSharedCopyBuffer, FCopyBuffer);
    if (Result.sText) {
        FCopyBuffer = *Result.sText;
        if (FSharedCopyBuffer && FClipboardSink)
            FClipboardSink->SetClipboardText(FCopyBuffer);
    }
    if (!Result.sDropped.isEmpty())
        ClipboardNotice(QStringLiteral("The server's clipboard was not taken: %1").arg(Result.sDropped));
    SendExtendedCutText(Result.vReplies);
}

void TVNCProto::CutTextDropped(uint64_t iLength) {
    ClipboardNotice(
        QStringLiteral("The server's clipboard (%1 bytes) was not taken: this viewer takes at most "
                       "%2 bytes")
            .arg(iLength)
            .arg(TServerMessageReader::kMaxCutTextLength));
}

void TVNCProto::ClipboardNotice(const QString& sNotice) {
    Log(sNotice);
    if (FClipboardSink)
        FClipboardSink->ClipboardNotice(sNotice);
}

void TVNCProto::SendExtendedCutText(const std::vector<TExtClipPayload>& vPayloads) {
    for (const TExtClipPayload& vPayload : vPayloads)
        FWriter.ClientCutTextExtended(vPayload);
}
