// The Extended Clipboard against TigerVNC's Xvnc: text in Cyrillic, CJK and
// emoji goes from the viewer to the X clipboard of the server's display and
// back, read and set there with xclip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <QStandardPaths>

#include "protocol/VNCProto.h"
#include "support/RealVncServers.h"

namespace {

using namespace std::chrono_literals;

class TRecordingSink : public TClipboardSink {
  public:
    QString sLast;
    void SetClipboardText(const QString& sText) override { sLast = sText; }
};

// Runs a command and returns what it wrote to standard output.
std::string Output(const std::string& sCommand) {
    std::string sOut;
    if (FILE* p = popen(sCommand.c_str(), "r")) {
        char aBuf[4096];
        size_t n;
        while ((n = fread(aBuf, 1, sizeof aBuf, p)) > 0)
            sOut.append(aBuf, n);
        pclose(p);
    }
    return sOut;
}

const QString kTexts[] = {QStringLiteral(u"Съешь же ещё этих мягких французских булок"),
                          QStringLiteral(u"中文，日本語のテキスト、한국어"),
                          QStringLiteral(u"emoji \U0001F600\U0001F680 and \u00e9")};

TEST(ExtendedClipboardReal, UnicodeTextRoundTripsWithXvnc) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "not installed: xclip";
    TRealVncServer::TOptions Options;
    Options.Kind = TRealVncServer::TKind::Xvnc;
    TRealVncServer Srv(Options);
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    const std::string sDisplay = " -display :" + std::to_string(Srv.Display());

    TVNCProto Vnc;
    TRecordingSink Sink;
    Vnc.SetClipboardSink(&Sink);
    TProtocolExtensions Ext;
    Ext.bExtendedClipboard = true;
    Vnc.SetExtensions(Ext);
    ASSERT_TRUE(Vnc.Connect("127.0.0.1", Srv.Port())) << Srv.Log();
    ASSERT_TRUE(Vnc.SetEncodings());
    Vnc.SetTrueColor(true);
    ASSERT_TRUE(Vnc.SetPixelFormat());
    auto TurnUntil = [&](auto bDone) {
        const auto tEnd = std::chrono::steady_clock::now() + 20s;
        while (!bDone()) {
            if (!Vnc.UpdateFrameBuffer(0, 0, Vnc.Width(), Vnc.Height(), true) ||
                std::chrono::steady_clock::now() > tEnd)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    ASSERT_TRUE(TurnUntil([&] { return Vnc.ExtendedClipboard().Active(); })) << "Xvnc did not announce it";

    for (const QString& sText : kTexts) {
        SCOPED_TRACE(sText.toStdString());
        // Viewer to server: xclip asks the display's clipboard, Xvnc asks the
        // viewer, which answers on its next turn.
        Vnc.SetCopyBuffer(sText);
        std::future<std::string> Read = std::async(std::launch::async, [&] {
            return Output("timeout 15 xclip -o -selection clipboard -t UTF8_STRING" + sDisplay);
        });
        ASSERT_TRUE(TurnUntil([&] { return Read.wait_for(0s) == std::future_status::ready; }));
        EXPECT_EQ(QString::fromStdString(Read.get()), sText);

        // Server to viewer: a program on the display takes the clipboard.
        const QString sBack = sText + QStringLiteral(u" ← back");
        if (FILE* p = popen(("xclip -i -selection clipboard" + sDisplay).c_str(), "w")) {
            const QByteArray v = sBack.toUtf8();
            fwrite(v.constData(), 1, size_t(v.size()), p);
            pclose(p);
        }
        ASSERT_TRUE(TurnUntil([&] { return Sink.sLast == sBack; })) << Sink.sLast.toStdString();
    }
}

} // namespace
