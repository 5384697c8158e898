/*
 * Starts the station's file layer on the fixture's root folder and checks the folders it makes,
 * the server settings it reads from ostrel.config and the typed reading and writing of ini
 * entries. Where settings matter, a test writes the config first and starts the layer afterwards.
 * OSTREL_IO and RUX_IO are process-wide single instances, so a test that starts them repeatedly
 * takes both down between rounds. The entry tests at the end work on a plain ini file by path and
 * start neither instance.
 */
#include "StationRootFixture.h"

#include "QOR.h"
#include "http/HttpClient.h"
#include "protect/ProtectedText.h"

#include <QFileInfo>

namespace {

class OstrelIOTest : public StationRootFixture
{ };

TEST_F(OstrelIOTest, FoldersBelowTheRoot)
{
    StartIO();
    const QString own = OwnRoot();
    EXPECT_EQ(OSTREL_IO->Root(), FRoot.path() + "/");
    EXPECT_EQ(OSTREL_IO->OwnRoot(), own);
    EXPECT_EQ(OSTREL_IO->Cache(), own + "cache/");
    EXPECT_EQ(OSTREL_IO->Data(), own + "data/");
    EXPECT_EQ(OSTREL_IO->Logs(), own + "logs/");
    EXPECT_EQ(OSTREL_IO->AppData(), own + "ostrel.ini");
    EXPECT_EQ(OSTREL_IO->Config(), own + "ostrel.config");
    EXPECT_EQ(OSTREL_IO->PathOf("documents"), own + "documents");
    // Qt reports the owner's rights and the current user's rights as separate flags, so a folder
    // with mode 0700 owned by this process shows both sets. Comparing for equality also proves
    // that group and others have no rights.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    for (const char *folder : {"cache", "cache/sys", "data", "logs"}) {
        EXPECT_TRUE(QFileInfo(own + folder).isDir()) << folder;
        EXPECT_EQ(QFileInfo(own + folder).permissions(), ownerOnly) << folder;
    }
    EXPECT_EQ(RUX_IO->LocalRoot(), own + "cache/");
}

TEST_F(OstrelIOTest, RootFromTheDataFolderWithoutQorRoot)
{
    // QOR_ROOT has to be gone for the data folder to be consulted; the root is then XDG_DATA_HOME
    // with "/qor/" added.
    qunsetenv("QOR_ROOT");
    qputenv("XDG_DATA_HOME", (FRoot.path() + "/share").toUtf8());
    EXPECT_EQ(QorRootDir(), FRoot.path() + "/share/qor/");
    // The environment belongs to the whole process, so a leftover value would reach later tests.
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(OstrelIOTest, LogOfExpandsTheTimestamp)
{
    StartIO();
    // The clock is replaced by a fixed moment because the expected names hold a full time. The 700
    // milliseconds are dropped, not rounded: the result ends in 03, not 04.
    OSTREL_IO->SetClock([] { return EncodeDate(2024, 7, 25) + EncodeTime(9, 5, 3, 700); });
    EXPECT_EQ(OSTREL_IO->LogOf("ostrel @ <timestamp>.log"),
        OwnRoot() + "logs/ostrel @ 2024-07-25 09-05-03.log");
    // The placeholder matches in either case, but only with its closing bracket; the unfinished
    // one at the end stays as typed.
    EXPECT_EQ(OSTREL_IO->Expand("<TimeStamp>/<timestamp"), "2024-07-25 09-05-03/<timestamp");
    EXPECT_EQ(
        OSTREL_IO->Expand("a<timestamp>b<TIMESTAMP>"), "a2024-07-25 09-05-03b2024-07-25 09-05-03");
    EXPECT_EQ(OSTREL_IO->Expand("plain"), "plain");
}

TEST_F(OstrelIOTest, ServerSettings)
{
    const QString key = OwnRoot() + "data/ostrel.key";
    // The key path lies in the data folder, which StartIO has not made yet, so it is created
    // before the password is protected with that key.
    QDir().mkpath(OwnRoot() + "data");
    const QByteArray protectedPassword = ProtectText("sys-secret", key).toUtf8();
    // Section and key names are in mixed case to show that case does not matter. The password is
    // stored protected and comes back as plain text, while the unprotected upload key is taken as
    // it stands.
    WriteFile("ostrel.config",
        "[Server]\nBroker=mq.example.com:8883\nfiles=https://files.example.com/qor\n"
        "password="
            + protectedPassword + "\nuploadkey=Plain11Key\n");
    StartIO();
    const TServerSettings &server = OSTREL_IO->Server();
    EXPECT_EQ(server.BrokerHost, "mq.example.com");
    EXPECT_EQ(server.BrokerPort, 8883);
    // The configured address has no trailing slash; one is added so that file names can be
    // appended directly.
    EXPECT_EQ(server.FilesBaseURL, "https://files.example.com/qor/");
    EXPECT_EQ(server.SystemPassword, "sys-secret");
    EXPECT_EQ(server.UploadKey, "Plain11Key");
    EXPECT_EQ(OSTREL_IO->DownloadsBase(), "https://files.example.com/qor/");
    EXPECT_EQ(RUX_IO->RemoteRoot(), "https://files.example.com/qor/");
    EXPECT_FALSE(server.BrokerTLS);
    EXPECT_EQ(server.BrokerCaFile, "");
    EXPECT_EQ(server.MaxDownloadSize, StandardMaxBodySize);
}

TEST_F(OstrelIOTest, TheDownloadLimitAndTheBrokersAuthorityAreSettings)
{
    WriteFile("ostrel.config",
        "[server]\nbroker=mqtts://mq.example.com\nbrokerca=/etc/qor/ca.pem\nmaxdownload=12\n");
    StartIO();
    EXPECT_EQ(OSTREL_IO->Server().BrokerCaFile, "/etc/qor/ca.pem");
    // The setting counts in mebibytes: 12 becomes 12582912 bytes.
    EXPECT_EQ(OSTREL_IO->Server().MaxDownloadSize, 12 * 1024 * 1024);
    // Starting also changes the default that new THttpOptions objects pick up, which is why the
    // standard limit is put back below; otherwise later tests would run with 12 MiB.
    EXPECT_EQ(THttpOptions().MaxBodySize, 12 * 1024 * 1024);
    SetDefaultMaxBodySize(StandardMaxBodySize);
}

TEST_F(OstrelIOTest, BrokerForms)
{
    // Each row holds the setting, then the expected host, port and TLS flag. Without a port the
    // scheme decides: 1883 for a bare address, 8883 for mqtts. An explicit port wins, as with
    // 9883. IPv6 hosts need brackets, so that their colons are not taken for the port's, and lose
    // them in the result.
    const QList<std::tuple<QByteArray, QString, int, bool>> cases = {
        {"localhost", "localhost", 1883, false},
        {"127.0.0.1:1884", "127.0.0.1", 1884, false},
        {"[::1]:2000", "::1", 2000, false},
        {"[::1]", "::1", 1883, false},
        {"", "", 1883, false},
        {"mqtts://mq.example.com", "mq.example.com", 8883, true},
        {"MQTTS://mq.example.com:9883", "mq.example.com", 9883, true},
        {"mqtts://[::1]", "::1", 8883, true},
    };
    for (const auto &[value, host, port, tls] : cases) {
        WriteFile("ostrel.config", "[server]\nbroker=" + value + "\n");
        StartIO();
        EXPECT_EQ(OSTREL_IO->Server().BrokerHost, host) << value.toStdString();
        EXPECT_EQ(OSTREL_IO->Server().BrokerPort, port) << value.toStdString();
        EXPECT_EQ(OSTREL_IO->Server().BrokerTLS, tls) << value.toStdString();
        // Both instances must go before the next round, since starting a second one raises. They
        // are released in the reverse of the order in which they are made.
        DoneOstrelIO();
        DoneRuxIO();
    }
}

TEST_F(OstrelIOTest, MalformedServerSettingsStopTheStart)
{
    // Ports run from 1 to 65535, so 0 and 65536 test both edges. A colon with nothing after it is
    // an error and does not fall back to the default port. The message for the password names the
    // setting and leaves out its value.
    const QList<std::pair<QByteArray, QString>> cases = {
        {"broker=host:port", "Invalid broker address: host:port"},
        {"broker=host:0", "Invalid broker address: host:0"},
        {"broker=host:65536", "Invalid broker address: host:65536"},
        {"broker=host:", "Invalid broker address: host:"},
        {"broker=:1883", "Invalid broker address: :1883"},
        {"broker=[::1", "Invalid broker address: [::1"},
        {"broker=mqtts://", "Invalid broker address: mqtts://"},
        {"broker=mqtt://host", "Invalid broker address: mqtt://host"},
        {"maxdownload=0", "Invalid download limit: 0"},
        {"maxdownload=lots", "Invalid download limit: lots"},
        {"files=ftp://x.example/", "Invalid file server address: ftp://x.example/"},
        {"files=not a url", "Invalid file server address: not a url"},
        {"password={sbx1}AAAA", "Cannot open the protected value of [server] password"},
    };
    for (const auto &[line, message] : cases) {
        WriteFile("ostrel.config", "[server]\n" + line + "\n");
        InitRuxIO();
        try {
            InitOstrelIO();
            ADD_FAILURE() << line.toStdString();
        } catch (const EQorError &e) {
            EXPECT_EQ(e.Message(), message);
        }
        // A failed start leaves no half-made instance behind, so only RUX_IO needs releasing.
        EXPECT_EQ(OSTREL_IO, nullptr);
        DoneRuxIO();
    }
}

TEST_F(OstrelIOTest, ThereCanBeOnlyOne)
{
    StartIO();
    try {
        _OSTREL_IO second(FRoot.path());
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "There can be only one _OSTREL_IO");
    }
    EXPECT_THROW(InitOstrelIO(), Exception);
    EXPECT_NE(OSTREL_IO, nullptr);
}

TEST_F(OstrelIOTest, FolderThatCannotBeMadeRaises)
{
    // A plain file under the folder's name blocks its creation whatever rights the user running
    // the test has.
    WriteFile("cache", "a file where the folder belongs");
    InitRuxIO();
    EXPECT_THROW(InitOstrelIO(), EQorError);
}

class EntryTest : public StationRootFixture
{
protected:
    QString File() const { return OwnRoot() + "test.ini"; }
};

TEST_F(EntryTest, OnOffWords)
{
    const QList<std::pair<QByteArray, int>> cases = {
        // -1: no value read, the current one stays
        {"0", 0},
        {"no", 0},
        {"OFF", 0},
        {"False", 0},
        {"1", 1},
        {"yes", 1},
        {"On", 1},
        {"TRUE", 1},
        {"", -1},
    };
    for (const auto &[word, expected] : cases) {
        WriteFile("test.ini", "[log]\nstdlog=" + word + "\n");
        // Both starting values are tried so that a word cannot pass by chance: "0" must turn true
        // into false, while an empty value must leave either one alone and report that nothing was
        // read.
        for (bool current : {false, true}) {
            bool value = current;
            EXPECT_EQ(ReadEntry(File(), "LOG", "StdLog", value), expected >= 0);
            EXPECT_EQ(value, expected < 0 ? current : expected == 1) << word.toStdString();
        }
    }
    bool value = true;
    EXPECT_FALSE(ReadEntry(File(), "log", "debug", value)) << "absent key";
    EXPECT_FALSE(ReadEntry(OwnRoot() + "missing.ini", "log", "debug", value)) << "absent file";
    EXPECT_TRUE(value);
}

TEST_F(EntryTest, MalformedValuesRaise)
{
    WriteFile("test.ini", "[log]\nstdlog=maybe\n[debug]\ndebug=7x\n");
    bool flag = true;
    try {
        ReadEntry(File(), "log", "stdlog", flag);
        ADD_FAILURE();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "Invalid on/off value: maybe");
    }
    int32_t level = -1;
    EXPECT_THROW(ReadEntry(File(), "debug", "debug", level), EConvertError);
    // The trailing x spoils the whole number; the variable keeps -1 and does not receive the
    // leading 7.
    EXPECT_EQ(level, -1);
}

TEST_F(EntryTest, WritesOnlyChanges)
{
    WriteFile("test.ini", "[session]\nusername = ann\n; note\n");
    // Writing the value already there leaves the file byte for byte as it was, down to the spaces
    // round the equals sign.
    WriteEntry(File(), "Session", "UserName", "ann");
    EXPECT_EQ(ReadFile("test.ini"), "[session]\nusername = ann\n; note\n");
    WriteEntry(File(), "session", "username", "bob");
    WriteEntry(File(), "patches", "datasource", false);
    // A real change rewrites just its own line, in the form without spaces, and keeps the note. A
    // new section goes to the end after a blank line, and false is stored as 0.
    EXPECT_EQ(ReadFile("test.ini"), "[session]\nusername=bob\n; note\n\n[patches]\ndatasource=0\n");
    int32_t number = 0;
    WriteEntry(File(), "debug", "debug", "12");
    EXPECT_TRUE(ReadEntry(File(), "debug", "debug", number));
    EXPECT_EQ(number, 12);
}

} // namespace
