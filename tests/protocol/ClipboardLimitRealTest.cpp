// Clipboard sizes against x11vnc, which drops a client whose cut text is
// longer than 1 MiB: a 16 MiB local clipboard must leave the session up, and
// a text of 100 KB must still arrive whole on the server's display.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <QStandardPaths>

#include "protocol/VNCProto.h"
#include "support/ProgramRun.h"
#include "support/RealVncServers.h"

namespace {

using namespace std::chrono_literals;

TEST(ClipboardLimitReal, HugeClipboardKeepsX11vncSessionAndLargeTextArrivesWhole) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::X11vnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "not installed: xclip";
    TRealVncServer::TOptions Options;
    Options.Kind = TRealVncServer::TKind::X11vnc;
    TRealVncServer Srv(Options);
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    const std::string sDisplay = ":" + std::to_string(Srv.Display());

    struct TNoticeSink : TClipboardSink {
        std::vector<QString> vNotices;
        void SetClipboardText(const QString&) override {}
        void ClipboardNotice(const QString& s) override { vNotices.push_back(s); }
    } Sink;
    TVNCProto Vnc;
    Vnc.SetClipboardSink(&Sink);
    ASSERT_TRUE(Vnc.Connect("127.0.0.1", Srv.Port())) << Srv.Log();
    ASSERT_TRUE(Vnc.SetEncodings());
    Vnc.SetTrueColor(true);
    ASSERT_TRUE(Vnc.SetPixelFormat());
    const auto Turn = [&] { return Vnc.UpdateFrameBuffer(0, 0, Vnc.Width(), Vnc.Height(), true); };

    // 16 MiB of text on the local clipboard: withheld, the session goes on.
    Vnc.SetCopyBuffer(QString(16 << 20, u'x'));
    EXPECT_EQ(Sink.vNotices.size(), 1u);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(Turn()) << "the session ended after the huge clipboard\n" << Srv.Log();
        std::this_thread::sleep_for(20ms);
    }

    // 100 KB: sent, and the server's display holds all of it.
    std::string sText;
    for (int i = 0; sText.size() < 100 * 1000; ++i)
        sText += "line " + std::to_string(i) + " of the clipboard\n";
    Vnc.SetCopyBuffer(QString::fromLatin1(sText));
    std::string sOnServer;
    const auto tEnd = std::chrono::steady_clock::now() + 20s;
    while (sOnServer != sText && std::chrono::steady_clock::now() < tEnd) {
        ASSERT_TRUE(Turn()) << Srv.Log();
        // x11vnc keeps received cut text in the display's cut buffer 0.
        std::future<std::string> Read = std::async(std::launch::async, [&] {
            TProgramRun Xclip;
            Xclip.vArgs = {"xclip", "-o", "-selection", "buffer-cut", "-display", sDisplay};
            Xclip.iTimeoutMS = 5000;
            Xclip.Run();
            return Xclip.sOutput;
        });
        while (Read.wait_for(20ms) != std::future_status::ready)
            ASSERT_TRUE(Turn()) << Srv.Log();
        sOnServer = Read.get();
    }
    EXPECT_EQ(sOnServer.size(), sText.size()) << Srv.Log();
    EXPECT_TRUE(sOnServer == sText);
    EXPECT_TRUE(Vnc.Connected());
    EXPECT_EQ(Sink.vNotices.size(), 1u);
    Vnc.SetClipboardSink(nullptr);
}

} // namespace
