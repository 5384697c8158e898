/*
 * Checks TIniFile on a file in a temporary folder: how sections and keys are found and how changes
 * are written back. A test writes raw bytes, opens a TIniFile on them, reads or changes values,
 * calls UpdateFile and compares the file byte for byte. Changes stay in memory until UpdateFile,
 * which writes nothing when no value changed. The raw comparison shows that comments, unknown
 * keys, line breaks and the order of lines survive.
 */
#include "ini/IniFile.h"

#include "rtl/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test
{
protected:
    QString Write(const QByteArray &AContent)
    {
        QFile file(FPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
        return FPath;
    }
    // A missing file also gives an empty array, so a test that must tell the two apart asks
    // QFileInfo.
    QByteArray Content() const
    {
        QFile file(FPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
    // Members are initialised in order of declaration, so FDir has to stand above the path built
    // from it.
    QString FPath = FDir.filePath("test.ini");
};

TEST_F(IniFileTest, ReadsSectionsAndKeysWithoutRegardToCase)
{
    // A line is split at its first equals sign, so password==x=y has the value =x=y.
    Write("; a comment\n"
          "orphan=ignored\n"
          "[Session]\n"
          "UserName = ann \n"
          "password==x=y\n"
          "empty=\n"
          "username=second\n"
          "[ui]\r\n"
          "style=Copper Dark\r\n");
    TIniFile ini(FPath);
    const QList<std::tuple<QString, QString, bool, QString>> cases = {
        {"session", "username", true, "ann"}, // blanks around the value dropped, first key wins
        {"SESSION", "PASSWORD", true, "=x=y"},
        {"session", "empty", true, ""},
        {"UI", "Style", true, "Copper Dark"},
        {"session", "style", false, ""},
        {"", "orphan", false, ""},
        {"missing", "username", false, ""},
    };
    for (const auto &[section, key, exists, value] : cases) {
        QString read = "unchanged";
        EXPECT_EQ(ini.ReadValue(section, key, read), exists) << section.toStdString();
        EXPECT_EQ(read, exists ? value : QString("unchanged")) << key.toStdString();
    }
    EXPECT_EQ(ini.ReadSections(), QStringList({"Session", "ui"}));
    EXPECT_EQ(
        ini.ReadSection("session"), QStringList({"UserName", "password", "empty", "username"}));
    EXPECT_EQ(ini.ReadString("x", "y", "dflt"), "dflt");
}

TEST_F(IniFileTest, FoldsOnlyTheLettersAToZ)
{
    Write("[\xC3\x84rger]\nK\xC3\x9C=1\n[Plain]\nKey=2\n");
    TIniFile ini(FPath);
    // The bytes C3 84 and C3 A4 are a capital and a small A umlaut. RGER matches rger, yet the two
    // umlauts stay different.
    EXPECT_TRUE(ini.ValueExists(QString::fromUtf8("\xC3\x84RGER"), QString::fromUtf8("k\xC3\x9C")));
    EXPECT_FALSE(ini.SectionExists(QString::fromUtf8("\xC3\xA4rger")));
    EXPECT_FALSE(
        ini.ValueExists(QString::fromUtf8("\xC3\x84rger"), QString::fromUtf8("k\xC3\xBC")));
    EXPECT_EQ(ini.ReadString("PLAIN", "kEY"), "2");
}

TEST_F(IniFileTest, MissingFileIsEmptyAndCreatedOnFirstWrite)
{
    TIniFile ini(FPath);
    EXPECT_FALSE(ini.SectionExists("session"));
    ini.UpdateFile();
    EXPECT_FALSE(QFileInfo::exists(FPath)) << "nothing changed, nothing written";
    EXPECT_TRUE(ini.WriteString("session", "username", "ann"));
    ini.UpdateFile();
    EXPECT_EQ(Content(), "[session]\nusername=ann\n");
}

TEST_F(IniFileTest, WritingKeepsUnknownLinesAndChangesInPlace)
{
    Write("; keep me\n"
          "[Session]\n"
          "UserName=ann\n"
          "custom=42\n"
          "\n"
          "[other]\n"
          "x=1\n");
    TIniFile ini(FPath);
    // The changed line keeps its place and the spelling UserName, a new key goes after the
    // section's last filled line, and a new section is appended behind a blank line.
    EXPECT_TRUE(ini.WriteString("session", "username", "bob"));
    EXPECT_TRUE(ini.WriteString("SESSION", "application", "crm"));
    EXPECT_TRUE(ini.WriteString("ui", "style", "Dark"));
    ini.UpdateFile();
    EXPECT_EQ(Content(),
        "; keep me\n"
        "[Session]\n"
        "UserName=bob\n"
        "custom=42\n"
        "application=crm\n"
        "\n"
        "[other]\n"
        "x=1\n"
        "\n"
        "[ui]\n"
        "style=Dark\n");
    TIniFile reread(FPath);
    EXPECT_EQ(reread.ReadString("session", "application"), "crm");
}

TEST_F(IniFileTest, SameValueIsNoChangeAndLeavesTheFileAlone)
{
    Write("[session]\r\nusername = ann\r\n");
    TIniFile ini(FPath);
    EXPECT_FALSE(ini.WriteString("Session", "UserName", "ann"));
    EXPECT_FALSE(ini.Modified());
    ini.UpdateFile();
    EXPECT_EQ(Content(), "[session]\r\nusername = ann\r\n");
    // Only now is the line rebuilt, which drops the blanks around the equals sign.
    EXPECT_TRUE(ini.WriteString("session", "username", "bob"));
    ini.UpdateFile();
    EXPECT_EQ(Content(), "[session]\r\nusername=bob\r\n") << "line breaks of the file kept";
}

TEST_F(IniFileTest, RefusesTextsThatWouldCorruptTheFile)
{
    TIniFile ini(FPath);
    // A line break would add a password entry, an equals sign would move the split between key and
    // value, and a bracket would end the section name early.
    EXPECT_THROW(ini.WriteString("session", "username", "ann\npassword=x"), Exception);
    EXPECT_THROW(ini.WriteString("session", "user=name", "ann"), Exception);
    EXPECT_THROW(ini.WriteString("ses]sion", "username", "ann"), Exception);
    EXPECT_THROW(ini.WriteString("", "username", "ann"), Exception);
    EXPECT_FALSE(ini.Modified());
}

TEST_F(IniFileTest, UnreadableOrUnwritableFileRaises)
{
    EXPECT_THROW(TIniFile(FDir.path()), Exception) << "a folder is no readable file";
    TIniFile ini(FDir.filePath("no/such/folder/x.ini"));
    ini.WriteString("a", "b", "c");
    // WriteString works in memory, so the missing folder comes to light when the file is written.
    EXPECT_THROW(ini.UpdateFile(), Exception);
}

} // namespace
