/*
 * Reads small RTF texts into a QTextDocument, writes them out again and reads the result,
 * comparing a text dump of the document at both stages. One table drives this round trip, with
 * each case giving the RTF and the dump expected from either reading. Separate tests then cover
 * what a table of well-formed documents can't: the undo state, input that isn't RTF, unclosed
 * groups, the nesting limit and raw binary data.
 */
#include "TextDocumentDump.h"
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QBuffer>
#include <QImage>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Name becomes part of the test name, so it may hold only letters, digits and underscores. Dump is
// the expected result of both readings.
struct TRtfCase
{
    const char *Name;
    QByteArray Rtf;
    QString Dump;
};

// Makes GoogleTest print a failing case by its name rather than as raw bytes.
void PrintTo(const TRtfCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

// Builds a document with a 4x3 pixel PNG whose display size is set apart from its pixels: 1200 x
// 900 twips, at 20 per point, are the 60x45 of the dump. The \nonshppict group repeats the picture
// in another format for older readers; it must be skipped, or the dump would show a second image.
QByteArray PictureRtf()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "{\\rtf1 before{\\*\\shppict{\\pict\\pngblip\\picw4\\pich3\\picwgoal1200\\pichgoal900 "
        + png.toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}after}";
}

const TRtfCase RTF_CASES[] = {
    {"PlainParagraphs", "{\\rtf1\\ansi Hello world\\par Second line\\par}",
        "P[]Hello world\nP[]Second line"},
    {"CharacterStyles",
        "{\\rtf1 a{\\b bold}{\\i italic}{\\ul under}{\\strike gone}\\b on\\b0 off\\ulnone}",
        "P[]a{b:bold}{i:italic}{u:under}{s:gone}{b:on}off"},
    {"PlainResetsCharacterFormat", "{\\rtf1\\b\\i x\\plain y}", "P[]{b,i:x}y"},
    {"Colours",
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}{\\cf1 red}{\\cf2 "
        "green}\\cf0 auto}",
        "P[]{color=#ff0000:red}{color=#008000:green}auto"},
    {"FontsAndSizes",
        "{\\rtf1\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern\\fcharset0 Courier "
        "New;}}{\\f1\\fs20 code}{\\fs36 big}}",
        "P[]{size=10,font=Courier New:code}{size=18,font=Helvetica:big}"},
    {"Alignment", "{\\rtf1\\qc centre\\par\\pard\\qr right\\par\\pard\\qj just\\par\\pard left}",
        "P[center]centre\nP[right]right\nP[justify]just\nP[]left"},
    {"Indents", "{\\rtf1\\li720\\ri360\\fi-360 indented\\par\\pard flush}",
        "P[left=36,right=18,first=-18]indented\nP[]flush"},
    {"CodePages",
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset204 "
        "Arial;}{\\f2\\fcharset128 Mincho;}}caf\\'e9 {\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2} "
        "{\\f2 \\'82\\'a0}}",
        "P[]{font=Arial:café Привет }{font=Mincho:あ}"},
    {"MacintoshCodePage", "{\\rtf1\\mac caf\\'8e}", "P[]café"},
    {"UnicodeWithFallbacks",
        "{\\rtf1\\uc1 \\u1055?\\u1088?{\\uc2\\u8364\\'80\\'81}\\u8364?\\u-10179?\\u-8704?!}",
        "P[]Пр€€😀!"},
    {"SpecialCharacters", "{\\rtf1 a\\line b\\tab c\\~d \\{x\\}\\\\}",
        "P[]a<br>b<tab>c\u00a0d {x}\\"},
    {"Lists",
        "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01"
        "\\u8226 ?;}{\\levelnumbers;}}{\\listlevel\\levelnfc23{\\leveltext\\'01\\u9702 "
        "?;}}\\listid7}{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers"
        "\\'01;}}\\listid9}}{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0"
        "\\ls1}{\\listoverride\\listid9\\ls2}}"
        "{\\listtext \\'95\\tab}\\ls1\\li720 one\\par{\\listtext \\'95\\tab}\\ls1\\ilvl1 "
        "nested\\par\\pard{\\listtext 1.\\tab}\\ls2 first\\par\\pard\\ls2 second\\par\\pard "
        "after}",
        "P[list=disc/1]one\nP[list=circle/2]nested\nP[list=decimal/1]first\n"
        "P[list=decimal/1]second\nP[]after"},
    {"Table",
        "{\\rtf1 before\\par\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\par "
        "b2\\cell\\row\\trowd\\cellx2000\\cellx4000\\pard\\intbl c\\cell\\cell\\row\\pard "
        "after}",
        "P[]before\nT 2x2\n C0,0 P[]a\n C0,1 P[]b / P[]b2\n C1,0 P[]c\n C1,1 P[]\nP[]after"},
    {"Picture", PictureRtf(), "P[]before{img 60x45}after"},
    {"UnknownDestinationsAndFields",
        "{\\rtf1{\\*\\unknown secret}{\\*\\generator Foo;}{\\info{\\title T}}{\\stylesheet{\\s0 "
        "Normal;}}shown {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}{\\*\\blob "
        "\\bin4 }}{{}\\bogus  kept}",
        "P[]shown link kept"},
};

class RtfRoundTripTest : public testing::TestWithParam<TRtfCase>
{ };

// Both readings are held against the same fixed dump, so a writer that loses something can't be
// hidden by a reader that loses it too.
TEST_P(RtfRoundTripTest, ReadsTheDocumentAndWritesItBackUnchanged)
{
    QTextDocument first;
    ReadRtf(GetParam().Rtf, first);
    EXPECT_EQ(DumpDocument(first).toStdString(), GetParam().Dump.toStdString());

    const QByteArray written = WriteRtf(first);
    QTextDocument second;
    const TRtfReadResult result = ReadRtf(written, second);
    // Only RTF of our own making has to be free of warnings; those of the first reading aren't
    // checked.
    EXPECT_TRUE(result.Warnings.isEmpty()) << result.Warnings.join("\n").toStdString();
    EXPECT_EQ(DumpDocument(second).toStdString(), GetParam().Dump.toStdString())
        << written.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Documents, RtfRoundTripTest, testing::ValuesIn(RTF_CASES),
    [](const testing::TestParamInfo<TRtfCase> &AInfo) { return AInfo.param.Name; });

// Loading replaces the old content and isn't an editing step. Undo stays enabled for later edits
// but has nothing to take back, so undo() changes nothing.
TEST(RtfReaderTest, LeavesTheDocumentUnmodifiedWithNothingToUndo)
{
    QTextDocument document;
    document.setPlainText("old");
    ReadRtf("{\\rtf1 new {\\b text}\\par more}", document);
    EXPECT_FALSE(document.isUndoAvailable());
    EXPECT_FALSE(document.isModified());
    EXPECT_TRUE(document.isUndoRedoEnabled());
    document.undo();
    EXPECT_EQ(document.toPlainText(), "new text\nmore");
}

TEST(RtfReaderTest, ReadsInputWithoutRtfHeaderAsPlainUtf8Text)
{
    QTextDocument document;
    // The literal is split because a hex escape takes as many hex digits as follow: "\x9fe" would
    // be read as one escape.
    ReadRtf("Gr\xc3\xbc\xc3\x9f"
            "e {\\b no}\nzwei",
        document);
    EXPECT_EQ(document.toPlainText(), "Grüße {\\b no}\nzwei");
}

// Text read before the end of the input is kept with its format. Two groups are open at that
// point, the document itself and the bold one, and a single warning reports them together.
TEST(RtfReaderTest, ClosesUnterminatedGroupsWithAWarning)
{
    QTextDocument document;
    const TRtfReadResult result = ReadRtf("{\\rtf1 start {\\b open", document);
    EXPECT_EQ(DumpDocument(document), "P[]start {b:open}");
    ASSERT_EQ(result.Warnings.size(), 1);
    EXPECT_TRUE(result.Warnings[0].contains("2 open group")) << result.Warnings[0].toStdString();
}

TEST(RtfReaderTest, RefusesGroupsNestedTooDeeply)
{
    QTextDocument document;
    // The opening group counts as well, so this goes 11 levels over the limit.
    const QByteArray deep = "{\\rtf1 " + QByteArray(RTF_MAX_NESTING + 10, '{') + "x";
    try {
        ReadRtf(deep, document);
        FAIL() << "no error";
    } catch (const ERtfError &AError) {
        EXPECT_EQ(AError.Message(), "RTF groups are nested deeper than 512 levels");
    }
    // One opening group plus RTF_MAX_NESTING - 1 more reaches the limit exactly, which is still
    // accepted. The document of the failed reading is used again here.
    const QByteArray deepest = "{\\rtf1 " + QByteArray(RTF_MAX_NESTING - 1, '{') + "x";
    EXPECT_NO_THROW(ReadRtf(deepest, document));
    EXPECT_EQ(document.toPlainText(), "x");
}

TEST(RtfReaderTest, TakesBinaryDataWithBracesAndTruncatedDataWithoutOverrun)
{
    QTextDocument document;
    // \bin5 takes the five bytes "}{}{}" as data. The next brace closes the group, and "b" is text
    // again.
    ReadRtf("{\\rtf1 a{\\*\\data\\bin5 }{}{}}b}", document);
    EXPECT_EQ(document.toPlainText(), "ab");
    // The announced length is far beyond the two bytes left, so reading has to stop at the end of
    // the input; the text before the picture stays.
    ReadRtf("{\\rtf1 a{\\pict\\bin999999 xy", document);
    EXPECT_EQ(document.toPlainText(), "a");
}

} // namespace
