#include "session/VNCSession.h"

#include <algorithm>
#include <cstdint>

#include "pacing/FrameUpdateThrd.h"
#include "protocol/VNCProto.h"
#include "transport/TCPClient.h"

namespace {

// Keysyms of the modifiers released on the server, in the order they go out.
constexpr uint16_t kModifierKeysyms[] = {0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE9, 0xFFEA};

} // namespace

TVNCSession::TVNCSession(TVNCProto& Cli) : FCli(Cli) {}

TVNCSession::~TVNCSession() {
    EndFrameThreadsNow();
    EndTunnel();
}

void TVNCSession::EndTunnel() {
    if (!FTunnel)
        return;
    FTunnel.reset();
    FCli.Log(QStringLiteral("SSH tunnel closed"));
}

void TVNCSession::EndFrameThreadsNow() {
    while (!FLiveThreads.empty()) {
        TFrameUpdateThrd* Thrd = FLiveThreads.back();
        Thrd->TerminateAndWait(); // notifies (FrameThreadEnded drops it) and deletes it
        if (!FLiveThreads.empty() && FLiveThreads.back() == Thrd)
            FLiveThreads.pop_back();
    }
}

bool TVNCSession::Connect(const QString& sHost, int iPort, const TOptions& Options) {
    FOptions = Options;
    FTurns = TFrameTurns();
    FCli.SetEncodingCopyRect(Options.bCopyRect);
    FCli.SetEncodingRRE(Options.bRRE);
    FCli.SetEncodingHextile(Options.bHextile);
    FCli.SetExtensions(Options.Extensions);
    FTunnelError.clear();
    FTunnelCancelled = false;
    EndTunnel();
    if (Options.Via)
        return ConnectThroughTunnel(sHost, iPort);
    return FCli.Connect(sHost, iPort);
}

bool TVNCSession::ConnectThroughTunnel(const QString& sHost, int iPort) {
    if (!sHost.isEmpty())
        FCli.SetHost(sHost);
    if (iPort != -1)
        FCli.SetPort(iPort);
    const QString sTargetHost = FCli.Host();
    const int iTargetPort = FCli.Port();

    TSshTunnel::TOptions Tunnel;
    Tunnel.Gateway = *FOptions.Via;
    Tunnel.sTargetHost = sTargetHost.toStdString();
    Tunnel.iTargetPort = uint16_t(iTargetPort);
    Tunnel.bBatchMode = FOptions.bViaBatchMode;
    // Without questions to answer, the tunnel is bound like the handshake;
    // a user typing a password or checking a host key gets the longer
    // default (and the Cancel of the caller).
    if (FOptions.bViaBatchMode && FCli.HandshakeTimeoutMS() > 0)
        Tunnel.iStartTimeoutMS = FCli.HandshakeTimeoutMS();
    const QString sGateway = QString::fromStdString(Tunnel.Gateway.Describe());
    const QString sTarget = sTargetHost + u':' + QString::number(iTargetPort);
    FCli.Log(QStringLiteral("Opening an SSH tunnel to ") + sTarget + QStringLiteral(" through ") + sGateway);

    auto Opened = std::make_unique<TSshTunnel>(Tunnel);
    TTCPClient& Transport = FCli.TCPClient();
    if (!Opened->Start([&Transport] { return Transport.Cancelled(); })) {
        if (Opened->Cancelled()) {
            FTunnelCancelled = true;
            FCli.Log(QStringLiteral("SSH tunnel cancelled"));
        } else {
            FTunnelError = QString::fromStdString(Opened->Error());
            FCli.Log(QStringLiteral("SSH tunnel through ") + sGateway + QStringLiteral(" failed: ") +
                     FTunnelError);
        }
        return false;
    }
    FCli.Log(QStringLiteral("SSH tunnel open on 127.0.0.1:%1").arg(Opened->LocalPort()));
    // TLS checks the certificate, and known hosts remember it, for the
    // server as the gateway reaches it, not for the tunnel's local end.
    const TEncryption Encryption = FCli.Encryption();
    TEncryption ThroughTunnel = Encryption;
    ThroughTunnel.sServerHost = sTargetHost.toStdString();
    ThroughTunnel.iServerPort = uint16_t(iTargetPort);
    FCli.SetEncryption(ThroughTunnel);
    const bool bConnected = FCli.Connect(QStringLiteral("127.0.0.1"), Opened->LocalPort());
    FCli.SetEncryption(Encryption);
    // Everyone else (the recent hosts, captions, messages) names the server.
    FCli.SetHost(sTargetHost);
    FCli.SetPort(iTargetPort);
    FTunnel = std::move(Opened);
    if (!bConnected)
        EndTunnel();
    return bConnected;
}

bool TVNCSession::Negotiate() {
    // ServerInit has put the server's own colour mode there; SetPixelFormat
    // announces the one asked for.
    FCli.SetTrueColor(FOptions.bTrueColor);
    // SetEncodings first: only after it does the connection count as
    // connected, and SetPixelFormat and KeyEvent send nothing before.
    if (!FCli.SetEncodings() || !FCli.SetPixelFormat())
        return false;
    if (FOptions.bReleaseModifiers)
        ReleaseModifiers();
    return true;
}

void TVNCSession::ReleaseModifiers() {
    for (const uint16_t iKeysym : kModifierKeysyms)
        FCli.KeyEvent(iKeysym, 0, 0, false);
}

TFrameUpdateThrd* TVNCSession::StartFrameThread(TViewTarget* DrawPanel, int iTargetFPS) {
    // From here on nothing the frame thread hands over waits on the network.
    FCli.StartBackgroundIO();
    auto* Thrd = new TFrameUpdateThrd();
    Thrd->FreeOnTerminate = true;
    Thrd->OnTerminate = [this](TFrameUpdateThrd* Sender) { FrameThreadEnded(Sender); };
    Thrd->DrawPanel = DrawPanel;
    Thrd->vncCli = &FCli;
    Thrd->iTargetFrameIntervalMS = TFrameTurns::IntervalMS(iTargetFPS);
    FLiveThreads.push_back(Thrd);
    Thrd->Start();
    return Thrd;
}

void TVNCSession::FrameThreadEnded(TFrameUpdateThrd* Thrd) {
    FLiveThreads.erase(std::remove(FLiveThreads.begin(), FLiveThreads.end(), Thrd), FLiveThreads.end());
    if (OnFrameThreadEnded)
        OnFrameThreadEnded(Thrd);
}

TVNCSession::TTurn TVNCSession::Turn() {
    TTurn Result;
    Result.bIncremental = FTurns.NextIncremental(false);
    Result.bOk = FCli.UpdateFrameBuffer(0, 0, FCli.Width(), FCli.Height(), Result.bIncremental);
    return Result;
}
