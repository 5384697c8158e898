/*
 * Turns texts into a protected form with a key kept in a file, and back, and checks what happens
 * when the key or the stored value is not right. ProtectText creates the key file on first need,
 * and UnprotectText reads the same file, so both calls must be given the same path. A bad stored
 * value is reported by a false result, whereas a key file that can't be used for protecting raises
 * an exception.
 */
#include "protect/ProtectedText.h"

#include "rtl/SysUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each test gets its own folder, removed afterwards, and starts without a key file. FDir must stay
// declared before FKeyFile, whose initializer uses it.
class ProtectedTextTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    QString FKeyFile = FDir.filePath("ostrel.key");
};

TEST_F(ProtectedTextTest, RoundTripHidesTheText)
{
    for (const QString &plain :
        {QString("secret"), QString::fromUtf8("pässwörd €"), QString(" ")}) {
        const QString stored = ProtectText(plain, FKeyFile);
        EXPECT_TRUE(IsProtectedText(stored));
        EXPECT_FALSE(stored.contains(plain.trimmed().isEmpty() ? "\x01" : plain));
        QString back;
        EXPECT_TRUE(UnprotectText(stored, FKeyFile, back));
        EXPECT_EQ(back, plain);
    }
    // Equal texts give different stored values, so stored values can't be compared to find out
    // whether the texts are equal.
    EXPECT_NE(ProtectText("secret", FKeyFile), ProtectText("secret", FKeyFile))
        << "a fresh nonce every time";
}

TEST_F(ProtectedTextTest, KeyFileIsTheOwnersOnly)
{
    ProtectText("secret", FKeyFile);
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(FKeyFile).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QFile(FKeyFile).size(), 32);
}

TEST_F(ProtectedTextTest, LegacyPlainValueAndEmptyText)
{
    QString back = "x";
    // A value without the marker counts as old plain text: it comes back unchanged with a true
    // result.
    EXPECT_TRUE(UnprotectText("plain-old", FKeyFile, back));
    EXPECT_EQ(back, "plain-old");
    EXPECT_EQ(ProtectText("", FKeyFile), "");
    EXPECT_TRUE(UnprotectText("", FKeyFile, back));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(QFile::exists(FKeyFile)) << "no key needed for plain or empty texts";
}

TEST_F(ProtectedTextTest, WrongKeyOrDamageFailsWithoutText)
{
    const QString stored = ProtectText("secret", FKeyFile);
    QTemporaryDir other;
    const QString otherKey = other.filePath("ostrel.key");
    // Called only to create the second key file; its result isn't needed.
    ProtectText("x", otherKey);
    QString damaged = stored;
    const qsizetype middle = damaged.size() / 2;
    // Swaps one character for a different one in any case: an 'A' becomes 'B', everything else
    // becomes 'A'. The length stays the same.
    damaged[middle] = damaged[middle] == 'A' ? 'B' : 'A';
    const QList<std::pair<QString, QString>> cases = {
        {stored, otherKey},
        {stored, other.filePath("missing.key")},
        {damaged, FKeyFile},
        {PROTECTED_TEXT_MARKER + "not*base64", FKeyFile},
        {PROTECTED_TEXT_MARKER + "AAAA", FKeyFile},
    };
    for (const auto &[value, key] : cases) {
        // Starts non-empty, so the check below proves that a failure clears the output.
        QString back = "x";
        EXPECT_FALSE(UnprotectText(value, key, back)) << value.toStdString();
        EXPECT_EQ(back, "");
    }
}

TEST_F(ProtectedTextTest, InvalidKeyFileRaises)
{
    QFile file(FKeyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("short");
    file.close();
    EXPECT_THROW(ProtectText("secret", FKeyFile), Exception);
    // The folder "none" doesn't exist, so no key file can be created in it.
    EXPECT_THROW(ProtectText("secret", FDir.filePath("none/ostrel.key")), Exception);
}

} // namespace
