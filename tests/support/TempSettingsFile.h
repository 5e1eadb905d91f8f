#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A settings file in a fresh temporary directory, with helpers to put bytes
// into it and to look at them afterwards.
class TempSettingsFile : public ::testing::Test {
  protected:
    QTemporaryDir TempDir;
    QString sPath;

    void SetUp() override {
        ASSERT_TRUE(TempDir.isValid());
        sPath = TempDir.filePath(QStringLiteral("VelkVNC.ini"));
    }

    void Store(const QByteArray& Content) const {
        QFile File(sPath);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        ASSERT_EQ(File.write(Content), Content.size());
    }

    bool Exists() const { return QFile::exists(sPath); }

    QByteArray Stored() const {
        QFile File(sPath);
        if (!File.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return File.readAll();
    }

    // A path whose directory is a regular file: every write to it is refused,
    // also to root.
    QString UnwritablePath() const {
        const QString sBlocker = TempDir.filePath(QStringLiteral("blocker"));
        QFile File(sBlocker);
        if (File.open(QIODevice::WriteOnly))
            File.close();
        return sBlocker + QStringLiteral("/VelkVNC.ini");
    }
};
