/*
 * Turns a document into RTF in two walks over the same tree of frames and blocks. RTF wants its
 * font, colour and list tables ahead of the text, so the first walk only gathers them, the header
 * is written from what was gathered, and the second walk writes the text and refers to the tables
 * by index. Both walks must judge a font, colour or list the same way, or the second would look up
 * something the first never stored. All output is appended to one byte array, so the order of the
 * calls is the order of the output.
 */
#include "RtfWriter.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

int Twips(qreal APoints)
{
    return static_cast<int>(std::lround(APoints * 20));
}

QByteArray Number(qint64 AValue)
{
    return QByteArray::number(AValue);
}

// Text with RTF's special characters escaped; everything outside ASCII as \u with the
// fallback "?" written as \'3f (some readers take a plain fallback for the whole next word).
QByteArray EscapeText(const QString &AText)
{
    QByteArray out;
    out.reserve(AText.size());
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The space ends the control word and is swallowed by the reader; without it a
            // following "x" would make the word \tabx.
            out += "\\tab ";
        } else if (u == QChar::LineSeparator || u == QChar::ParagraphSeparator || u == '\n') {
            out += "\\line ";
        } else if (u == 0xA0) {
            out += "\\~";
        } else if (u == 0xAD) {
            out += "\\-";
        } else if (u == 0x2011) {
            out += "\\_";
        } else if (u < 0x20 || u == QChar::ObjectReplacementCharacter) {
            // Other control characters are dropped, and the object replacement character stands
            // for a picture, which WriteRuns hands to WriteImage.
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + Number(u > 32767 ? int(u) - 65536 : int(u)) + "\\'3f";
        }
    }
    return out;
}

struct TListInfo
{
    int Number; // \ls and \listid
    QTextListFormat::Style Style;
};

class TRtfWriter
{
public:
    explicit TRtfWriter(const QTextDocument &ADocument)
        : FDocument(ADocument)
    { }

    QByteArray Write();

private:
    const QTextDocument &FDocument;
    // The position in this list is the \f number; entry 0 is the document's default font.
    QStringList FFonts;
    // Position i is \cf number i + 1, because 0 stands for the automatic colour.
    QList<QColor> FColors;
    std::map<const QTextList *, TListInfo> FLists;
    QByteArray FOut;

    void Collect(QTextFrame *AFrame);
    void CollectBlock(const QTextBlock &ABlock);
    int FontIndex(const QTextCharFormat &AFormat) const;
    int ColorIndex(const QTextCharFormat &AFormat) const;
    void WriteHeader();
    void WriteListTable();
    void WriteFrame(QTextFrame *AFrame, bool AInCell);
    void WriteTable(QTextTable *ATable);
    void WriteCell(const QTextTableCell &ACell);
    void WriteBlockStart(const QTextBlock &ABlock, bool AInCell);
    void WriteRuns(const QTextBlock &ABlock);
    void WriteImage(const QTextImageFormat &AFormat);
};

QString FamilyOf(const QTextCharFormat &AFormat)
{
    const QStringList families = AFormat.fontFamilies().toStringList();
    return families.isEmpty() ? QString() : families.first();
}

// Descends into child frames, tables with their cells included, so text nested at any depth is
// seen before the header is written.
void TRtfWriter::Collect(QTextFrame *AFrame)
{
    for (auto it = AFrame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame())
            Collect(child);
        else
            CollectBlock(it.currentBlock());
    }
}

void TRtfWriter::CollectBlock(const QTextBlock &ABlock)
{
    if (QTextList *list = ABlock.textList(); list && !FLists.count(list)) {
        const int number = static_cast<int>(FLists.size()) + 1;
        FLists[list] = {number, list->format().style()};
    }
    for (auto it = ABlock.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        const QString family = FamilyOf(format);
        if (!family.isEmpty() && !FFonts.contains(family))
            FFonts.append(family);
        if (format.hasProperty(QTextFormat::ForegroundBrush)) {
            const QColor color = format.foreground().color();
            // A brush without a style paints nothing, so its colour is left out; ColorIndex
            // applies the same test before it searches.
            if (format.foreground().style() != Qt::NoBrush && !FColors.contains(color))
                FColors.append(color);
        }
    }
}

int TRtfWriter::FontIndex(const QTextCharFormat &AFormat) const
{
    const QString family = FamilyOf(AFormat);
    return family.isEmpty() ? 0 : static_cast<int>(FFonts.indexOf(family));
}

int TRtfWriter::ColorIndex(const QTextCharFormat &AFormat) const
{
    if (!AFormat.hasProperty(QTextFormat::ForegroundBrush)
        || AFormat.foreground().style() == Qt::NoBrush)
        return 0;
    return static_cast<int>(FColors.indexOf(AFormat.foreground().color())) + 1;
}

QByteArray TRtfWriter::Write()
{
    // Goes in before Collect so that it gets index 0, which the header names with \deff0.
    FFonts.append(FDocument.defaultFont().family());
    Collect(FDocument.rootFrame());
    WriteHeader();
    WriteFrame(FDocument.rootFrame(), false);
    FOut += "}\n";
    return FOut;
}

void TRtfWriter::WriteHeader()
{
    FOut += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < FFonts.size(); ++i)
        FOut += "{\\f" + Number(i) + "\\fnil\\fcharset0 " + EscapeText(FFonts[i]) + ";}";
    // The lone semicolon is the empty entry 0, the automatic colour, and shifts the collected
    // colours to 1 and up.
    FOut += "}\n{\\colortbl;";
    for (const QColor &color : FColors)
        FOut += "\\red" + Number(color.red()) + "\\green" + Number(color.green()) + "\\blue"
            + Number(color.blue()) + ";";
    FOut += "}\n";
    WriteListTable();
}

// One list per Qt list, with the same style on all nine levels; a paragraph's level is its
// list's indent.
void TRtfWriter::WriteListTable()
{
    if (FLists.empty())
        return;
    // FLists is sorted by address; sorting again by number gives the same table for the same
    // document, wherever its lists lie in memory.
    std::map<int, QTextListFormat::Style> ordered;
    for (const auto &[list, info] : FLists)
        ordered[info.Number] = info.Style;
    FOut += "{\\*\\listtable";
    for (const auto &[number, style] : ordered) {
        FOut += "{\\list\\listtemplateid" + Number(number) + "\\listhybrid";
        for (int level = 0; level < 9; ++level) {
            int nfc = 0;
            // \'02 is the length of the label: the placeholder for this level's number and a full
            // stop. \levelnumbers says that the placeholder is at position 1. A decimal level thus
            // shows "1.", "2." and so on.
            QByteArray text = "{\\leveltext\\'02\\'0" + Number(level) + ".;}{\\levelnumbers\\'01;}";
            switch (style) {
            case QTextListFormat::ListDisc:
            case QTextListFormat::ListCircle:
            case QTextListFormat::ListSquare: {
                nfc = 23;
                const int bullet = style == QTextListFormat::ListCircle ? 0x25E6
                    : style == QTextListFormat::ListSquare              ? 0x25AA
                                                                        : 0x2022;
                text = "{\\leveltext\\'01\\u" + Number(bullet) + " ?;}{\\levelnumbers;}";
                break;
            }
            case QTextListFormat::ListUpperRoman:
                nfc = 1;
                break;
            case QTextListFormat::ListLowerRoman:
                nfc = 2;
                break;
            case QTextListFormat::ListUpperAlpha:
                nfc = 3;
                break;
            case QTextListFormat::ListLowerAlpha:
                nfc = 4;
                break;
            default:
                break;
            }
            // Each level is indented half an inch (720 twips) further, with the label hanging 360
            // twips to the left: level 2 gives \fi-360\li2160.
            FOut += "{\\listlevel\\levelnfc" + Number(nfc) + "\\levelnfcn" + Number(nfc)
                + "\\leveljc0\\levelstartat1\\levelfollow0" + text + "\\fi-360\\li"
                + Number(720 * (level + 1)) + "}";
        }
        FOut += "\\listid" + Number(number) + "}";
    }
    FOut += "}\n{\\*\\listoverridetable";
    // Paragraphs name a list through \ls, which points into this override table and not at
    // \listid; both use the same number here.
    for (const auto &entry : ordered)
        FOut += "{\\listoverride\\listid" + Number(entry.first) + "\\listoverridecount0\\ls"
            + Number(entry.first) + "}";
    FOut += "}\n";
}

void TRtfWriter::WriteFrame(QTextFrame *AFrame, bool AInCell)
{
    for (auto it = AFrame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(child); table && !AInCell)
                WriteTable(table);
            else
                WriteFrame(child, AInCell);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        WriteBlockStart(block, AInCell);
        WriteRuns(block);
        FOut += "\\par\n";
    }
}

void TRtfWriter::WriteTable(QTextTable *ATable)
{
    const int columns = ATable->columns();
    const QList<QTextLength> widths = ATable->format().columnWidthConstraints();
    for (int row = 0; row < ATable->rows(); ++row) {
        FOut += "\\trowd\\trgaph108";
        int bound = 0;
        for (int column = 0; column < columns; ++column) {
            const bool fixed
                = widths.size() == columns && widths[column].type() == QTextLength::FixedLength;
            // \cellx is the right edge of a cell, hence the running sum. Without fixed widths
            // three columns end at 3000, 6000 and 9000; the minimum of 1 keeps the edges rising
            // when a fixed width is zero or negative.
            bound += fixed ? std::max(Twips(widths[column].rawValue()), 1) : 9000 / columns;
            FOut += "\\cellx" + Number(bound);
        }
        FOut += "\n";
        for (int column = 0; column < columns; ++column)
            WriteCell(ATable->cellAt(row, column));
        FOut += "\\row\n";
    }
}

// The blocks of a cell, the last one ending with \cell instead of \par. Frames inside a cell
// (nested tables) are written as their paragraphs.
void TRtfWriter::WriteCell(const QTextTableCell &ACell)
{
    QList<QTextBlock> blocks;
    std::function<void(QTextFrame::iterator)> gather = [&](QTextFrame::iterator AIt) {
        for (; !AIt.atEnd(); ++AIt) {
            if (QTextFrame *child = AIt.currentFrame())
                gather(child->begin());
            else
                blocks.append(AIt.currentBlock());
        }
    };
    gather(ACell.begin());
    for (int i = 0; i < blocks.size(); ++i) {
        WriteBlockStart(blocks[i], true);
        WriteRuns(blocks[i]);
        FOut += i + 1 < blocks.size() ? "\\par\n" : "\\cell\n";
    }
    // Even an empty cell needs its \cell, or the next cells of the row would move one column to
    // the left.
    if (blocks.isEmpty())
        FOut += "\\pard\\intbl\\cell\n";
}

void TRtfWriter::WriteBlockStart(const QTextBlock &ABlock, bool AInCell)
{
    const QTextBlockFormat format = ABlock.blockFormat();
    // Resets paragraph and character formatting, which RTF otherwise carries over from the
    // paragraph before; \intbl must follow, as \pard clears it too.
    FOut += "\\pard\\plain";
    if (AInCell)
        FOut += "\\intbl";
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter)
        FOut += "\\qc";
    else if (align & (Qt::AlignRight | Qt::AlignTrailing))
        FOut += "\\qr";
    else if (align & Qt::AlignJustify)
        FOut += "\\qj";
    else
        FOut += "\\ql";
    if (QTextList *list = ABlock.textList(); list && FLists.count(list)) {
        // Qt counts indents from 1 and RTF levels from 0 to 8: indent 2 gives \ilvl1 with \li1440,
        // the same indent as in the list table.
        const int level = std::clamp(list->format().indent() - 1, 0, 8);
        FOut += "\\ls" + Number(FLists.at(list).Number) + "\\ilvl" + Number(level) + "\\li"
            + Number(720 * (level + 1)) + "\\fi-360";
    } else {
        if (const int left = Twips(format.leftMargin()))
            FOut += "\\li" + Number(left);
        if (const int right = Twips(format.rightMargin()))
            FOut += "\\ri" + Number(right);
        if (const int first = Twips(format.textIndent()))
            FOut += "\\fi" + Number(first);
    }
    FOut += ' ';
}

void TRtfWriter::WriteRuns(const QTextBlock &ABlock)
{
    for (auto it = ABlock.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            // Qt joins neighbouring pictures of the same format into one fragment, with one
            // character for each picture.
            for (int i = 0; i < fragment.length(); ++i)
                WriteImage(format.toImageFormat());
            continue;
        }
        // Each run is a group, so its formatting ends at the closing brace and the next run starts
        // from \plain.
        FOut += "{\\f" + Number(FontIndex(format));
        const qreal size = format.fontPointSize();
        // \fs counts half points, so 10.5 points become 21. A size of 0 means that the format sets
        // none in points.
        if (size > 0)
            FOut += "\\fs" + Number(std::lround(size * 2));
        if (format.fontWeight() >= QFont::DemiBold)
            FOut += "\\b";
        if (format.fontItalic())
            FOut += "\\i";
        if (format.fontUnderline())
            FOut += "\\ul";
        if (format.fontStrikeOut())
            FOut += "\\strike";
        if (const int color = ColorIndex(format))
            FOut += "\\cf" + Number(color);
        FOut += ' ' + EscapeText(fragment.text()) + '}';
    }
}

void TRtfWriter::WriteImage(const QTextImageFormat &AFormat)
{
    const QVariant resource
        = FDocument.resource(QTextDocument::ImageResource, QUrl(AFormat.name()));
    QImage image;
    // The resource may be a decoded picture or the bytes of an image file; anything else, or bytes
    // that don't decode, leaves the image null and nothing is written.
    if (resource.userType() == QMetaType::QImage)
        image = resource.value<QImage>();
    else if (resource.userType() == QMetaType::QPixmap)
        image = resource.value<QPixmap>().toImage();
    else if (resource.userType() == QMetaType::QByteArray)
        image.loadFromData(resource.toByteArray());
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The size set in the document wins over the picture's own; a width of 200 becomes
    // \picwgoal4000, while \picw stays the true pixel count.
    const qreal width = AFormat.width() > 0 ? AFormat.width() : image.width();
    const qreal height = AFormat.height() > 0 ? AFormat.height() : image.height();
    // The line end closes \pichgoal; without it the first hex digits would be read as more of its
    // parameter.
    FOut += "{\\pict\\pngblip\\picw" + Number(image.width()) + "\\pich" + Number(image.height())
        + "\\picwgoal" + Number(Twips(width)) + "\\pichgoal" + Number(Twips(height)) + "\n";
    const QByteArray hex = png.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128)
        FOut += hex.mid(i, 128) + '\n';
    FOut += "}";
}

} // namespace

QByteArray WriteRtf(const QTextDocument &ADocument)
{
    return TRtfWriter(ADocument).Write();
}
