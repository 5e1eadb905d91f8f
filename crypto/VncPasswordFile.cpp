// Reading and writing the vncpasswd file format.
#include "crypto/VncPasswordFile.h"

#include "crypto/IcsDES.h"
#include "crypto/VncChallenge.h"

namespace {

// The fixed key of the file format, as the VNC tools write it: like a
// password key, its bytes are used with their bit order mirrored.
constexpr TDESBlock kFileKey = {23, 82, 107, 6, 35, 78, 88, 7};

TDESBlock FileKey() {
    TDESBlock Key{};
    for (size_t i = 0; i < Key.size(); ++i)
        Key[i] = ReverseBits(kFileKey[i]);
    return Key;
}

} // namespace

std::optional<std::string> DecodeVncPasswordFile(std::string_view sFile) {
    if (sFile.size() < 8)
        return std::nullopt;
    TDESBlock Cipher{};
    for (size_t i = 0; i < Cipher.size(); ++i)
        Cipher[i] = uint8_t(sFile[i]);
    TDESBlock Plain{};
    DESCryptBlock(Cipher, Plain, FileKey(), false);
    std::string sPassword;
    for (uint8_t b : Plain) {
        if (b == 0)
            break;
        sPassword += char(b);
    }
    Plain.fill(0);
    return sPassword;
}

std::string EncodeVncPasswordFile(std::string_view sPassword) {
    TDESBlock Plain{};
    for (size_t i = 0; i < Plain.size() && i < sPassword.size(); ++i)
        Plain[i] = uint8_t(sPassword[i]);
    TDESBlock Cipher{};
    DESCryptBlock(Plain, Cipher, FileKey(), true);
    Plain.fill(0);
    return std::string(Cipher.begin(), Cipher.end());
}
