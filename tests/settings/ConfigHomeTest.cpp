// The viewer's folder under $XDG_CONFIG_HOME: made private when missing, and
// a place that cannot be written is told, not fatal.
#include "settings/ConfigHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/ScopedConfigHome.h"

namespace {

class ConfigHomeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(TempDir.isValid()); }

    QTemporaryDir TempDir;
    TScopedConfigHome ConfigHome{TempDir.filePath(QStringLiteral("cfg"))};
};

TEST_F(ConfigHomeTest, FolderFollowsTheVariableAndIsCreatedPrivate) {
    const QString sBase = TempDir.filePath(QStringLiteral("cfg"));
    const QString sFolder = TConfigHome::Folder();
    EXPECT_EQ(sFolder, sBase + QStringLiteral("/velkvnc"));
    EXPECT_EQ(TConfigHome::Prepare(sFolder), QString());
    const QFileInfo Info(sFolder);
    ASSERT_TRUE(Info.isDir());
    const QFileDevice::Permissions Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(Info.permissions() & Others);
    EXPECT_TRUE(Info.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner));
    // Nothing is left behind by the check, and a second start finds it ready.
    EXPECT_TRUE(QDir(sFolder).isEmpty());
    EXPECT_EQ(TConfigHome::Prepare(sFolder), QString());
}

TEST_F(ConfigHomeTest, FolderThatCannotBeMadeIsToldWithItsPath) {
    // A regular file where the folder should go refuses it, also to root.
    const QString sBlocker = TempDir.filePath(QStringLiteral("blocker"));
    QFile File(sBlocker);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.close();
    ConfigHome.Set(sBlocker);
    const QString sError = TConfigHome::Prepare(TConfigHome::Folder());
    EXPECT_TRUE(sError.contains(sBlocker + QStringLiteral("/velkvnc"))) << sError.toStdString();
    EXPECT_TRUE(sError.contains(QStringLiteral("will not be saved")));
}

} // namespace
