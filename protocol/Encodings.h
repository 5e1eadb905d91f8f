#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/EncodingNumbers.h"
#include "protocol/ProtocolExtensions.h"

// One row of the table of encodings this viewer knows.
struct TEncodingInfo {
    int32_t iNumber;
    // How the log names it.
    const char* szName;
    // A pseudo-encoding announces a capability; it carries no pixels.
    bool bPseudo;
    // The numbers iNumber to iNumber + iCount - 1 share the row (a level
    // or quality announced in the number).
    int iCount;
    // How --encodings names it; null when it cannot be named there.
    const char* szListName;
};

// The table: negotiation, the decoders, the log and both command lines
// take their numbers and names from here.
std::span<const TEncodingInfo> EncodingTable();
// The row of iNumber; null for a number not in the table.
const TEncodingInfo* FindEncoding(int32_t iNumber);
// "Hextile (5)", "JPEG quality 6 (-26)"; the number alone when unknown.
std::string EncodingText(int32_t iNumber);

// The encodings a command line's --encodings names.
struct TEncodingChoice {
    bool bHextile = false;
    bool bRRE = false;
    bool bCopyRect = false;
    TProtocolExtensions Extensions;
};
// Parses "hextile,rre,copyrect,zrle,tight,jpeg=Q,cursor,resize,buttons,name"
// in any order
// and letter case; "raw" may be named too (it is always on), and an empty
// list asks for Raw alone. Empty when the list is good, else why not.
std::string ParseEncodingList(std::string_view sList, TEncodingChoice& Choice);
// "hextile, rre, copyrect, zrle, tight, jpeg=Q, cursor, resize, buttons,
// name": what
// --encodings takes, for messages and help texts.
std::string EncodingListNames();
