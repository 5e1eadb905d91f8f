// The vncpasswd file format, checked against files the real tool writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crypto/VncPasswordFile.h"

namespace {

// The file that `vncpasswd -f` writes for sPassword, or nothing without the tool.
std::string RunVncpasswd(const std::string& sPassword) {
    const std::string sCommand = "printf '%s\\n' '" + sPassword + "' | vncpasswd -f 2>/dev/null";
    std::FILE* Pipe = popen(sCommand.c_str(), "r");
    if (Pipe == nullptr)
        return {};
    std::string sOut;
    char Buffer[64];
    size_t n;
    while ((n = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
        sOut.append(Buffer, n);
    pclose(Pipe);
    return sOut;
}

class VncPasswordFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VncPasswordFileTest, ReadsWhatVncpasswdWrites) {
    if (std::system("command -v vncpasswd >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "vncpasswd (tigervnc-tools) is not installed";
    const std::string sPassword = GetParam();
    const std::string sFile = RunVncpasswd(sPassword);
    ASSERT_GE(sFile.size(), 8u);
    // Only the first 8 characters count in VNC authentication.
    EXPECT_EQ(DecodeVncPasswordFile(sFile), sPassword.substr(0, 8));
    EXPECT_EQ(EncodeVncPasswordFile(sPassword), sFile.substr(0, 8));
}

INSTANTIATE_TEST_SUITE_P(Table, VncPasswordFileTest,
                         ::testing::Values("secret", "abcdefgh", "longer-than-8", "six-ch"));

TEST(VncPasswordFile, ShortFileIsRefused) {
    EXPECT_EQ(DecodeVncPasswordFile(std::string(7, 'x')), std::nullopt);
}

TEST(VncPasswordFile, RoundTrip) {
    EXPECT_EQ(DecodeVncPasswordFile(EncodeVncPasswordFile("pw")), "pw");
    EXPECT_EQ(DecodeVncPasswordFile(EncodeVncPasswordFile("")), "");
}

} // namespace
