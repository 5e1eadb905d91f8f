#pragma once

// What the tests of velkvnc-snapshot against real VNC servers share: a
// server started for one test with a temporary directory for its files, the
// tool run against it, the picture it saved, the X server's own screenshot
// (xwd) to compare that picture with, and deterministic pictures to show on
// the screen.
//
// Typical use in a fixture:
//
//     TSnapshotCapture FCapture;
//     void SetUp() override {
//         FCapture.StartOrSkip(TSnapshotCapture::ScreenOptions(Kind, 400, 300), {"xwd", "display"});
//     }
//     ...
//     ASSERT_TRUE(FCapture.ShowOnRoot(Pattern()));
//     const QImage Screen = FCapture.Screenshot();
//     const QImage Picture = FCapture.Take({"--encodings", "zrle"}, "zrle.png");
//     EXPECT_EQ(Difference(Picture, Screen).iMax, 0);

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include "support/ProgramRun.h"
#include "support/RealVncServers.h"

// "X11vnc" or "Xvnc", for test names and messages.
const char* ServerKindName(TRealVncServer::TKind Kind);
// The snapshot tool of this build.
std::string SnapshotToolPath();
// Whether an executable of this name lies in a directory of PATH.
bool InPath(const std::string& sProgram);
// Runs a program to its end (see TProgramRun), standard input from sInput.
TProgramRun RunProgram(std::vector<std::string> vArgs, int iTimeoutMS = 60000, std::string sInput = {});

class TSnapshotCapture {
  public:
    // The names of what is not installed of the server kind's programs and
    // of vPrograms, comma-separated; empty when all are there.
    static std::string Missing(TRealVncServer::TKind Kind, std::initializer_list<const char*> vPrograms);
    // A server of this size whose frames can equal the X server's own
    // screenshot, which has no pointer: x11vnc is told not to draw the
    // pointer into the frame of a viewer that takes no cursor updates (Xvnc
    // has no such switch). Switching it off later through x11vnc's remote
    // control is not reliable on a busy machine: the request can arrive too
    // early and be lost.
    static TRealVncServer::TOptions ScreenOptions(TRealVncServer::TKind Kind, int iWidth, int iHeight);

    // For a fixture's SetUp or a test body: skips the test when a program is
    // missing (see Missing), else starts the server and fails fatally when
    // it does not start. The caller checks IsSkipped() or HasFatalFailure()
    // where more follows.
    void StartOrSkip(const TRealVncServer::TOptions& Options, std::initializer_list<const char*> vPrograms);

    TRealVncServer& Server() { return *FServer; }
    // The server's X display, as ":N".
    std::string Display() const { return ":" + std::to_string(FServer->Display()); }
    // A file in the temporary directory.
    std::string Path(const std::string& sName) const;

    // Saves the picture and paints it on the root window with ImageMagick's
    // display (which paints and ends); *pRun gets that run.
    ::testing::AssertionResult ShowOnRoot(const QImage& Picture, TProgramRun* pRun = nullptr);
    // The screen as the X server itself has it, or a null image with a
    // failure recorded.
    QImage Screenshot();

    // Runs the tool with the options, the server's address and sName's path.
    TProgramRun Run(const std::vector<std::string>& vOptions, const std::string& sName,
                    const std::string& sInput = {});
    // The picture the tool saved as sName, as ARGB32.
    QImage Picture(const std::string& sName) const;
    // Runs the tool; the picture it saved, or a null image when it failed
    // (with the run and the server's log recorded as a failure when
    // bMustSucceed). *pRun gets the run.
    QImage Take(const std::vector<std::string>& vOptions, const std::string& sName, bool bMustSucceed = true,
                TProgramRun* pRun = nullptr);
    // Takes pictures every half second until Done holds for one (a null one
    // when the tool failed) or a minute has passed; the last one. Servers
    // such as x11vnc find screen changes by polling and serve them late.
    QImage TakeUntil(const std::vector<std::string>& vOptions, const std::string& sName,
                     const std::function<bool(const QImage&)>& Done,
                     std::chrono::milliseconds Limit = std::chrono::seconds(60));

  private:
    QTemporaryDir FDir;
    std::unique_ptr<TRealVncServer> FServer;
};

// Draws deterministic test pictures: a seeded xorshift sequence for
// positions, sizes and colours, and fills clipped to the picture.
class TTestCanvas {
  public:
    TTestCanvas(int iWidth, int iHeight, QRgb Background, uint32_t iSeed);

    uint32_t Next();
    void Fill(int x, int y, int w, int h, QRgb c);
    // Random opaque pixels, row by row.
    void Noise(int x, int y, int w, int h);
    QImage& Image() { return FImage; }

  private:
    QImage FImage;
    uint32_t FState;
};
