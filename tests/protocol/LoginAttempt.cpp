/*
 * Plays the client's side of a login step by step, so that a login function can be tested apart
 * from the full protocol engine. AttemptLogin starts a server, answers the version and type steps,
 * calls the given function and sorts what it throws into a kind and a text. If nothing was thrown
 * it reads the result, and after a 0 FrameAsConfigured checks that the session really works. The
 * client is closed before the server's record is taken, as that record is complete only when the
 * server has ended. The two Expect functions run such an attempt and judge it, one for success and
 * one for an early refusal.
 */
#include "LoginAttempt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// ClientInit, ServerInit, one update request and its answer: true when the
// frame is as the server's options say (the server's own pixel format, as
// no SetPixelFormat is sent: 32 bits, little-endian, shifts 16/8/0).
bool FrameAsConfigured(TTCPClient& Client, const TLoginServerOptions& Options) {
    const uint8_t iShared = 1;
    Client.Write(&iShared, 1);
    const uint16_t iWidth = Client.ReadUInt16();
    const uint16_t iHeight = Client.ReadUInt16();
    // Passes over the 16 bytes of pixel format; the pixel check below relies on the server's own
    // format staying in force.
    Client.Skip(16);
    std::vector<uint8_t> vName;
    const uint32_t iNameLength = Client.ReadUInt32();
    // A stream that is out of step could give a length of up to 4 GiB, so a longer name counts as
    // a mismatch before anything is read for it.
    if (iNameLength > 256)
        return false;
    Client.ReadBytes(vName, iNameLength);
    if (iWidth != Options.ServerInit.iWidth || iHeight != Options.ServerInit.iHeight ||
        std::string(vName.begin(), vName.end()) != Options.ServerInit.sName)
        return false;
    // A FramebufferUpdateRequest: type 3, not incremental, from 0,0, then the size with its high
    // byte first. A width of 300 goes out as 1, 44.
    const std::vector<uint8_t> vRequest = {
        3, 0, 0, 0, 0, 0, uint8_t(iWidth >> 8), uint8_t(iWidth), uint8_t(iHeight >> 8), uint8_t(iHeight)};
    Client.Write(vRequest);
    std::vector<uint8_t> vHeader;
    Client.ReadBytes(vHeader, 16);
    // Four bytes of message header (type 0, padding, one rectangle), then twelve of rectangle
    // header: position 0,0, the full size and encoding 0, which is Raw.
    const std::vector<uint8_t> vExpectedHeader = {0,
                                                  0,
                                                  0,
                                                  1,
                                                  0,
                                                  0,
                                                  0,
                                                  0,
                                                  uint8_t(iWidth >> 8),
                                                  uint8_t(iWidth),
                                                  uint8_t(iHeight >> 8),
                                                  uint8_t(iHeight),
                                                  0,
                                                  0,
                                                  0,
                                                  0};
    if (vHeader != vExpectedHeader)
        return false;
    std::vector<uint8_t> vPixels;
    // The cast comes first so that the product is formed in size_t; 65535 x 65535 would not fit an
    // int.
    Client.ReadBytes(vPixels, size_t(iWidth) * iHeight * 4);
    for (size_t i = 0; i < vPixels.size(); i += 4) {
        // Lowest byte first: 33 22 11 00 gives 0x00112233. The fourth byte is compared too.
        const uint32_t iPixel = uint32_t(vPixels[i]) | uint32_t(vPixels[i + 1]) << 8 |
                                uint32_t(vPixels[i + 2]) << 16 | uint32_t(vPixels[i + 3]) << 24;
        if (iPixel != Options.iColour)
            return false;
    }
    return true;
}

} // namespace

TLoginAttempt AttemptLogin(const TLoginServerOptions& Options, TLoginFunc Login, const QString& sUser,
                           const QString& sPassword) {
    TLoginAttempt Attempt;
    TLoginTestServer Server(Options);
    {
        // The client lives in this inner block so that its destructor runs before the wait for the
        // server's end.
        TTCPClient Client;
        Client.Host = "127.0.0.1";
        Client.Port = Server.Port();
        Client.Connect();
        // A server that falls silent makes a read fail after five seconds instead of hanging the
        // test.
        Client.SetReadTimeoutMS(5000);
        try {
            Client.ReadLn();
            const std::string sReply = "RFB 003.008\n";
            Client.Write(reinterpret_cast<const uint8_t*>(sReply.data()), sReply.size());
            std::vector<uint8_t> vTypes;
            // The count byte is read while the arguments are evaluated, so it is off the stream
            // before ReadBytes takes the list.
            Client.ReadBytes(vTypes, Client.ReadByte());
            const uint8_t iType = Options.Kind == TLoginKind::Ard ? 30 : 113;
            EXPECT_NE(std::find(vTypes.begin(), vTypes.end(), iType), vTypes.end());
            Client.Write(&iType, 1);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "before the login: " << e.what();
            return Attempt;
        }
        // Handlers are tried in order, so the general one stands last and gets what the two named
        // kinds leave.
        try {
            Login(Client, sUser, sPassword);
        } catch (const ETCPProtocolError& e) {
            Attempt.sErrorKind = "protocol";
            Attempt.sError = e.what();
        } catch (const ETCPConnClosed& e) {
            Attempt.sErrorKind = "closed";
            Attempt.sError = e.what();
        } catch (const std::exception& e) {
            Attempt.sErrorKind = "other";
            Attempt.sError = e.what();
        }
        // After an error it is unknown how far the stream was read, so the result is asked for
        // only when the login function returned normally.
        if (Attempt.sErrorKind.empty()) {
            try {
                Attempt.iResult = Client.ReadUInt32();
                if (*Attempt.iResult != 0) {
                    std::vector<uint8_t> vReason;
                    const uint32_t iLength = Client.ReadUInt32();
                    // A reason longer than 4096 bytes is not read, and sReason stays empty.
                    if (iLength <= 4096)
                        Client.ReadBytes(vReason, iLength);
                    Attempt.sReason.assign(vReason.begin(), vReason.end());
                } else {
                    Attempt.bFrameSeen = FrameAsConfigured(Client, Options);
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << "after the login: " << e.what();
            }
        }
    }
    // The client has closed: the server ends its story.
    EXPECT_TRUE(Server.WaitForEnd());
    Attempt.Server = Server.Record();
    return Attempt;
}

// Options is taken by value because the expected login is written into it. toStdString gives
// UTF-8, so names and passwords are compared as UTF-8 bytes.
void ExpectLoginArrives(TLoginServerOptions Options, TLoginFunc Login, const QString& sUser,
                        const QString& sPassword) {
    Options.sUser = sUser.toStdString();
    Options.sPassword = sPassword.toStdString();
    const TLoginAttempt Attempt = AttemptLogin(Options, Login, sUser, sPassword);
    EXPECT_EQ(Attempt.sError, "");
    EXPECT_EQ(Attempt.Server.sUser, Options.sUser);
    EXPECT_EQ(Attempt.Server.sPassword, Options.sPassword);
    // iResult is an optional: if no result was read it does not equal 0, and the check fails.
    EXPECT_EQ(Attempt.iResult, 0u);
    EXPECT_TRUE(Attempt.bFrameSeen);
    EXPECT_EQ(Attempt.Server.sError, "");
}

void ExpectRefusedBeforeWriting(const TRefusedLogin& Case, TLoginFunc Login) {
    SCOPED_TRACE(Case.sName);
    const TLoginAttempt Attempt = AttemptLogin(Case.Options, Login, Case.sUser, Case.sPassword);
    EXPECT_EQ(Attempt.sErrorKind, Case.sErrorKind) << Attempt.sError;
    EXPECT_NE(Attempt.sError.find(Case.sWords), std::string::npos) << Attempt.sError;
    // Shows that the server had got to its parameters, so the empty vLoginBytes below means a
    // refusal by the client and not a login that never began.
    EXPECT_TRUE(Attempt.Server.bParametersSent);
    EXPECT_EQ(Attempt.Server.vLoginBytes, TRfbBytes());
    EXPECT_TRUE(Attempt.Server.bClientClosed);
}
