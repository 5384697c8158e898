/*
 * Checks that files are replaced as a whole or not at all, that they end up readable by their
 * owner only, and that failures are both reported and raised. The fixture gives each test its own
 * temporary folder and collects reported lines through the process-wide reporter. Full disks are
 * imitated by running the write under a file size limit, whose outcome comes back as text and is
 * then compared with what lies in the folder.
 */
#include "files/AtomicFile.h"
#include "files/PrivateFolders.h"
#include "ini/IniFile.h"

#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns a marker when the file cannot be opened, so a missing file is not mistaken for an empty
// one.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Prepares files without the code under test. It returns void because ASSERT_TRUE needs that, and
// a failed assertion leaves only this helper, not the calling test.
void WritePlain(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AData);
}

QFile::Permissions OwnerOnly()
{
    // For a file of the current user Qt sets both the Owner and the User bits, so an exact
    // comparison needs both.
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
}

class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The earlier reporter is kept and restored in TearDown, since this one refers to the
        // fixture and must not outlive it.
        FPrevious = SetFileErrorReporter([this](const QString &ALine) { FErrors << ALine; });
    }
    void TearDown() override { SetFileErrorReporter(FPrevious); }

    QStringList Entries() const
    {
        // Hidden files are listed as well, so a leftover temporary file with a leading dot would
        // be noticed.
        return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Has to stay above FPath, whose initializer uses it; members are initialized in order of
    // declaration.
    QTemporaryDir FDir;
    QString FPath = FDir.filePath("profile.ini");
    QStringList FErrors;
    TFileErrorReporter FPrevious;
};

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFileWholeAndReportsOneErrorLine)
{
    const QByteArray old = "[session]\nusername=ann\napplication=crm\n";
    struct TCase
    {
        const char *Name;
        long Limit;
        std::function<void(const QString &)> Write;
    };
    const QByteArray big(4096, 'x');
    // The first two cases go through the one-call function, with no room and with room for 16 of
    // 4096 bytes. The third uses the writer step by step and offers 64 times 4096, that is 262144
    // bytes, against a limit of 1024; whichever call hits the limit has to raise.
    const std::vector<TCase> cases = {
        {"nothing fits", 0, [&](const QString &F) { WriteFileAtomically(F, big); }},
        {"the data is cut short", 16, [&](const QString &F) { WriteFileAtomically(F, big); }},
        {"a later piece fails", 1024,
            [&](const QString &F) {
                TAtomicFileWriter writer(F);
                writer.Open();
                for (int i = 0; i < 64; ++i)
                    writer.Write(big);
                writer.Commit();
            }},
    };
    for (const TCase &c : cases) {
        // Written anew in each round and outside the limit, so every case starts from the same old
        // content.
        WritePlain(FPath, old);
        // The run hands back just one string, so the reported lines and the raised message are
        // joined and taken apart by the checks below.
        const TLimitedRun run = RunWithFileSizeLimit(c.Limit, [&] {
            QStringList lines;
            SetFileErrorReporter([&](const QString &ALine) { lines << ALine; });
            try {
                c.Write(FPath);
                return QStringLiteral("written");
            } catch (const EFileWriteError &AError) {
                return lines.join('|') + QStringLiteral(" / raised: ") + AError.Message();
            }
        });
        ASSERT_TRUE(run.Exited) << c.Name;
        EXPECT_TRUE(run.Output.startsWith("Cannot write " + FPath + ": ")) << c.Name;
        EXPECT_EQ(run.Output.count("Cannot write"), 2) << c.Name; // one line, the same message
        EXPECT_EQ(ReadAll(FPath), old) << c.Name;
        EXPECT_EQ(Entries(), QStringList {"profile.ini"}) << c.Name; // no temporary file left
    }
}

TEST_F(AtomicFileTest, WrittenFilesArePrivateAlsoWhenTheyReplaceAPublicOne)
{
    WriteFileAtomically(FPath, "new");
    EXPECT_EQ(ReadAll(FPath), "new");
    EXPECT_EQ(QFileInfo(FPath).permissions(), OwnerOnly());

    const QString shared = FDir.filePath("shared.log");
    WritePlain(shared, "old");
    // The target is made readable for group and others first, to show that the new file does not
    // take over the mode of the one it replaces.
    ASSERT_TRUE(QFile::setPermissions(shared, OwnerOnly() | QFile::ReadGroup | QFile::ReadOther));
    WriteFileAtomically(shared, "replaced");
    EXPECT_EQ(ReadAll(shared), "replaced");
    EXPECT_EQ(QFileInfo(shared).permissions(), OwnerOnly());
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(AtomicFileTest, AMissingFolderIsAnErrorLineAndAnException)
{
    // The folder "gone" does not exist, and the writer does not create it.
    const QString target = FDir.filePath("gone/file.bin");
    EXPECT_THROW(WriteFileAtomically(target, "data"), EFileWriteError);
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].startsWith("Cannot write " + target + ": ")) << FErrors[0].toStdString();
}

TEST_F(AtomicFileTest, AWriterThatIsNotCommittedLeavesTheTargetAsItWas)
{
    WritePlain(FPath, "old");
    {
        // The inner block ends without Commit, so the destructor has to discard the seven bytes.
        TAtomicFileWriter writer(FPath);
        writer.Open();
        writer.Write("partial");
        EXPECT_EQ(writer.Size(), 7);
    }
    TAtomicFileWriter cancelled(FPath);
    cancelled.Open();
    cancelled.Write("partial");
    cancelled.Cancel();
    EXPECT_EQ(ReadAll(FPath), "old");
    // The cancelled writer is still alive here, so it is Cancel itself, not the destructor, that
    // has removed the temporary file.
    EXPECT_EQ(Entries(), QStringList {"profile.ini"});
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(AtomicFileTest, AnIniFileOnAFullDiskKeepsItsOldContentAndRaises)
{
    const QByteArray old = "[session]\nusername=ann\n";
    WritePlain(FPath, old);
    // UpdateFile is expected to raise. The exception is not caught in the lambda, and the run
    // returns it as text that begins with "exception: ".
    const TLimitedRun run = RunWithFileSizeLimit(0, [&] {
        SetFileErrorReporter([](const QString &) {});
        TIniFile ini(FPath);
        ini.WriteString("session", "username", "bob");
        ini.UpdateFile();
        return QStringLiteral("written");
    });
    ASSERT_TRUE(run.Exited);
    EXPECT_TRUE(run.Output.startsWith("exception: Cannot write " + FPath))
        << run.Output.toStdString();
    EXPECT_EQ(ReadAll(FPath), old);
}

TEST_F(AtomicFileTest, PrivateFoldersAreCreatedForTheOwnerOnlyAndExistingOnesKeepTheirMode)
{
    const QString existing = FDir.filePath("root");
    ASSERT_TRUE(QDir().mkpath(existing));
    // Remembered to show that a folder that already exists keeps its mode while the levels created
    // below it are restricted.
    const QFile::Permissions before = QFileInfo(existing).permissions();
    ASSERT_TRUE(ForcePrivateDirectories(existing + "/cache/app/demo"));
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    // Each new level is checked, not just the last, because a parent folder left open would go
    // unnoticed otherwise.
    for (const char *folder : {"/cache", "/cache/app", "/cache/app/demo"})
        EXPECT_EQ(QFileInfo(existing + folder).permissions(), owner) << folder;
    EXPECT_EQ(QFileInfo(existing).permissions(), before);
    // Calling it again when the folders exist counts as success.
    EXPECT_TRUE(ForcePrivateDirectories(existing + "/cache/app/demo"));

    // A plain file stands where a folder is needed, which gives false and no exception.
    WritePlain(FPath, "x");
    EXPECT_FALSE(ForcePrivateDirectories(FPath + "/below"));
}

} // namespace
