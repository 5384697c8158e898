// The rich-text editor widget: formats by file extension, saving and loading HTML, RTF and PDF,
// the tool bar following the format at the cursor, undo after loading, read errors, and server
// HTML that must not make the editor read local files or fetch addresses.
#include "ControlsFixture.h"
#include "LocalHttpServer.h"
#include "QOR.h"
#include "TextDocumentDump.h"
#include "widgets/NYV.RichEdit.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontComboBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace {

// Encodes in memory. The size is what later identifies a picture, so callers give each one a
// different size.
QByteArray Png(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// ASSERT_TRUE needs a void function and on failure leaves only this helper, so the calling test
// runs on. Folders on the way to the file are created.
void WriteFile(const QString &APath, const QByteArray &AData)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AData);
}

// Gives an empty array when the file cannot be opened.
QByteArray ReadFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Name becomes the end of the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
struct TFormatCase
{
    const char *Name;
    QString FileName;
    TRichDocumentFormat Format;
};

// googletest finds this overload by its name and argument type and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const TFormatCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

// Case does not matter, and the extension must match as a whole: "page.htmlx" is not HTML. What is
// neither HTML nor PDF counts as RTF, even ".txt" or no extension, and a dot in a folder name is
// ignored, as in "site.html/index".
const TFormatCase FORMAT_CASES[] = {
    {"Html", "app:docs/page.html", rdfHtml},
    {"UpperCaseHtm", "PAGE.HTM", rdfHtml},
    {"Pdf", "report.Pdf", rdfPdf},
    {"Rtf", "letter.rtf", rdfRtf},
    {"Txt", "notes.txt", rdfRtf},
    {"NoExtension", "README", rdfRtf},
    {"DotInFolderOnly", "site.html/index", rdfRtf},
    {"LongerExtension", "page.htmlx", rdfRtf},
};

class RichDocumentFormatTest : public testing::TestWithParam<TFormatCase>
{ };

TEST_P(RichDocumentFormatTest, FollowsTheFileExtension)
{
    EXPECT_EQ(RichDocumentFormatOf(GetParam().FileName), GetParam().Format);
}

INSTANTIATE_TEST_SUITE_P(Names, RichDocumentFormatTest, testing::ValuesIn(FORMAT_CASES),
    [](const testing::TestParamInfo<TFormatCase> &AInfo) { return AInfo.param.Name; });

class RichEditWidgetTest : public testing::Test
{
protected:
    // The resource folder has to be set before a document is loaded, as pictures are shown only
    // from inside it.
    void SetUp() override
    {
        Edit.resize(600, 400);
        Edit.Editor().SetResourceFolder(Folder.path() + "/cache");
    }
    QString CachePath(const QString &AName) const { return Folder.path() + "/cache/" + AName; }
    QTextDocument &Document() { return *Edit.Editor().document(); }
    // Writes and loads under the same name, so the extension in AName also decides how AData is
    // read.
    void Load(const QString &AName, const QByteArray &AData)
    {
        WriteFile(CachePath(AName), AData);
        Edit.LoadFile(CachePath(AName));
    }
    // A newly made cursor has no selection, so this also drops an earlier one. Setting it on the
    // editor is what makes the tool bar follow.
    void PlaceCursor(int APosition)
    {
        QTextCursor cursor(&Document());
        cursor.setPosition(APosition);
        Edit.Editor().setTextCursor(cursor);
    }
    bool Checked(const char *AAction) const { return Edit.Action(AAction)->isChecked(); }

    QTemporaryDir Folder;
    TNyvRichEdit Edit;
};

TEST_F(RichEditWidgetTest, SavesAndLoadsEachFormatByItsExtension)
{
    // \cf1 picks blue because the colour table starts with an empty entry 0. \qc centres the first
    // paragraph, and \pard resets that for the second, which is why the dump shows "P[]second".
    Load("in.rtf",
        "{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}\\qc plain {\\b bold}{\\cf1 "
        "blue}\\par\\pard second}");
    const QString dump = DumpDocument(Document());
    ASSERT_EQ(dump, "P[center]plain {b:bold}{color=#0000ff:blue}\nP[]second");

    Edit.SaveFile(CachePath("out.html"));
    EXPECT_TRUE(ReadFile(CachePath("out.html")).startsWith("<!DOCTYPE HTML"));
    Edit.SaveFile(CachePath("out.rtf"));
    EXPECT_TRUE(ReadFile(CachePath("out.rtf")).startsWith("{\\rtf1"));
    Edit.SaveFile(CachePath("out.txt"));
    EXPECT_TRUE(ReadFile(CachePath("out.txt")).startsWith("{\\rtf1"));
    // The three files were all saved from the document loaded above, before the first one is read
    // back, so a loss in one format cannot spread to the others.
    for (const char *name : {"out.html", "out.rtf", "out.txt"}) {
        Edit.LoadFile(CachePath(name));
        // HTML keeps the document's fonts: compare what the dump shows of both.
        EXPECT_EQ(DumpDocument(Document()).remove(QRegularExpression(",?font=[^:,]*")), dump)
            << name;
    }
}

TEST_F(RichEditWidgetTest, SavesAPdfWithTheDocumentsText)
{
    Load("in.rtf", "{\\rtf1 Quarterly {\\b report}\\par second page line}");
    Edit.SaveFile(CachePath("out.pdf"));
    const QByteArray pdf = ReadFile(CachePath("out.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF-")) << pdf.left(20).toStdString();
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    ASSERT_FALSE(pdftotext.isEmpty()) << "pdftotext is missing; scripts/setup installs it";
    QProcess process;
    // The "-" makes pdftotext write to standard output.
    process.start(pdftotext, {CachePath("out.pdf"), "-"});
    ASSERT_TRUE(process.waitForFinished(60000));
    // simplified() turns line breaks and the page end into single spaces, so the page number
    // follows the last word as " 1".
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).simplified(),
        "Quarterly report second page line 1"); // with the page number
}

TEST_F(RichEditWidgetTest, RefusesToReadAPdfAndKeepsTheDocumentOnAReadError)
{
    // This text is the witness: the three failing loads below must all leave it in place.
    Load("in.rtf", "{\\rtf1 kept}");
    WriteFile(CachePath("doc.pdf"), "%PDF-1.4");
    EXPECT_THROW(Edit.LoadFile(CachePath("doc.pdf")), EQorError);
    // 600 groups are opened and none is closed, which the reader must refuse with an error that
    // names the file.
    WriteFile(CachePath("deep.rtf"), "{\\rtf1 " + QByteArray(600, '{'));
    try {
        Edit.LoadFile(CachePath("deep.rtf"));
        FAIL() << "no error";
    } catch (const EQorError &AError) {
        EXPECT_TRUE(AError.Message().startsWith("Cannot read " + CachePath("deep.rtf")))
            << AError.Message().toStdString();
    }
    EXPECT_THROW(Edit.LoadFile(CachePath("missing.rtf")), EQorError);
    EXPECT_EQ(Document().toPlainText(), "kept");
}

TEST_F(RichEditWidgetTest, UndoRightAfterLoadingKeepsTheDocument)
{
    for (const char *name : {"a.rtf", "a.html"}) {
        Load(name,
            QByteArray(name).endsWith("html") ? "<p>loaded <b>text</b></p>"
                                              : "{\\rtf1 loaded {\\b text}}");
        EXPECT_FALSE(Edit.Action("undo")->isEnabled()) << name;
        EXPECT_FALSE(Document().isModified()) << name;
        // Called on the editor directly, past the disabled button, so a leftover undo step from
        // loading would show up as changed text.
        Edit.Editor().undo();
        EXPECT_EQ(Document().toPlainText(), "loaded text") << name;
    }
    // An edit after loading must be undoable again, so undo is not simply switched off.
    Edit.Editor().textCursor().insertText("more ");
    EXPECT_TRUE(Edit.Action("undo")->isEnabled());
}

TEST_F(RichEditWidgetTest, ToolBarButtonsFollowTheFormatAtTheCursor)
{
    // \fs counts half points, so \fs36 is 18 points, and text without \fs gets RTF's default of
    // 24, which is 12 points. Level type 23 is a bullet.
    Load("in.rtf",
        "{\\rtf1{\\fonttbl{\\f0 Liberation Sans;}{\\f1 Liberation Mono;}}{\\*\\listtable{\\list"
        "{\\listlevel\\levelnfc23}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1"
        "\\ls1}}plain {\\b\\i\\ul\\strike\\f1\\fs36 styled}\\par\\pard\\qr right\\par\\pard\\ls1 "
        "item}");
    // "plain " takes the positions 0 to 5 and "styled" starts at 6, so 8 is inside the styled word
    // and 2 below is inside the plain one.
    PlaceCursor(8);
    EXPECT_TRUE(
        Checked("bold") && Checked("italic") && Checked("underline") && Checked("strikeOut"));
    EXPECT_EQ(Edit.FontBox().currentFont().family(), "Liberation Mono");
    EXPECT_EQ(Edit.SizeBox().currentText(), "18");
    EXPECT_TRUE(Checked("alignLeft"));
    EXPECT_FALSE(Checked("bulletList"));
    PlaceCursor(2);
    // The buttons were on a moment ago, so this shows that they are also switched off again.
    EXPECT_FALSE(
        Checked("bold") || Checked("italic") || Checked("underline") || Checked("strikeOut"));
    EXPECT_EQ(Edit.SizeBox().currentText(), "12");
    PlaceCursor(Document().findBlockByNumber(1).position() + 2);
    EXPECT_TRUE(Checked("alignRight"));
    PlaceCursor(Document().findBlockByNumber(2).position() + 2);
    EXPECT_TRUE(Checked("bulletList"));
    EXPECT_FALSE(Checked("numberedList"));
}

TEST_F(RichEditWidgetTest, ToolBarButtonsShowTheFirstCharactersFormatAfterLoading)
{
    // After loading, the cursor stands at the start with no character before it, so the format has
    // to come from the character that follows.
    Load("bold.rtf", "{\\rtf1{\\b\\fs36 Title}\\par text}");
    EXPECT_TRUE(Checked("bold"));
    EXPECT_EQ(Edit.SizeBox().currentText(), "18");
    // Loaded over the bold document: the state of the previous one must not stay on the buttons.
    Load("plain.rtf", "{\\rtf1 plain {\\b bold}}");
    EXPECT_FALSE(Checked("bold"));
    EXPECT_EQ(Edit.SizeBox().currentText(), "12");
}

TEST_F(RichEditWidgetTest, ToolBarButtonsFormatTheSelection)
{
    Load("in.rtf", "{\\rtf1 one two}");
    QTextCursor cursor(&Document());
    // Positions 4 to 7 of "one two" select "two". Bold and colour apply to these three characters
    // only, while alignment and list apply to the whole paragraph.
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    Edit.Editor().setTextCursor(cursor);
    Edit.Action("bold")->trigger();
    Edit.Action("alignCenter")->trigger();
    Edit.Action("numberedList")->trigger();
    // Takes the place of the colour dialog and answers at once with green, which the dump shows as
    // #008000.
    Edit.SetColorChooser([](const QColor &, std::function<void(const QColor &)> ADone) {
        ADone(QColor(0, 128, 0));
    });
    Edit.Action("color")->trigger();
    EXPECT_EQ(DumpDocument(Document()), "P[center,list=decimal/1]one {b,color=#008000:two}");
    // A second click takes the paragraph out of the list but keeps its alignment and the character
    // formats.
    Edit.Action("numberedList")->trigger();
    EXPECT_EQ(DumpDocument(Document()), "P[center]one {b,color=#008000:two}");
    EXPECT_TRUE(Checked("bold"));
}

TEST_F(RichEditWidgetTest, SaveButtonAsksForASave)
{
    int asked = 0;
    // Counting the signal shows that one click asks exactly once.
    QObject::connect(&Edit, &TNyvRichEdit::SaveRequested, [&] { ++asked; });
    Edit.Action("save")->trigger();
    EXPECT_EQ(asked, 1);
}

// Server HTML names pictures by file: URLs, absolute and relative paths, network addresses and
// data: URLs. Only the data: URL and the file inside the resource folder are shown; every
// other picture is a transparent pixel, and nothing is fetched.
TEST_F(RichEditWidgetTest, ServerHtmlShowsOnlyDataUrlsAndCachedFiles)
{
    // With HTTP ready and a real server listening, a fetch would succeed and be recorded, so the
    // empty request list at the end is real proof.
    InitHttp();
    TLocalHttpServer server;
    server.SetFile("remote.png", Png(9, 9));
    // Lies beside the cache folder, not in it. From the page in cache/docs,
    // "../../outside/secret.png" leads to exactly this file.
    const QString secret = Folder.path() + "/outside/secret.png";
    WriteFile(secret, Png(7, 5));
    // The page is loaded from docs, so its plain "inside.png" is resolved against that folder.
    WriteFile(CachePath("docs/inside.png"), Png(3, 2));
    const QByteArray html = "<p>"
                            "<img src=\"file://"
        + secret.toUtf8() + "\"><img src=\"" + secret.toUtf8()
        + "\"><img src=\"../../outside/secret.png\"><img src=\"" + server.Url("remote.png").toUtf8()
        + "\"><img src=\"inside.png\"><img src=\"data:image/png;base64," + Png(2, 2).toBase64()
        + "\"></p>";
    Load("docs/page.html", html);
    Edit.grab(); // lays the document out, which loads its pictures

    QStringList sizes;
    for (QTextBlock block = Document().begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            // Asks the document for the picture under the name in the HTML, so the size tells what
            // was really shown for that source.
            const QImage image
                = Document()
                      .resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))
                      .value<QImage>();
            sizes << QString("%1x%2").arg(image.width()).arg(image.height());
        }
    }
    // In the order of the HTML: file URL, absolute path, relative path and network address are
    // placeholders, then come the cached file (3x2) and the data URL (2x2). A 7x5 or 9x9 would be
    // a picture that must not be shown.
    EXPECT_EQ(sizes.join(" "), "1x1 1x1 1x1 1x1 3x2 2x2");
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
