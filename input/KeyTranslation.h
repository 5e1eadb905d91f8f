#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <Qt>

#include "input/KeyTypes.h"
#include "input/KeyboardState.h"

class QKeyEvent;

// One key notification in the form TVNCProto::KeyEvent consumes: a Windows
// virtual-key code (or 0), the code point of the character (or 0), the
// modifier set, and whether the key went down.
struct TKeyNotification {
    uint16_t Key = 0;
    char32_t KeyChar = 0;
    TShiftState Shift = 0;
    bool bDown = false;
    // Which physical key the event came from, so that a release can be
    // matched with its press: the native scan code where the event has one,
    // else the left or right modifier key, the code or the character.
    uint64_t iPhysicalKey = 0;

    // False when there is nothing to tell the server: a key with neither a
    // code nor a character (AltGr itself, dead keys, media keys). The window
    // skips those instead of sending keysym 0.
    bool HasKey() const { return Key != 0 || KeyChar != 0; }
};

// Turns the key events of a Qt window on Linux (X11 or Wayland, where
// QKeyEvent::nativeVirtualKey() is the X keysym) into the notifications the
// key table (KeysymFromKey, input/KeySymbols.h) was written for, and keeps
// the table of the left and right Shift, Ctrl and Alt keys that the modifier
// rule of TVNCProto::KeyEvent reads.
//
// Codes:
//  - letters give 65-90 whatever their case, digits 48-57, space 32;
//  - the special keys give their Windows codes (Return 13, BackSpace 8, Tab
//    and Shift+Tab 9, Escape 27, arrows 37-40, Home 36, End 35, Prior 33,
//    Next 34, Insert 45, Delete 46, F1-F12 112-123, Caps_Lock 20, Num_Lock
//    144, Scroll_Lock 145, Pause 19, Print 42, Super_L 91, Super_R 92,
//    Menu 93; Shift 16, Ctrl 17, Alt 18);
//  - keypad keys: Enter 13, digits (Num Lock on) 96-105, * + , - . / 106-111,
//    and with Num Lock off the codes of the navigation keys they stand for;
//  - punctuation gives the code of the key that carries it on a US layout
//    (; 186, = 187, , 188, - 189, . 190, / 191, ` 192, [ 219, \ 220, ] 221,
//    ' 222, and the shifted digits their digit);
//  - any other key that produces a character gives 0 with that character.
//
// Characters come from QKeyEvent::text(): one character, a single UTF-16
// code unit or a surrogate pair, including the control characters Ctrl with
// a letter produces ("\x01" for Ctrl+A), which the table turns back into the
// letter. Text of more than one character (a composed sequence) gives no
// character. An event without text whose keysym is Latin-1 or a Unicode
// keysym has that keysym's character. The table sends Latin-1 characters as
// their own keysyms and all others as Unicode keysyms (0x01000000 + code
// point), so Cyrillic, CJK and characters beyond the Basic Multilingual
// Plane reach the server as what the local layout produced.
//
// Modifiers. Shift_L/Shift_R, Control_L/Control_R and Alt_L/Alt_R (and
// Meta_L/Meta_R, which the Alt keys give while Shift is held on a PC layout)
// set and clear the left or right entry of the state table before the
// notification is returned, so the table already shows the key down when
// KeyEvent asks at the press. Events without a keysym (synthesised ones)
// count as the left key.
//
// AltGr. ISO_Level3_Shift (AltGr), ISO_Level5_Shift and Mode_switch choose
// characters on the local layout and are not sent: the server gets the
// character the local layout produced (AltGr+Q on a German layout sends the
// keysym '@', AltGr+E the euro sign). While such a key is held, or the event
// carries Qt::GroupSwitchModifier, Ctrl and Alt are dropped from the modifier
// set of an event with a printable character, so the character is sent as
// itself rather than through the Ctrl rule.
//
// Press and release. The release of a key is reported with the code,
// character and modifier set of its press (matched by the native scan code),
// so the server releases the keysym it was told was pressed even when Shift
// or AltGr changed in between ('a' pressed, Shift pressed, 'a' released still
// releases 'a', not 'A').
//
// Lone releases. The window tells which presses it forwarded, and forwards
// a release only for a physical key whose press it forwarded and has not
// released yet: a key that went down while another window had the keyboard
// (Enter closing the connect dialog, say) must not reach the server as a
// release of a key it never saw pressed. Auto-repeat forwards further
// presses of a held key; its one release still matches.
//
// Not thread-safe: it lives on the user-interface thread.
class TKeyTranslation {
  public:
    TKeyTranslation() = default;
    TKeyTranslation(const TKeyTranslation&) = delete;
    TKeyTranslation& operator=(const TKeyTranslation&) = delete;

    // Translates a KeyPress or KeyRelease event; updates the state table.
    TKeyNotification Translate(const QKeyEvent& Event);
    // The same from the event's parts (what Translate reads from the event).
    TKeyNotification Translate(bool bDown, int iQtKey, Qt::KeyboardModifiers Modifiers, const QString& sText,
                               uint32_t iNativeKeysym, uint32_t iNativeScanCode);

    // The query to install with TVNCProto::SetKeyStateFunc; valid while this
    // object lives.
    TKeyStateFunc KeyStateFunc() const { return FKeyboardState.StateFunc(); }
    const TKeyboardState& KeyboardState() const { return FKeyboardState; }
    // Forgets held keys, for when the window loses the keyboard focus.
    // Forwarded presses stay on record: the server holds those keys down
    // until their releases come, and a release that arrives once the focus
    // is back must still reach it.
    void Reset();

    // Records that the window forwarded this press to the server.
    void NotePressForwarded(const TKeyNotification& Press);
    // Whether the press of Release's physical key was forwarded and not yet
    // released; the record is used up, so a second release gives false.
    bool TakePressForwarded(const TKeyNotification& Release);
    // The releases of every forwarded press not yet released, modifiers
    // last, for when the window lets go of the keyboard while keys are held;
    // the records are used up, so the keys' own releases later go nowhere.
    std::vector<TKeyNotification> TakeAllPressesForwarded();

    // The Windows virtual-key code of an X keysym, 0 for none.
    static uint16_t VirtualKeyFromKeysym(uint32_t iKeysym);
    // The X keysym Qt's key code stands for, for events that carry none
    // (0 when unknown). Keypad keys need Qt::KeypadModifier in Modifiers.
    static uint32_t KeysymFromQtKey(int iQtKey, Qt::KeyboardModifiers Modifiers);

  private:
    // At most this many keys are remembered between press and release.
    static constexpr size_t kMaxHeldKeys = 256;

    TKeyboardState FKeyboardState;
    bool FLevel3Down = false;
    std::unordered_map<uint32_t, TKeyNotification> FHeldKeys;         // by native scan code
    std::unordered_map<uint64_t, TKeyNotification> FForwardedPresses; // by TKeyNotification::iPhysicalKey
};
