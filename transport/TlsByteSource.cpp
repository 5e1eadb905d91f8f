// TLS over an open connection with GnuTLS. GnuTLS reads and writes through
// the connection's own TByteSource (custom pull and push functions), so the
// waits, bounds and cancellation of the plain connection carry over.
#include "transport/TlsByteSource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

namespace {

using TClock = std::chrono::steady_clock;

// With a cancel flag set, Pull cuts its waits into pieces of this length and looks at the flag
// between them, so setting the flag is noticed within about 20 ms even during a wait without
// limit.
constexpr int kCancelSliceMS = 20;
// Bytes read from the connection at once. GnuTLS asks for a record's 5-byte
// header and then for its body: two reads a record (of at most 16 KiB)
// without this, where one read can serve many.
constexpr size_t kPullAhead = size_t(256) << 10;
// How long Close lets the closing alert go out.
constexpr int kByeTimeoutMS = 500;

// Removing all versions first and then adding two means nothing older than TLS 1.2 is negotiated,
// whatever NORMAL includes in the installed library.
const char* const kPriorityX509 = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";
// Anonymous key exchange exists only up to TLS 1.2. Anonymous DH first: its
// suites include AES-GCM, while anonymous ECDH has only CBC with HMAC-SHA1,
// which costs several times the CPU per byte on a busy screen.
const char* const kPriorityAnon = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:+ANON-DH:+ANON-ECDH";

// Several connections may be set up on different threads at once; call_once lets one of them
// initialise the library while the others wait for it.
std::once_flag GlobalInit;

void InitGnuTLS() {
    std::call_once(GlobalInit, [] { (void)gnutls_global_init(); });
}

std::string TlsErrorText(int iCode) {
    return gnutls_strerror(iCode);
}

// Buf takes the larger of the two binary forms, 16 bytes for IPv6. The constructor asks this
// because the server name extension of TLS carries DNS names, not address literals.
bool IsIPAddress(const std::string& sHost) {
    unsigned char Buf[16];
    return inet_pton(AF_INET, sHost.c_str(), Buf) == 1 || inet_pton(AF_INET6, sHost.c_str(), Buf) == 1;
}

std::string UtcText(time_t t) {
    // GnuTLS returns -1 as the time when it cannot read the field from the certificate.
    if (t == time_t(-1))
        return "unknown";
    std::tm Parts{};
    gmtime_r(&t, &Parts);
    char sBuf[32];
    std::strftime(sBuf, sizeof sBuf, "%Y-%m-%d %H:%M:%S", &Parts);
    return sBuf;
}

// Copies by the datum's size and frees the buffer GnuTLS allocated for it. Clearing the pointer
// lets VerifyPeer use the same variable for the subject and then the issuer.
std::string TakeDatum(gnutls_datum_t& Datum) {
    std::string s(reinterpret_cast<const char*>(Datum.data), Datum.size);
    gnutls_free(Datum.data);
    Datum.data = nullptr;
    return s;
}

} // namespace

// GnuTLS keeps this object's address as its transport pointer, so it must stay in place for as
// long as the session lives; the source holds it on the heap for that. Exceptions must not pass
// through the C frames of GnuTLS, so Pull and Push park them here and return an errno; Handshake,
// Receive and Send throw them once the library call has returned.
struct TTlsByteSource::TState {
    std::unique_ptr<TByteSource> Inner;
    TTlsOptions Options;
    gnutls_session_t Session = nullptr;
    gnutls_certificate_credentials_t CertCredentials = nullptr;
    gnutls_anon_client_credentials_t AnonCredentials = nullptr;
    bool bHandshakeDone = false;
    // Once set this stays set: the end of the stream is final, and Close then sends no closing
    // alert. It is also set when the handshake or the stream breaks, not only on an orderly close.
    std::atomic<bool> bPeerClosed{false};
    std::atomic<bool> bShutDown{false};

    // The receiving side (pull), used by one thread at a time.
    bool bPullWaits = false;
    // The bound of the current wait: iPullTimeoutMS (0: none) from
    // tPullStart, over all the reads of one record or handshake.
    int iPullTimeoutMS = 0;
    // Set once per Receive or Handshake, not per read, so the reads share one limit: with 5000 ms
    // allowed and 3000 ms gone, the next read may wait 2000 ms.
    TClock::time_point tPullStart;
    std::shared_ptr<const std::atomic<bool>> PullCancel;
    // A failure caught in Pull, waiting to be thrown outside GnuTLS. It has to be taken or cleared
    // before the next receive, which would otherwise report an old failure as its own.
    std::exception_ptr PullError;
    // Bytes of the connection read ahead and not yet handed to GnuTLS.
    std::vector<uint8_t> vAhead;
    // The unread part of vAhead runs from iAheadPos up to, not including, iAheadEnd; equal values
    // mean it is empty.
    size_t iAheadPos = 0;
    size_t iAheadEnd = 0;
    // The pull hands out only what was read ahead, never reading the
    // connection: for the records that follow one already received.
    bool bPullAheadOnly = false;
    // Why the stream ended, when a record after the ones handed out found
    // it broken: the next receive reports it.
    std::string sDeferredEnd;

    size_t AheadLeft() const { return iAheadEnd - iAheadPos; }
    // May hand out fewer bytes than asked: with 3 left and 5 wanted it returns 3, and GnuTLS pulls
    // again for the other 2. A result of 0 would mean end of stream to GnuTLS, so Pull comes here
    // directly only when bytes are left.
    ssize_t TakeAhead(uint8_t* pDest, size_t iSize) {
        const size_t iCount = std::min(iSize, AheadLeft());
        std::memcpy(pDest, vAhead.data() + iAheadPos, iCount);
        iAheadPos += iCount;
        return ssize_t(iCount);
    }
    // Keeps iCount bytes just read into vAhead and hands out the first.
    ssize_t Ahead(uint8_t* pDest, size_t iSize, size_t iCount) {
        // Starts the window again from the front, overwriting its bounds. That loses nothing
        // because Pull reads the connection only after the previous window has been used up.
        iAheadPos = 0;
        iAheadEnd = iCount;
        return TakeAhead(pDest, iSize);
    }
    // The sending side (push).
    int iPushTimeoutMS = 0;
    std::exception_ptr PushError;

    // Frees the session before the credentials it refers to. The body runs before the members are
    // destroyed, so Inner still exists at this point. The null checks matter when the constructor
    // throws half way: this destructor still runs then, with some of the handles never allocated.
    ~TState() {
        if (Session)
            gnutls_deinit(Session);
        if (CertCredentials)
            gnutls_certificate_free_credentials(CertCredentials);
        if (AnonCredentials)
            gnutls_anon_free_client_credentials(AnonCredentials);
    }

    // Serves GnuTLS from the read-ahead buffer first and reads the connection only when that is
    // empty. The result follows the convention of recv: a positive count, 0 for the end of the
    // stream, or -1 with errno, where EAGAIN leaves the session usable and other values end it.
    ssize_t Pull(void* pData, size_t iSize) {
        uint8_t* pDest = static_cast<uint8_t*>(pData);
        if (AheadLeft() > 0)
            return TakeAhead(pDest, iSize);
        // Looks like "nothing has arrived yet" to GnuTLS, so ReceiveFollowing stops at the last
        // complete record instead of touching the connection.
        if (bPullAheadOnly) {
            errno = EAGAIN;
            return -1;
        }
        if (vAhead.empty())
            vAhead.resize(kPullAhead);
        try {
            if (!bPullWaits) {
                const size_t iCount = Inner->ReceiveNow(vAhead.data(), vAhead.size());
                if (iCount > 0)
                    return Ahead(pDest, iSize, iCount);
                // Without bytes, the end of the connection has to be told apart from a mere pause:
                // 0 would make GnuTLS treat the stream as finished, while EAGAIN lets a later call
                // carry on.
                if (Inner->PeerClosed() || !Inner->IsOpen())
                    return 0;
                errno = EAGAIN;
                return -1;
            }
            for (;;) {
                if (PullCancel && PullCancel->load())
                    throw ETCPCancelled("Cancelled");
                int iWait = iPullTimeoutMS;
                if (iPullTimeoutMS > 0) {
                    // Works out what is left of the shared limit on every pass, so neither slices
                    // nor earlier reads of the same record extend it.
                    const auto iLeft = iPullTimeoutMS - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            TClock::now() - tPullStart)
                                                            .count();
                    if (iLeft <= 0)
                        throw ETCPReadTimeout("Read timed out after " + std::to_string(iPullTimeoutMS) +
                                              " ms");
                    iWait = int(iLeft);
                }
                // Slicing is needed only with a cancel flag, and then also for a wait without
                // limit (iWait of 0 or below). With a flag and 50 ms left, the waits are about 20,
                // 20 and 10 ms; the last is not sliced, so its timeout is the real one.
                const bool bSliced = PullCancel && (iWait <= 0 || iWait > kCancelSliceMS);
                if (bSliced)
                    iWait = kCancelSliceMS;
                try {
                    return Ahead(pDest, iSize, Inner->ReceiveWaiting(vAhead.data(), vAhead.size(), iWait));
                } catch (const ETCPReadTimeout&) {
                    // The timeout of a slice only leads to another pass, which checks the flag and
                    // the remaining time. The timeout of an unsliced wait goes on to the outer
                    // handler, which parks it.
                    if (!bSliced)
                        throw;
                }
            }
        } catch (const ETCPReadTimeout&) {
            // The session stays usable: GnuTLS keeps a partial record.
            PullError = std::current_exception();
            errno = EAGAIN;
            return -1;
        } catch (const ETCPCancelled&) {
            PullError = std::current_exception();
            // A cancelled wait is not a broken connection either, so GnuTLS gets the code that is
            // not fatal and the caller finds the reason in PullError.
            errno = EAGAIN;
            return -1;
        } catch (...) {
            PullError = std::current_exception();
            // Any other failure means no more bytes can be had, so GnuTLS must see a fatal error
            // and not try again.
            errno = ECONNRESET;
            return -1;
        }
    }

    // Reports the full size whenever Inner's Send returns, as that call has no partial result: it
    // either returns or throws.
    ssize_t Push(const void* pData, size_t iSize) {
        try {
            Inner->Send(static_cast<const uint8_t*>(pData), iSize, iPushTimeoutMS);
            return ssize_t(iSize);
        } catch (...) {
            PushError = std::current_exception();
            errno = EPIPE;
            return -1;
        }
    }

    // Clears the member before throwing, so the same failure is not reported a second time by a
    // later call.
    void RethrowPullError() {
        if (PullError) {
            std::exception_ptr Error = PullError;
            PullError = nullptr;
            std::rethrow_exception(Error);
        }
    }
};

namespace {

// The pointer is the TState registered with gnutls_transport_set_ptr; this and PushFunc only lead
// from the C callback back to the object.
ssize_t PullFunc(gnutls_transport_ptr_t p, void* pData, size_t iSize) {
    return static_cast<TTlsByteSource::TState*>(p)->Pull(pData, iSize);
}

ssize_t PushFunc(gnutls_transport_ptr_t p, const void* pData, size_t iSize) {
    return static_cast<TTlsByteSource::TState*>(p)->Push(pData, iSize);
}

// GnuTLS asks this before some reads; the pull itself does the waiting, so
// there is always "something" to read.
int PullTimeoutFunc(gnutls_transport_ptr_t, unsigned int) {
    return 1;
}

} // namespace

// Prepares the session but exchanges no byte; Handshake has to follow before anything can be sent
// or received. Takes ownership of Inner at once, so when a step throws, the connection is
// destroyed along with the state.
TTlsByteSource::TTlsByteSource(std::unique_ptr<TByteSource> Inner, TTlsOptions Options)
    : FState(std::make_unique<TState>()) {
    InitGnuTLS();
    TState& S = *FState;
    S.Inner = std::move(Inner);
    S.Options = std::move(Options);
    if (!S.Inner || !S.Inner->IsOpen())
        throw ETCPConnClosed("Not connected");

    int r = gnutls_init(&S.Session, GNUTLS_CLIENT);
    if (r < 0)
        throw ETLSError("TLS setup failed: " + TlsErrorText(r));
    const char* sError = nullptr;
    r = gnutls_priority_set_direct(S.Session, S.Options.bAnonymous ? kPriorityAnon : kPriorityX509, &sError);
    if (r < 0)
        throw ETLSError("TLS setup failed: " + TlsErrorText(r));
    // In both branches a step runs only when r shows that the one before succeeded, so the single
    // check after them covers the whole chain.
    if (S.Options.bAnonymous) {
        r = gnutls_anon_allocate_client_credentials(&S.AnonCredentials);
        if (r >= 0)
            r = gnutls_credentials_set(S.Session, GNUTLS_CRD_ANON, S.AnonCredentials);
    } else {
        r = gnutls_certificate_allocate_credentials(&S.CertCredentials);
        if (r >= 0) {
            // A system without a trust store still verifies against --ca
            // files and asks about everything else.
            (void)gnutls_certificate_set_x509_system_trust(S.CertCredentials);
            if (!S.Options.sCAFile.empty()) {
                const int iLoaded = gnutls_certificate_set_x509_trust_file(
                    S.CertCredentials, S.Options.sCAFile.c_str(), GNUTLS_X509_FMT_PEM);
                // The call returns the number of certificates loaded. Zero is refused like an
                // error: a file named by the user that yields none would otherwise only show up
                // later as an unknown authority.
                if (iLoaded <= 0)
                    throw ETLSError("Cannot read trusted certificates from \"" + S.Options.sCAFile + "\"" +
                                    (iLoaded < 0 ? ": " + TlsErrorText(iLoaded) : std::string()));
            }
            r = gnutls_credentials_set(S.Session, GNUTLS_CRD_CERTIFICATE, S.CertCredentials);
        }
        // Tells the server which host is wanted, so that one serving several names can pick the
        // matching certificate.
        if (r >= 0 && !S.Options.sHost.empty() && !IsIPAddress(S.Options.sHost))
            r = gnutls_server_name_set(S.Session, GNUTLS_NAME_DNS, S.Options.sHost.data(),
                                       S.Options.sHost.size());
    }
    if (r < 0)
        throw ETLSError("TLS setup failed: " + TlsErrorText(r));
    gnutls_transport_set_ptr(S.Session, &S);
    gnutls_transport_set_pull_function(S.Session, PullFunc);
    gnutls_transport_set_push_function(S.Session, PushFunc);
    gnutls_transport_set_pull_timeout_function(S.Session, PullTimeoutFunc);
}

// Closes while the session still exists, since Close may need it for the closing alert; the state
// is destroyed afterwards.
TTlsByteSource::~TTlsByteSource() {
    Close();
}

// iTimeoutMS covers all reads of the handshake together, counted from here, but applies to each
// send separately. The cancel flag is used for the handshake only and dropped afterwards, as
// Receive takes none.
void TTlsByteSource::Handshake(int iTimeoutMS, std::shared_ptr<const std::atomic<bool>> Cancel) {
    TState& S = *FState;
    S.bPullWaits = true;
    S.iPullTimeoutMS = iTimeoutMS;
    S.tPullStart = TClock::now();
    S.PullCancel = std::move(Cancel);
    S.iPushTimeoutMS = iTimeoutMS;
    int r;
    // Codes that are not fatal, such as a warning alert, just lead to another round.
    // GNUTLS_E_AGAIN with a parked error is a timeout or a cancelled wait and leaves the loop by
    // throwing it.
    do {
        r = gnutls_handshake(S.Session);
        if (r == GNUTLS_E_AGAIN)
            S.RethrowPullError();
    } while (r < 0 && gnutls_error_is_fatal(r) == 0);
    S.PullCancel.reset();
    if (r < 0) {
        // Keeps Close from sending an alert through a session that was never established, and
        // makes later receives report the end.
        S.bPeerClosed = true;
        if (S.PushError)
            std::rethrow_exception(S.PushError);
        // Only a closed connection is reworded as a TLS error; other parked errors leave here with
        // their own type.
        if (S.PullError) {
            try {
                S.RethrowPullError();
            } catch (const ETCPConnClosed&) {
                throw ETLSError("The server closed the connection during the TLS handshake");
            }
        }
        throw ETLSError("The TLS handshake failed: " + TlsErrorText(r));
    }
    // Set before the certificate is checked: if VerifyPeer refuses it, Close still ends the
    // session with an alert.
    S.bHandshakeDone = true;
    if (!S.Options.bAnonymous)
        VerifyPeer();
}

// Reads the details of the server's own certificate for display, then has GnuTLS verify the whole
// chain. When that finds a problem, the decision goes to the CheckCertificate callback; returning
// normally means verified or accepted, and a refusal throws.
void TTlsByteSource::VerifyPeer() {
    TState& S = *FState;
    unsigned int iListSize = 0;
    const gnutls_datum_t* pList = gnutls_certificate_get_peers(S.Session, &iListSize);
    if (!pList || iListSize == 0)
        throw ETLSError("The server sent no certificate");

    TCertificateInfo Info;
    Info.sHost = S.Options.sHost;
    Info.iPort = S.Options.iPort;
    gnutls_x509_crt_t Cert = nullptr;
    if (gnutls_x509_crt_init(&Cert) < 0)
        throw ETLSError("Out of memory reading the server's certificate");
    // The first entry of the list is the server's own certificate; those after it are the issuers
    // it sent along.
    const int iImport = gnutls_x509_crt_import(Cert, &pList[0], GNUTLS_X509_FMT_DER);
    if (iImport < 0) {
        gnutls_x509_crt_deinit(Cert);
        throw ETLSError("The server's certificate cannot be read: " + TlsErrorText(iImport));
    }
    gnutls_datum_t Datum{};
    // A name that cannot be read leaves its text empty and does not fail the connection, as these
    // fields only describe the certificate.
    if (gnutls_x509_crt_get_dn3(Cert, &Datum, 0) >= 0)
        Info.sSubject = TakeDatum(Datum);
    if (gnutls_x509_crt_get_issuer_dn3(Cert, &Datum, 0) >= 0)
        Info.sIssuer = TakeDatum(Datum);
    Info.sValidFrom = UtcText(gnutls_x509_crt_get_activation_time(Cert));
    Info.sValidUntil = UtcText(gnutls_x509_crt_get_expiration_time(Cert));
    uint8_t Digest[32];
    // Goes in as the room in Digest and comes back as the length written, 32 bytes for SHA-256.
    size_t iDigestSize = sizeof Digest;
    if (gnutls_x509_crt_get_fingerprint(Cert, GNUTLS_DIG_SHA256, Digest, &iDigestSize) >= 0)
        Info.sFingerprint = FingerprintText(Digest, iDigestSize);
    gnutls_x509_crt_deinit(Cert);

    unsigned int iStatus = 0;
    // Passing the host makes GnuTLS compare it with the names in the certificate as well; with an
    // empty host only the chain and the dates are checked.
    const int r = gnutls_certificate_verify_peers3(
        S.Session, S.Options.sHost.empty() ? nullptr : S.Options.sHost.c_str(), &iStatus);
    // A verification that could not be carried out counts as a failed one, so iStatus must not
    // stay 0 here.
    if (r < 0)
        iStatus = GNUTLS_CERT_INVALID;
    Info.bVerified = iStatus == 0;
    if (!Info.bVerified) {
        std::string sProblems;
        // Joins several findings into one text, for example "signed by an unknown authority;
        // expired".
        const auto Add = [&sProblems](const char* s) {
            if (!sProblems.empty())
                sProblems += "; ";
            sProblems += s;
        };
        if (iStatus & GNUTLS_CERT_SIGNER_NOT_FOUND)
            Add("signed by an unknown authority");
        if (iStatus & GNUTLS_CERT_EXPIRED)
            Add("expired");
        if (iStatus & GNUTLS_CERT_NOT_ACTIVATED)
            Add("not yet valid");
        if (iStatus & GNUTLS_CERT_UNEXPECTED_OWNER)
            Add("issued for another host name");
        if (iStatus & GNUTLS_CERT_REVOKED)
            Add("revoked");
        if (iStatus & GNUTLS_CERT_INSECURE_ALGORITHM)
            Add("signed with an insecure algorithm");
        if (iStatus & GNUTLS_CERT_SIGNATURE_FAILURE)
            Add("its signature is wrong");
        // GnuTLS can set the general invalid bit without any of the reasons tested above, as the
        // failed call does too; the text must still say something.
        if (sProblems.empty())
            Add("not valid");
        Info.sProblems = sProblems;
    }
    // Stored before the decision, so the details remain in the object even when the certificate is
    // refused.
    FCertificate = Info;
    if (Info.bVerified)
        return;
    // Without a callback nobody can accept the certificate, so a problem ends in the error below.
    if (S.Options.CheckCertificate && S.Options.CheckCertificate(Info))
        return;
    throw ETLSError("The server's certificate is not trusted (" + Info.sProblems + ")");
}

// Gives text such as "TLS1.3 AES-256-GCM"; empty until the handshake is done.
std::string TTlsByteSource::Description() const {
    if (!FState->bHandshakeDone)
        return {};
    const char* sVersion = gnutls_protocol_get_name(gnutls_protocol_get_version(FState->Session));
    const char* sCipher = gnutls_cipher_get_name(gnutls_cipher_get(FState->Session));
    return std::string(sVersion ? sVersion : "TLS") + " " + (sCipher ? sCipher : "");
}

size_t TTlsByteSource::ReceiveNow(uint8_t* pDest, size_t iMax) {
    return Receive(pDest, iMax, false, 0);
}

size_t TTlsByteSource::ReceiveWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) {
    return Receive(pDest, iMax, true, iTimeoutMS);
}

// Both receive calls end up here. With bWait the result is at least one byte or an exception.
// Without it, 0 stands for "nothing yet" as well as for the end, and the caller tells them apart
// with PeerClosed.
size_t TTlsByteSource::Receive(uint8_t* pDest, size_t iMax, bool bWait, int iTimeoutMS) {
    TState& S = *FState;
    if (!S.bHandshakeDone || !S.Inner->IsOpen()) {
        if (bWait)
            throw ETCPConnClosed("Not connected");
        return 0;
    }
    if (S.bPeerClosed) {
        if (bWait)
            throw ETCPConnClosed(S.sDeferredEnd.empty() ? std::string("Connection closed by the peer")
                                                        : S.sDeferredEnd);
        return 0;
    }
    // Decrypted bytes GnuTLS holds already are handed out without a read.
    S.bPullWaits = bWait && gnutls_record_check_pending(S.Session) == 0;
    S.iPullTimeoutMS = iTimeoutMS;
    // Taken before the loop, so records that carry no application data use up the same limit
    // instead of starting it again.
    S.tPullStart = TClock::now();
    for (;;) {
        const ssize_t r = gnutls_record_recv(S.Session, pDest, iMax);
        if (r > 0)
            return size_t(r) + ReceiveFollowing(pDest + r, iMax - size_t(r));
        if (r == 0) {
            S.bPeerClosed = true;
            if (bWait)
                throw ETCPConnClosed("Connection closed by the peer");
            return 0;
        }
        if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED || r == GNUTLS_E_REHANDSHAKE ||
            gnutls_error_is_fatal(int(r)) == 0) {
            // A parked error beside a code that is not fatal is a timeout or a cancelled wait: the
            // waiting caller gets it, and the session can be used again afterwards.
            if (S.PullError) {
                if (bWait)
                    S.RethrowPullError();
                S.PullError = nullptr;
                return 0;
            }
            if (!bWait && r == GNUTLS_E_AGAIN)
                return 0;
            // A record without application data (a ticket, a refused
            // renegotiation): read on.
            continue;
        }
        // From here on the error is fatal. Marking the end first makes every later receive stop at
        // the check above instead of using the broken session.
        S.bPeerClosed = true;
        std::exception_ptr Error = S.PullError;
        S.PullError = nullptr;
        if (!bWait)
            return 0;
        if (Error) {
            // Whatever broke the connection below reaches a waiting caller as ETCPConnClosed: one
            // that has this type already passes unchanged, another is wrapped with its text.
            try {
                std::rethrow_exception(Error);
            } catch (const ETCPConnClosed&) {
                throw;
            } catch (const std::exception& e) {
                throw ETCPConnClosed(std::string("Connection broken: ") + e.what());
            }
        }
        if (r == GNUTLS_E_PREMATURE_TERMINATION)
            throw ETCPConnClosed("Connection closed by the peer");
        throw ETCPConnClosed("Connection broken: " + TlsErrorText(int(r)));
    }
}

// One gnutls_record_recv returns data of at most one record, so this fills the rest of the
// caller's buffer from what is already in memory. It must not throw for a broken record, because
// the bytes in front of it are already in pDest and have to be returned; the end is noted for the
// next receive.
size_t TTlsByteSource::ReceiveFollowing(uint8_t* pDest, size_t iMax) {
    TState& S = *FState;
    // Records already read ahead (or decrypted and held by the session) come
    // along with the first, without another read of the connection; a
    // record read only in part stays with the session for the next call.
    size_t iDone = 0;
    S.bPullWaits = false;
    S.bPullAheadOnly = true;
    while (iDone < iMax && (S.AheadLeft() > 0 || gnutls_record_check_pending(S.Session) > 0)) {
        const ssize_t r = gnutls_record_recv(S.Session, pDest + iDone, iMax - iDone);
        if (r > 0) {
            iDone += size_t(r);
            continue;
        }
        if (r == 0) {
            S.bPeerClosed = true; // the next receive reports the end
        } else if (gnutls_error_is_fatal(int(r)) != 0) {
            S.bPeerClosed = true;
            S.sDeferredEnd = r == GNUTLS_E_PREMATURE_TERMINATION
                                 ? "Connection closed by the peer"
                                 : "Connection broken: " + TlsErrorText(int(r));
        }
        // A code that is not fatal also stops here: usually the next record is incomplete, and the
        // next Receive continues it.
        break;
    }
    // Left on, this would keep every later Pull from reading the connection.
    S.bPullAheadOnly = false;
    return iDone;
}

// A call of gnutls_record_send takes at most one record, so larger data goes out in turns: with
// records of 16384 bytes, 40000 bytes become 16384, 16384 and 7232. The time limit applies to each
// write on the connection below, not to the whole of iCount.
void TTlsByteSource::Send(const uint8_t* pData, size_t iCount, int iTimeoutMS) {
    TState& S = *FState;
    if (!S.bHandshakeDone || !S.Inner->IsOpen())
        throw ETCPConnClosed("Not connected");
    S.iPushTimeoutMS = iTimeoutMS;
    while (iCount > 0) {
        const ssize_t r = gnutls_record_send(S.Session, pData, iCount);
        if (r > 0) {
            pData += r;
            iCount -= size_t(r);
            continue;
        }
        // Repeats with the same pointer and count, as GnuTLS requires for a send that was
        // interrupted.
        if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED)
            continue;
        std::exception_ptr Error = S.PushError;
        S.PushError = nullptr;
        // Throws what the connection below raised with its type intact, so a write timeout stays
        // distinguishable from a closed connection.
        if (Error)
            std::rethrow_exception(Error);
        throw ETCPConnClosed("Connection broken: " + TlsErrorText(int(r)));
    }
}

void TTlsByteSource::Shutdown() {
    // Set before the connection is shut down, so a Close that follows does not try to send an
    // alert through it.
    FState->bShutDown = true;
    FState->Inner->Shutdown();
}

void TTlsByteSource::Close() {
    TState& S = *FState;
    if (!S.Inner->IsOpen())
        return;
    // The alert makes sense only on an established session whose two ends are both still there; in
    // the other cases the connection is closed without it.
    if (S.bHandshakeDone && !S.bShutDown && !S.bPeerClosed) {
        // The closing alert tells the server the end was meant; a server
        // that does not take it within the bound is not waited for.
        S.iPushTimeoutMS = kByeTimeoutMS;
        (void)gnutls_bye(S.Session, GNUTLS_SHUT_WR);
        S.PushError = nullptr;
    }
    S.Inner->Close();
}

// Speaks of the connection below only: after the peer ended the TLS stream this can still be true
// until Close, and PeerClosed tells the difference.
bool TTlsByteSource::IsOpen() const {
    return FState->Inner->IsOpen();
}

bool TTlsByteSource::PeerClosed() const {
    return FState->bPeerClosed.load();
}

// Writes two lower-case digits per byte with colons between them: the bytes 0x0a 0xff give
// "0a:ff", and the 32 bytes of a SHA-256 digest give 95 characters.
std::string FingerprintText(const uint8_t* pDigest, size_t iCount) {
    static const char* const kHex = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < iCount; ++i) {
        if (i > 0)
            s += ':';
        s += kHex[pDigest[i] >> 4];
        s += kHex[pDigest[i] & 15];
    }
    return s;
}

// Brings a typed or stored fingerprint into the form FingerprintText produces, so the two can be
// compared as strings. Case and the separators colon, space and hyphen do not matter; any other
// character makes the result empty.
std::string NormaliseFingerprint(const std::string& sText) {
    std::string sHex;
    for (char c : sText) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            sHex += char(std::tolower(static_cast<unsigned char>(c)));
        else if (c != ':' && c != ' ' && c != '-')
            return {};
    }
    // A SHA-256 digest has 32 bytes, so exactly 64 digits are needed; a shortened or longer text
    // gives an empty result, which callers must treat as invalid.
    if (sHex.size() != 64)
        return {};
    std::string sOut;
    for (size_t i = 0; i < sHex.size(); i += 2) {
        if (i > 0)
            sOut += ':';
        sOut += sHex.substr(i, 2);
    }
    return sOut;
}
