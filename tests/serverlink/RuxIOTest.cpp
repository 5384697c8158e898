/*
 * Checks how RUX_IO turns a file name into a cache path and a download URL, and which names it
 * turns away. The prefix picks one of three spaces, with private as the default; application files
 * need a bound application, private files a bound user as well. SetUp writes the file server's
 * address before StartIO, and BindTo then supplies the two names that paths and URLs are built
 * from. A name that does not decode gives an empty string, whereas a missing binding or an
 * unacceptable user or application name raises.
 */
#include "StationRootFixture.h"

#include "QOR.h"

#include <QDir>
#include <QFileInfo>

namespace {

class RuxIOTest : public StationRootFixture
{
protected:
    void SetUp() override
    {
        WriteFile("ostrel.config", "[server]\nfiles=https://files.example.com/qor\n");
        StartIO();
    }
    QString Cache() const { return OwnRoot() + "cache/"; }
    static constexpr const char *Base = "https://files.example.com/qor/";
};

TEST_F(RuxIOTest, ThreeSpacesGiveCachePathsAndUrls)
{
    RUX_IO->BindTo("ann", "crm");
    const QString base = Base;
    // Each row holds the name, the path below the cache and the URL. Private files lie under usr
    // on disk but under private on the server. Backslashes become slashes; a leading one
    // disappears from the path but stays in the URL as a double slash. Only the URL is
    // percent-encoded, so "a+b#c%.png" becomes "a%2Bb%23c%25.png". Two dots inside a longer
    // segment are allowed.
    const QList<std::tuple<QString, QString, QString>> cases = {
        {"sys:icons/ok.png", "sys/icons/ok.png", base + "sys/icons/ok.png"},
        {"sys:icons\\ok.png", "sys/icons/ok.png", base + "sys/icons/ok.png"},
        {"app:logo.png", "app/crm/logo.png", base + "app/crm/logo.png"},
        {"APP:logo.png", "app/crm/logo.png", base + "app/crm/logo.png"},
        {"app:\\logo.png", "app/crm/logo.png", base + "app/crm//logo.png"},
        {"app:/logo.png", "app/crm/logo.png", base + "app/crm//logo.png"},
        {"report.pdf", "usr/ann/crm/report.pdf", base + "private/ann/crm/report.pdf"},
        {"private:report.pdf", "usr/ann/crm/report.pdf", base + "private/ann/crm/report.pdf"},
        {"Private:a b/c d.pdf", "usr/ann/crm/a b/c d.pdf",
            base + "private/ann/crm/a%20b/c%20d.pdf"},
        {"sys:a+b#c%.png", "sys/a+b#c%.png", base + "sys/a%2Bb%23c%25.png"},
        {"sys:x..y/.hidden", "sys/x..y/.hidden", base + "sys/x..y/.hidden"},
    };
    for (const auto &[name, path, url] : cases) {
        EXPECT_EQ(RUX_IO->PathOf(name), Cache() + path) << name.toStdString();
        EXPECT_EQ(RUX_IO->URLOf(name), url) << name.toStdString();
    }
}

TEST_F(RuxIOTest, NamesThatDoNotDecodeGiveNothing)
{
    RUX_IO->BindTo("ann", "crm");
    // Refused are drive letters and unknown prefixes, characters reserved in file names, a second
    // colon, control characters and any segment that is exactly "..", even where the path would
    // stay inside its space, as in "docs/..". The null character is appended as a QChar because a
    // C string would end there.
    const QStringList refused = {
        "c:\\temp\\x.png",
        "web:x.png",
        "sys:a?b.png",
        "sys:a*b",
        "sys:a|b",
        "sys:a<b>",
        "sys:\"a\"",
        "sys:a:b",
        "sys:../ostrel.ini",
        "app:a/../../b.png",
        "app:..\\x",
        "private:docs/..",
        "..",
        QString("sys:a") + QChar(0) + "b",
        "sys:a\nb",
    };
    for (const QString &name : refused) {
        EXPECT_EQ(RUX_IO->PathOf(name), "") << name.toStdString();
        EXPECT_EQ(RUX_IO->URLOf(name), "") << name.toStdString();
    }
    EXPECT_EQ(RUX_IO->PathOf(""), "");
}

TEST_F(RuxIOTest, DecodeKeepsTheNameWithTheGivenDelimiter)
{
    TRuxFileSpace space = fsSystem;
    QString name;
    // The requested delimiter replaces both kinds of slash, so "a/b\c" comes out with two
    // backslashes.
    EXPECT_TRUE(_RUX_IO::DecodeFileNameEx("private:a/b\\c", QLatin1Char('\\'), space, name));
    EXPECT_EQ(space, fsPrivate);
    EXPECT_EQ(name, "a\\b\\c");
    EXPECT_TRUE(_RUX_IO::DecodeFileName("App:a\\b", space, name));
    EXPECT_EQ(space, fsApplication);
    EXPECT_EQ(name, "a/b");
    EXPECT_FALSE(_RUX_IO::DecodeFileName("web:x", space, name));
    EXPECT_EQ(space, fsApplication) << "outputs unchanged on failure";
}

TEST_F(RuxIOTest, UnboundSpacesRaise)
{
    // System files belong to nobody, so they resolve before any binding.
    EXPECT_EQ(RUX_IO->PathOf("sys:ok.png"), Cache() + "sys/ok.png");
    const QList<std::pair<QString, QString>> cases = {
        {"app:logo.png", "Cannot bind app:filename when application is not set"},
        {"report.pdf", "Cannot bind a filename when username is not set"},
    };
    for (const auto &[name, message] : cases) {
        try {
            RUX_IO->PathOf(name);
            ADD_FAILURE() << name.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    // With neither name set, the user is reported first. Binding a user with an empty application
    // is accepted, and the error then moves on to the application.
    RUX_IO->BindTo("ann", "");
    try {
        RUX_IO->URLOf("report.pdf");
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Cannot bind a filename when application is not set");
    }
}

TEST_F(RuxIOTest, BindingMakesFoldersAndRefusesUnsafeNames)
{
    EXPECT_TRUE(QFileInfo(Cache() + "sys").isDir()) << "made at start";
    RUX_IO->BindTo("ann lee", "my crm");
    EXPECT_TRUE(QFileInfo(Cache() + "usr/ann lee/my crm").isDir());
    EXPECT_TRUE(QFileInfo(Cache() + "app/my crm").isDir());
    EXPECT_EQ(RUX_IO->URLOf("x.png"), QString(Base) + "private/ann%20lee/my%20crm/x.png");

    // The loop below tries each of these as a user and again as an application. Slashes would add
    // folder levels, and + and # are wildcards in MQTT topics.
    const QList<std::pair<QString, QString>> users = {
        {"../evil", "crm"},
        {"a/b", "crm"},
        {"a\\b", "crm"},
        {"a+", "crm"},
        {"#", "crm"},
        {".", "crm"},
        {QString("a") + QChar(0), "crm"},
        {"a\tb", "crm"},
    };
    for (const auto &[user, app] : users) {
        EXPECT_THROW(RUX_IO->BindTo(user, app), EQorError) << user.toStdString();
        EXPECT_THROW(RUX_IO->BindTo("ann", user), EQorError) << user.toStdString();
    }
    EXPECT_THROW(CheckUserName("a/b"), EQorError);
    EXPECT_NO_THROW(CheckAppName(""));
    // The user is acceptable and only the application is bad, which shows that both are checked
    // before anything changes: the old binding stays and no folder for bob appears.
    try {
        RUX_IO->BindTo("bob", "../x");
        ADD_FAILURE();
    } catch (const EQorError &e) {
        EXPECT_EQ(e.Message(), "Invalid application name: ../x");
    }
    EXPECT_EQ(RUX_IO->UserName(), "ann lee") << "a refused binding keeps the last one";
    EXPECT_FALSE(QFileInfo::exists(Cache() + "usr/bob")) << "no folder before the check";
    EXPECT_EQ(QDir(OwnRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList({"cache", "data", "logs"}));
}

TEST_F(RuxIOTest, SetRootUnbindsAndAddsTheDelimiter)
{
    RUX_IO->BindTo("ann", "crm");
    const QString other = FRoot.path() + "/other";
    // Neither root ends in a slash here, and both get one. The sys folder is made under the new
    // root at once, while the old user and application are forgotten and must be bound again.
    RUX_IO->SetRoot(other, "https://h.example/base");
    EXPECT_EQ(RUX_IO->UserName(), "");
    EXPECT_EQ(RUX_IO->AppName(), "");
    EXPECT_EQ(RUX_IO->PathOf("sys:x"), other + "/sys/x");
    EXPECT_EQ(RUX_IO->URLOf("sys:x"), "https://h.example/base/sys/x");
    EXPECT_TRUE(QFileInfo(other + "/sys").isDir());
}

TEST_F(RuxIOTest, WithoutFileServerThereAreNoUrls)
{
    // An empty server address gives an empty URL, not a relative one; local paths go on working.
    RUX_IO->SetRoot(Cache(), "");
    EXPECT_EQ(RUX_IO->URLOf("sys:x.png"), "");
    EXPECT_EQ(RUX_IO->PathOf("sys:x.png"), Cache() + "sys/x.png");
}

TEST_F(RuxIOTest, ThereCanBeOnlyOne)
{
    try {
        _RUX_IO second;
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "There can be only one _RUX_IO");
    }
    // Neither the constructor nor InitRuxIO may replace the running instance, and the failed
    // attempts must leave it in place.
    EXPECT_THROW(InitRuxIO(), Exception);
    EXPECT_NE(RUX_IO, nullptr);
}

} // namespace
