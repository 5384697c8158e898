// The gallery command's plan, from its dry run: which application is shot in which style and
// under which file name, for a scenario written by the test. The styles and their order come
// from the station's own style table, and every file name ends in the style's resource name.
#include "UI.Shared.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two applications alice may run, one only bob may run (who has no clear password, so the
// gallery cannot log him in) and one nobody may run.
const QByteArray Scenario = R"({
  "users": [
    {"name": "alice", "password": "wonder-land", "apps": ["crm", "Stock"]},
    {"name": "bob", "md5": "0d107d09f5bbe40cade3de5c71e9e9b7", "apps": ["secret"]}
  ],
  "apps": [
    {"name": "crm", "screens": ["Desktop"]},
    {"name": "secret", "screens": ["Desktop"]},
    {"name": "Stock", "screens": ["Desktop"]},
    {"name": "orphan", "screens": ["Desktop"]}
  ]
})";

struct TRun
{
    int ExitCode = -1;
    QStringList Lines;
    QString Errors;
};

TRun RunGallery(const QStringList &AArgs)
{
    QProcess process;
    process.setWorkingDirectory(QStringLiteral(OSTREL_SOURCE_DIR));
    process.start(QStringLiteral("bash"), QStringList {QStringLiteral("scripts/gallery")} + AArgs);
    TRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.Errors = QStringLiteral("scripts/gallery did not end");
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.Errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The expected line of one shot: application, style name and file, tab-separated.
QString Shot(const QString &AOut, const QString &AApp, const QString &AFileApp, size_t AStyle)
{
    const TStyleDefinition &style = STYLE_DEFINITIONS[AStyle];
    return QStringList {AApp, QString::fromLatin1(style.StyleName),
        QDir(AOut).filePath(AFileApp + '-' + QString::fromLatin1(style.ResourceBase) + ".png")}
        .join('\t');
}

QStringList AllStyles(const QString &AOut, const QString &AApp, const QString &AFileApp)
{
    QStringList lines;
    for (size_t style = 0; style < STYLE_DEFINITIONS.size(); ++style)
        lines << Shot(AOut, AApp, AFileApp, style);
    return lines;
}

class GalleryScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        QFile file(FDir.filePath(QStringLiteral("scenario.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Scenario);
        FScenario = file.fileName();
        FOut = FDir.filePath(QStringLiteral("pictures"));
    }

    // A dry run on the test's scenario and output folder with further options.
    TRun DryRun(const QStringList &AArgs = {})
    {
        return RunGallery(QStringList {QStringLiteral("--dry-run"), QStringLiteral("--scenario"),
                              FScenario, QStringLiteral("--out"), FOut}
            + AArgs);
    }

    QTemporaryDir FDir;
    QString FScenario;
    QString FOut;
};

TEST_F(GalleryScriptTest, PlansEveryApplicationALoginCanOpenInEveryStyleInListOrder)
{
    const TRun run = DryRun();
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    // "Stock" is shot but named in lower case; "secret" and "orphan" are left out with a note.
    const QStringList expected = AllStyles(FOut, QStringLiteral("crm"), QStringLiteral("crm"))
        + AllStyles(FOut, QStringLiteral("Stock"), QStringLiteral("stock"));
    EXPECT_EQ(run.Lines, expected);
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("\"secret\"; it is left out")))
        << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("\"orphan\"; it is left out")))
        << run.Errors.toStdString();
    EXPECT_FALSE(QDir(FOut).exists()) << "a dry run makes nothing";
}

TEST_F(GalleryScriptTest, RestrictsTheRunToTheNamedApplicationsAndStylesInTheGivenOrder)
{
    const TRun run = DryRun({QStringLiteral("--apps"), QStringLiteral("Stock,crm"),
        QStringLiteral("--styles"), QStringLiteral("Sapphire Kamri,Dark")});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    const QString stock = QStringLiteral("Stock");
    const QString crm = QStringLiteral("crm");
    EXPECT_EQ(run.Lines,
        (QStringList {Shot(FOut, stock, QStringLiteral("stock"), 5),
            Shot(FOut, stock, QStringLiteral("stock"), 0), Shot(FOut, crm, crm, 5),
            Shot(FOut, crm, crm, 0)}));
}

TEST_F(GalleryScriptTest, DefaultScenarioPlansSevenPicturesForEachDemoApplication)
{
    const TRun run = RunGallery({QStringLiteral("--dry-run")});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    ASSERT_FALSE(run.Lines.isEmpty());
    EXPECT_EQ(run.Lines.size() % qsizetype(STYLE_DEFINITIONS.size()), 0);
    for (const QString &line : run.Lines)
        EXPECT_TRUE(line.section('\t', 2).startsWith(
            QStringLiteral(OSTREL_SOURCE_DIR) + QStringLiteral("/docs/gallery/")))
            << line.toStdString();
}

struct TBadOptions
{
    const char *Name;
    QStringList Args;
    const char *Message;
};

class GalleryScriptBadOptionsTest : public GalleryScriptTest,
                                    public ::testing::WithParamInterface<TBadOptions>
{ };

TEST_P(GalleryScriptBadOptionsTest, RefusesTheRunNamingWhatIsWrong)
{
    const TRun run = DryRun(GetParam().Args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Lines.isEmpty()) << run.Lines.join('\n').toStdString();
    EXPECT_TRUE(run.Errors.contains(QString::fromUtf8(GetParam().Message)))
        << run.Errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Options, GalleryScriptBadOptionsTest,
    ::testing::Values(
        TBadOptions {"UnknownApplication", {QStringLiteral("--apps"), QStringLiteral("crm,zoo")},
            "unknown application \"zoo\""},
        // Style names are the list's own, blanks and capitals included.
        TBadOptions {"StyleByFileName", {QStringLiteral("--styles"), QStringLiteral("copper-dark")},
            "unknown style \"copper-dark\""},
        TBadOptions {"WidthNotANumber", {QStringLiteral("--width"), QStringLiteral("wide")},
            "--width needs a number"},
        TBadOptions {"TooManyColours", {QStringLiteral("--colors"), QStringLiteral("257")},
            "--colors needs 0 or a number from 2 to 256"},
        TBadOptions {"UnknownOption", {QStringLiteral("--fast")}, "unknown option --fast"}),
    [](const ::testing::TestParamInfo<TBadOptions> &AInfo) {
        return std::string(AInfo.param.Name);
    });

} // namespace
