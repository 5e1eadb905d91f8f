#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gnutls/gnutls.h>

#include "support/ScriptedRfbServer.h"

// A listening socket on 127.0.0.1 whose one accepted connection is handed to
// a function on a thread of its own.
class TLoopbackServer {
  public:
    explicit TLoopbackServer(std::function<void(int iSocket)> Serve);
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;
    uint16_t Port() const { return FPort; }

  private:
    int FListen = -1;
    uint16_t FPort = 0;
    std::thread FThread;
};

// The server side of a TLS session on a socket: anonymous Diffie-Hellman,
// or, with a certificate and key (PEM files), X.509.
class TTlsServerSession {
  public:
    explicit TTlsServerSession(int iSocket, const std::string& sCertFile = {},
                               const std::string& sKeyFile = {});
    ~TTlsServerSession();
    TTlsServerSession(const TTlsServerSession&) = delete;
    TTlsServerSession& operator=(const TTlsServerSession&) = delete;

    void Send(const std::vector<uint8_t>& v);
    // Reads exactly iCount bytes; fewer when the session ends.
    std::vector<uint8_t> Receive(size_t iCount);
    void Bye();
    bool bOk = false;

  private:
    gnutls_session_t FSession = nullptr;
    gnutls_anon_server_credentials_t FAnonymous = nullptr;
    gnutls_certificate_credentials_t FCertificate = nullptr;
};

// Plain reads and writes on a socket for the steps before TLS, each bounded
// by iTimeoutMS. ReadExactly returns fewer bytes when the peer closes or
// time runs out.
std::vector<uint8_t> ReadExactly(int iSocket, size_t iCount, int iTimeoutMS = 5000);
void WriteAll(int iSocket, const std::vector<uint8_t>& v);

// What ServeVeNCrypt received: in the clear after the client's version
// reply, and inside TLS.
struct TVeNCryptServerLog {
    std::mutex Lock;
    TRfbBytes vPlain;
    TRfbBytes vInsideTls;
    bool bTls = false;
};

// A VeNCrypt server for one connection (run it from TLoopbackServer): RFB
// 3.8 offering only VeNCrypt, the given subtypes, then TLS (X.509 when
// a certificate is given and an X.509 subtype was chosen), a Plain login
// when one was chosen, SecurityResult 0 and a small ServerInit.
void ServeVeNCrypt(int iSocket, const std::vector<uint32_t>& vSubtypes, const std::string& sCertFile,
                   const std::string& sKeyFile, TVeNCryptServerLog& Log);
