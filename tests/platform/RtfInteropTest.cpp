// RTF from and to other programs: files that LibreOffice Writer wrote (made once by
// data/rtf/make-libreoffice-rtf.sh and committed) read back, and what we write read by unrtf.
#include "TextDocumentDump.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. If the file can't
// be opened, the test is marked as failed and goes on with empty data.
QByteArray ReadData(const QString &AName)
{
    QFile file(QStringLiteral(QOR_PLATFORM_TEST_DATA "/rtf/") + AName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AName.toStdString();
    return file.readAll();
}

struct TWordProcessorCase
{
    const char *File;
    QString Dump;
};

// GoogleTest finds this by argument type and prints the file name for a parameter, instead of its
// raw bytes.
void PrintTo(const TWordProcessorCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.File;
}

// LibreOffice names its default font in every run.
const QString SERIF = "font=Liberation Serif";

// In the dumps a capital F is a placeholder for the default font: "{b,F:bold}" becomes
// "{b,font=Liberation Serif:bold}". The replacement runs over the joined text and hits every
// capital F, so expected words must not contain one. Lengths are in points: two centimetres are
// 1134 twips, and 1134 / 20 gives 56.7.
const TWordProcessorCase WORD_PROCESSOR_CASES[] = {
    {"formatting.rtf",
        QStringList {"P[]{F:Plain }{b,F:bold}{F: }{i,F:italic}{F: }{u,F:underlined}{F: }{s,F:"
                     "struck}{F: text.}",
            "P[]{F,color=#c00000:Red words}{F: and }{font=Liberation Mono:mono words}{F: and "
            "}{size=24,F:big words}{F:.}",
            "P[center]{F:Centred line}", "P[right]{F:Right line}",
            "P[left=56.7]{F:Indented by two centimetres}"}
            .join("\n")
            .replace("F", SERIF)},
    {"lists-and-table.rtf",
        QStringList {"P[]{F:Shopping}", "P[list=disc/1]{F:apples}", "P[list=disc/1]{F:pears}",
            "P[list=decimal/1]{F:first step}", "P[list=decimal/1]{F:second step}", "T 2x2",
            " C0,0 P[]{F:north}", " C0,1 P[]{F:south}", " C1,0 P[]{F:east}", " C1,1 P[]{F:west}",
            "P[]{F:After the table}"}
            .join("\n")
            .replace("F", SERIF)},
    {"languages.rtf",
        QStringList {"P[]{F:Grüße aus Köln, café crème}", "P[]{F:Привет, мир}",
            "P[]{F:Καλημέρα κόσμε}", "P[]{F:こんにちは世界}", "P[]{F:Zażółć gęślą jaźń}"}
            .join("\n")
            .replace("F", SERIF)},
};

// Both tests below share this fixture, so a file added to the table is read back and also passed
// through unrtf.
class RtfFromWordProcessorTest : public testing::TestWithParam<TWordProcessorCase>
{ };

TEST_P(RtfFromWordProcessorTest, ReadsWhatLibreOfficeWrote)
{
    QTextDocument document;
    const TRtfReadResult result
        = ReadRtf(ReadData(QString("libreoffice/") + GetParam().File), document);
    // Warnings are checked apart from the dump, since a reader can skip something and still
    // produce the expected text.
    EXPECT_TRUE(result.Warnings.isEmpty()) << result.Warnings.join("\n").toStdString();
    EXPECT_EQ(DumpDocument(document).toStdString(), GetParam().Dump.toStdString());
}

// What unrtf makes of our RTF, as HTML read by Qt, compared as plain text with blanks
// collapsed (unrtf's text mode mangles characters outside ASCII).
TEST_P(RtfFromWordProcessorTest, WritesRtfThatUnrtfReadsToTheSameText)
{
    const QString unrtf = QStandardPaths::findExecutable("unrtf");
    ASSERT_FALSE(unrtf.isEmpty()) << "unrtf is missing; scripts/setup installs it";
    QTextDocument document;
    ReadRtf(ReadData(QString("libreoffice/") + GetParam().File), document);
    QTemporaryDir folder;
    QFile file(folder.filePath("ours.rtf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WriteRtf(document));
    // Closing flushes the buffered bytes, so that unrtf, a separate process, sees the whole file.
    file.close();

    QProcess process;
    process.start(unrtf, {"--html", file.fileName()});
    ASSERT_TRUE(process.waitForFinished(60000));
    // The exit code is checked before the output is used, so a failed conversion shows unrtf's own
    // message rather than a text difference.
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QTextDocument html;
    html.setHtml(QString::fromUtf8(process.readAllStandardOutput()));
    // simplified() turns line breaks and runs of blanks into single blanks on both sides, so this
    // compares words and their order, not paragraphs, tables or formatting.
    EXPECT_EQ(html.toPlainText().simplified().toStdString(),
        document.toPlainText().simplified().toStdString());
}

INSTANTIATE_TEST_SUITE_P(LibreOffice, RtfFromWordProcessorTest,
    testing::ValuesIn(WORD_PROCESSOR_CASES),
    [](const testing::TestParamInfo<TWordProcessorCase> &AInfo) {
        // GoogleTest allows only letters, digits and underscores in these names:
        // "lists-and-table.rtf" loses its extension and its hyphens and becomes "listsandtable".
        return QString(AInfo.param.File).section('.', 0, 0).remove('-').toStdString();
    });

} // namespace
