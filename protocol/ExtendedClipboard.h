#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

// The Extended Clipboard extension of the cut-text messages: UTF-8 text
// instead of Latin-1, in messages whose length field is negative. Each such
// message carries a 32-bit flags word (formats in the low 16 bits, one action
// in the top byte) and, for some actions, more data.
//
// Only the text format is spoken here. The state of one connection: whether
// the server announced the extension (its caps message), and what it said it
// accepts. The class does no I/O: it turns received messages into what to
// hand the local clipboard and what to send back, and local clipboard changes
// into what to send.
namespace ExtClip {
// Formats.
constexpr uint32_t kText = 1u << 0;
constexpr uint32_t kFormatMask = 0x0000FFFFu;
// Actions.
constexpr uint32_t kCaps = 1u << 24;
constexpr uint32_t kRequest = 1u << 25;
constexpr uint32_t kPeek = 1u << 26;
constexpr uint32_t kNotify = 1u << 27;
constexpr uint32_t kProvide = 1u << 28;
constexpr uint32_t kActionMask = 0xFF000000u;
} // namespace ExtClip

using TExtClipPayload = std::vector<uint8_t>;

class TExtendedClipboard {
  public:
    // Longest text taken or given, in UTF-8 bytes, and the most a provide
    // message may inflate to for its text: the bound of plain cut text.
    static constexpr uint32_t kMaxTextBytes = 16u << 20;

    // What one received message asks for.
    struct TResult {
        // Payloads (flags word onwards) to send back, in order.
        std::vector<TExtClipPayload> vReplies;
        // Text for the local clipboard.
        std::optional<QString> sText;
        // Why the message was dropped, when it was (bad compression, a size
        // beyond the bounds, a truncated message); empty otherwise.
        QString sDropped;
    };

    // Forgets the server's announcement: a new connection starts plain.
    void Reset();
    // The server announced the extension: the extended messages are used.
    bool Active() const { return FActive; }
    // What the server said it accepts (valid once Active).
    uint32_t ServerFlags() const { return FServerFlags; }
    uint32_t ServerMaxText() const { return FServerMaxText; }

    // One received extended message (the iSize bytes after the length).
    // bShare: clipboard sharing is on (text is asked for and given only
    // then); sLocal: the local text to give when the server asks for it.
    TResult Receive(const uint8_t* pData, size_t iSize, bool bShare, const QString& sLocal);
    // The local clipboard now holds sText: what to send (nothing while not
    // Active, or when it is the text the server gave last).
    std::vector<TExtClipPayload> Offer(const QString& sText);

    // --- message payloads, each starting with the flags word ---
    // Our capabilities: text only, every action, text size 0 so that the
    // server announces each change instead of pushing it.
    static TExtClipPayload CapsPayload();
    static TExtClipPayload FlagsPayload(uint32_t iFlags);
    // provide with the text: CR LF line ends, UTF-8, a terminating NUL, all
    // zlib-compressed. Empty when the text is longer than kMaxTextBytes.
    static TExtClipPayload ProvidePayload(const QString& sText);
    // The text of a provide payload's compressed part, or nothing (with the
    // reason in sWhy) when it is not valid or too large. Inflates at most
    // kMaxTextBytes plus the size word and terminator.
    static std::optional<QString> ProvidedText(const uint8_t* pData, size_t iSize, QString& sWhy);

  private:
    bool FActive = false;
    uint32_t FServerFlags = 0;
    uint32_t FServerMaxText = 0;
    // The text the server gave last, so that the local clipboard taking it
    // over is not announced back.
    std::optional<QString> FLastReceived;
};
