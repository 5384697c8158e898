// The builder's document side: the words of the text destination, the decoding of its bytes, and
// the text, paragraphs, lists, tables and pictures the cursor puts into the document.
#include "RtfBuilder.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace RtfReading {

namespace {

// Names the decoder for a code page. Pages without a name of their own follow the Windows pattern,
// so 1251 gives "windows-1251"; a name that no decoder knows is caught in Decoder.
QByteArray DecoderName(int32_t ACodePage)
{
    switch (ACodePage) {
    case 10000:
        return "macintosh";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1361:
        return "Johab";
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 65001:
        return "UTF-8";
    default:
        return "windows-" + QByteArray::number(ACodePage);
    }
}

} // namespace

// Applies one control word to the state of the top group, or inserts the character it stands for.
// Collected text takes the format in effect when it is flushed, so text that belongs to the old
// format has to be flushed before a word that changes it arrives here.
void TRtfBuilder::HandleTextWord(const TRtfToken &AToken)
{
    TGroup &group = Top();
    TCharState &ch = group.Char;
    TParaState &para = group.Para;
    const QByteArray &name = AToken.Name;
    // A switch without a number is on: "b" and "b1" turn bold on, "b0" turns it off.
    const bool on = !AToken.HasParam || AToken.Param != 0;
    // The order matters for underlining: "ulnone" has to come before the test for the prefix "ul",
    // which would turn underlining on for it. That test takes the other underline styles as a
    // plain underline and leaves out "ulc". Words unknown here go on to HandleTableWord, which
    // ignores those it does not know either.
    if (name == "ansi")
        FDocCodePage = 1252;
    else if (name == "mac")
        FDocCodePage = 10000;
    else if (name == "pc")
        FDocCodePage = 437;
    else if (name == "pca")
        FDocCodePage = 850;
    else if (name == "ansicpg")
        FDocCodePage = AToken.Param;
    else if (name == "deff") {
        // Kept for "plain", which resets the characters to this font, and also put in effect at
        // once for the current group.
        FDefaultFont = AToken.Param;
        ch.Font = AToken.Param;
    } else if (name == "plain")
        ch = TCharState {FDefaultFont};
    else if (name == "b")
        ch.Bold = on;
    else if (name == "i")
        ch.Italic = on;
    else if (name == "ulnone")
        ch.Underline = false;
    else if (name.startsWith("ul") && name != "ulc")
        ch.Underline = on;
    else if (name == "strike" || name == "striked")
        ch.Strike = on;
    else if (name == "fs")
        ch.HalfPoints = AToken.HasParam ? std::clamp(AToken.Param, 2, 3276) : 24;
    else if (name == "f")
        ch.Font = AToken.Param;
    else if (name == "cf")
        ch.Color = AToken.Param;
    else if (name == "pard")
        para = TParaState();
    else if (name == "ql")
        para.Align = Qt::AlignLeft;
    else if (name == "qc")
        para.Align = Qt::AlignHCenter;
    else if (name == "qr")
        para.Align = Qt::AlignRight;
    else if (name == "qj")
        para.Align = Qt::AlignJustify;
    else if (name == "li")
        para.Left = ClampTwips(AToken.Param);
    else if (name == "ri")
        para.Right = ClampTwips(AToken.Param);
    else if (name == "fi")
        para.First = ClampTwips(AToken.Param);
    else if (name == "intbl")
        para.InTable = on;
    else if (name == "ls")
        para.List = AToken.Param;
    else if (name == "ilvl")
        para.Level = std::clamp(AToken.Param, 0, 8);
    else if (name == "uc")
        group.Uc = std::clamp(AToken.Param, 0, 16);
    else if (name == "u")
        HandleUnicode(AToken.Param);
    else if (name == "par")
        NewParagraph();
    else if (name == "line")
        InsertText(QString(QChar::LineSeparator));
    else if (name == "tab")
        InsertText(QStringLiteral("\t"));
    else if (name == "emdash")
        InsertText(QString(QChar(0x2014)));
    else if (name == "endash")
        InsertText(QString(QChar(0x2013)));
    else if (name == "bullet")
        InsertText(QString(QChar(0x2022)));
    else if (name == "lquote")
        InsertText(QString(QChar(0x2018)));
    else if (name == "rquote")
        InsertText(QString(QChar(0x2019)));
    else if (name == "ldblquote")
        InsertText(QString(QChar(0x201C)));
    else if (name == "rdblquote")
        InsertText(QString(QChar(0x201D)));
    else
        HandleTableWord(AToken);
}

void TRtfBuilder::HandleTableWord(const TRtfToken &AToken)
{
    const QByteArray &name = AToken.Name;
    if (name == "trowd") {
        // A new row definition starts with no cell edges; the "cellx" words that follow add them
        // from left to right.
        FCellBounds.clear();
    } else if (name == "cellx") {
        FCellBounds.push_back(ClampTwips(AToken.Param));
    } else if (name == "cell") {
        // Moves to the cell this word closes even if it had no text, so empty cells keep their
        // place: after "cell cell" the second one has stepped into column 1.
        EnsureCell();
        EndParagraph();
        // The step to the next cell waits until something needs that cell. Otherwise the last
        // "cell" of a row would add a column too many.
        FCellPending = true;
        FLastWasPar = false;
    } else if (name == "row") {
        // Only noted here; EnsureCell appends the next row when content for it arrives, so the
        // table does not end in an empty row.
        if (FTable) {
            FRowEnded = true;
            FCellPending = false;
        }
    }
}

// Gives the decoder of a code page, made on first use and kept. An unknown page falls back to
// windows-1252, then to Latin-1, and the fallback is stored under the page asked for, so the
// search is not repeated.
QStringDecoder &TRtfBuilder::Decoder(int32_t ACodePage)
{
    auto &decoder = FDecoders[ACodePage];
    if (!decoder) {
        decoder = std::make_unique<QStringDecoder>(
            DecoderName(ACodePage).constData(), QStringDecoder::Flag::Stateless);
        if (!decoder->isValid())
            decoder = std::make_unique<QStringDecoder>("windows-1252");
        if (!decoder->isValid())
            decoder = std::make_unique<QStringDecoder>(QStringDecoder::Latin1);
    }
    return *decoder;
}

QString TRtfBuilder::Decode(const QByteArray &ABytes, int32_t ACodePage)
{
    if (ABytes.isEmpty())
        return QString();
    QStringDecoder &decoder = Decoder(ACodePage);
    // The fallback decoders are made without the Stateless flag and could carry half a character
    // from one run into the next; the resets keep the runs apart.
    decoder.resetState();
    QString text = decoder.decode(ABytes);
    decoder.resetState();
    return text;
}

// The code page of the current font goes before that of the document; 0 means that the font names
// none.
int32_t TRtfBuilder::CurrentCodePage()
{
    const auto font = FFonts.find(Top().Char.Font);
    if (font != FFonts.end() && font->second.CodePage != 0)
        return font->second.CodePage;
    return FDocCodePage;
}

QTextCharFormat TRtfBuilder::CharFormat(const TCharState &AState)
{
    QTextCharFormat format;
    const auto font = FFonts.find(AState.Font);
    if (font != FFonts.end() && !font->second.Name.isEmpty())
        format.setFontFamilies(QStringList {font->second.Name});
    // RTF counts font sizes in half points: 24 becomes 12 points.
    format.setFontPointSize(AState.HalfPoints / 2.0);
    format.setFontWeight(AState.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(AState.Italic);
    format.setFontUnderline(AState.Underline);
    format.setFontStrikeOut(AState.Strike);
    // Index 0, an index beyond the colour table and an invalid entry all leave the text in the
    // default colour.
    if (AState.Color > 0 && static_cast<size_t>(AState.Color) < FColors.size()
        && FColors[AState.Color].isValid())
        format.setForeground(FColors[AState.Color]);
    return format;
}

// Decodes the bytes collected so far and inserts the text in the current format.
void TRtfBuilder::FlushText()
{
    // Bytes are decoded as one run, because a character may take two or more of them. They arrived
    // after the text already pending, so they go behind it.
    if (!FPendingBytes.isEmpty()) {
        FPendingText += Decode(FPendingBytes, CurrentCodePage());
        FPendingBytes.clear();
    }
    // Leaves before PrepareContent, so a flush with nothing to insert neither opens a cell nor
    // leaves a table.
    if (FPendingText.isEmpty())
        return;
    PrepareContent();
    FCursor.insertText(FPendingText, CharFormat(Top().Char));
    FPendingText.clear();
    FLastWasPar = false;
}

// Appends to the pending text without touching the document. Bytes collected earlier are decoded
// first to keep the order: the bytes "ab" followed by an "emdash" give "ab" and then the dash.
void TRtfBuilder::InsertText(const QString &AText)
{
    if (!FPendingBytes.isEmpty()) {
        FPendingText += Decode(FPendingBytes, CurrentCodePage());
        FPendingBytes.clear();
    }
    FPendingText += AText;
}

// Puts the cursor where the next content belongs, inside a table cell or behind the table, and so
// has to run before an insertion.
void TRtfBuilder::PrepareContent()
{
    if (Top().Para.InTable)
        EnsureCell();
    else if (FTable)
        LeaveTable();
}

// Brings the cursor into the cell that the next content belongs to, carrying out what "cell" and
// "row" left pending. For "a cell b cell row c", a creates the table, b steps to column 1 of row
// 0, and c appends row 1 and starts in its column 0. With nothing pending the cursor stays where
// it is.
void TRtfBuilder::EnsureCell()
{
    // A table without any "cellx" still gets one column.
    const int columns = std::clamp(static_cast<int>(FCellBounds.size()), 1, RTF_MAX_COLUMNS);
    if (!FTable) {
        QTextTableFormat format;
        format.setCellPadding(2);
        format.setCellSpacing(0);
        format.setBorderCollapse(true);
        QList<QTextLength> widths;
        int32_t previous = 0;
        for (int i = 0; i < columns && static_cast<size_t>(i) < FCellBounds.size(); ++i) {
            // The edges are distances from the left, so a width is the difference of two
            // neighbours: edges at 2880 and 5760 twips give two columns of 144 points, at 20 twips
            // to the point. An edge that does not lie beyond the previous one gives a width of 1
            // twip instead of zero or less.
            widths.append(QTextLength(
                QTextLength::FixedLength, std::max<int32_t>(FCellBounds[i] - previous, 1) / 20.0));
            previous = FCellBounds[i];
        }
        // Without edges there is one column and no width, and Qt is left to size it.
        if (widths.size() == columns)
            format.setColumnWidthConstraints(widths);
        // A table goes between blocks: the empty block that the last paragraph mark opened
        // would otherwise stay in front of it.
        const QTextBlock block = FCursor.block();
        // A length of 1 is just the block separator, that is an empty block. It is kept when the
        // block before it lies in a table, where deleting the separator would reach into that
        // table.
        if (block.length() == 1 && block.previous().isValid()
            && !QTextCursor(block.previous()).currentTable())
            FCursor.deletePreviousChar();
        FTable = FCursor.insertTable(1, columns, format);
        FRow = 0;
        FColumn = 0;
        FCellPending = false;
        FRowEnded = false;
        FCursor = FTable->cellAt(0, 0).firstCursorPosition();
    } else if (FRowEnded) {
        FTable->appendRows(1);
        ++FRow;
        FColumn = 0;
        FRowEnded = false;
        FCellPending = false;
        // The table only grows: a wider row adds columns to all rows, a narrower one leaves its
        // last cells empty.
        if (FTable->columns() < columns)
            FTable->appendColumns(columns - FTable->columns());
        FCursor = FTable->cellAt(FRow, 0).firstCursorPosition();
    } else if (FCellPending) {
        // Cleared before the branches, since NewParagraph below comes back to this method and
        // would otherwise call itself without end.
        FCellPending = false;
        // Cells beyond the column limit add no column; their content stays in the last one.
        if (FColumn + 1 < RTF_MAX_COLUMNS) {
            ++FColumn;
            if (FColumn >= FTable->columns())
                FTable->appendColumns(1);
            FCursor = FTable->cellAt(FRow, FColumn).firstCursorPosition();
        } else {
            FCursor = FTable->cellAt(FRow, FColumn).lastCursorPosition();
            NewParagraph();
        }
    }
}

// Needs an open table. Moving one block on from the end of its last cell reaches the block that Qt
// keeps behind a table. With FTable null, the next cell content starts a new table.
void TRtfBuilder::LeaveTable()
{
    FCursor = FTable->lastCursorPosition();
    FCursor.movePosition(QTextCursor::NextBlock);
    FTable = nullptr;
    FCellPending = false;
    FRowEnded = false;
}

// Finds or creates the list for a list number and level; each level is a list of its own. Gives
// null for a paragraph outside lists or a number without an override.
QTextList *TRtfBuilder::ListFor(const TParaState &APara)
{
    if (APara.List <= 0)
        return nullptr;
    const auto key = std::make_pair(APara.List, APara.Level);
    const auto found = FLists.find(key);
    if (found != FLists.end())
        return found->second;
    const auto override = FOverrides.find(APara.List);
    if (override == FOverrides.end())
        return nullptr;
    QTextListFormat format;
    format.setStyle(QTextListFormat::ListDisc);
    // The bullet set above remains when the definition is missing or describes fewer levels than
    // the paragraph asks for.
    const auto definition = FListDefs.find(override->second);
    if (definition != FListDefs.end()
        && static_cast<size_t>(APara.Level) < definition->second.size())
        format.setStyle(definition->second[APara.Level]);
    format.setIndent(APara.Level + 1);
    // createList also puts the block of the cursor into the new list, so the paragraph that first
    // uses a list needs no separate add.
    QTextList *list = FCursor.createList(format);
    FLists[key] = list;
    return list;
}

// Puts the paragraph format in effect on the block the cursor is in.
void TRtfBuilder::EndParagraph()
{
    const TParaState &para = Top().Para;
    QTextBlockFormat format;
    format.setAlignment(para.Align);
    // A paragraph in a known list gets its indent from the list level, so its own margins are left
    // out; both together would indent it twice.
    const bool listed = para.List > 0 && FOverrides.count(para.List);
    if (!listed) {
        format.setLeftMargin(para.Left / 20.0);
        format.setRightMargin(para.Right / 20.0);
        format.setTextIndent(para.First / 20.0);
    }
    // Replaces the whole block format, list membership included, so it has to come before the
    // block is added to its list.
    FCursor.setBlockFormat(format);
    if (!listed)
        return;
    const auto key = std::make_pair(para.List, para.Level);
    // Read before ListFor, which enters a new list under this key. A list just created already
    // holds the block; only a list from an earlier paragraph needs the add.
    const bool known = FLists.count(key) > 0;
    QTextList *list = ListFor(para);
    if (known && list && FCursor.block().textList() != list)
        list->add(FCursor.block());
}

// Ends the current paragraph and opens the next. The text goes in first, so that the format lands
// on its block. PrepareContent is called again because FlushText returns early for an empty
// paragraph, which still has to be in the right cell or behind the table.
void TRtfBuilder::NewParagraph()
{
    FlushText();
    PrepareContent();
    EndParagraph();
    FCursor.insertBlock(QTextBlockFormat(), CharFormat(Top().Char));
    // The new block joins a list only when it ends itself, as its list words may still be to come.
    if (QTextList *list = FCursor.block().textList())
        list->remove(FCursor.block());
    FLastWasPar = true;
}

// Inserts the picture collected so far. A type other than PNG or JPEG, or one without data, is
// passed over silently; data that cannot be decoded leaves a warning, and reading goes on.
void TRtfBuilder::FinishPicture()
{
    const char *type = FPicture.Type == TPicture::Png ? "PNG"
        : FPicture.Type == TPicture::Jpeg             ? "JPEG"
                                                      : nullptr;
    if (!type || FPicture.Data.isEmpty())
        return;
    QImage image;
    if (!image.loadFromData(FPicture.Data, type) || image.isNull()) {
        Result.Warnings.append(QStringLiteral("A %1 picture of the RTF text cannot be read")
                                   .arg(QString::fromLatin1(type)));
        return;
    }
    // The name is a data URL with the complete picture in it. The decoded image is registered
    // under the same name, which is how the document finds it when it draws the format below.
    const QString name = QStringLiteral("data:image/%1;base64,")
                             .arg(FPicture.Type == TPicture::Png ? "png" : "jpeg")
        + QString::fromLatin1(FPicture.Data.toBase64());
    FDocument.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    // The goal size is in twips and the scale in percent, so dividing by 20 and by 100 gives
    // points: 2880 at 50 percent gives 72. Without a goal size the image's own width is used and
    // the scale is ignored.
    format.setWidth(
        FPicture.GoalWidth > 0 ? FPicture.GoalWidth * FPicture.ScaleX / 2000.0 : image.width());
    format.setHeight(
        FPicture.GoalHeight > 0 ? FPicture.GoalHeight * FPicture.ScaleY / 2000.0 : image.height());
    PrepareContent();
    FCursor.insertImage(format);
    FLastWasPar = false;
    ++FImageCount;
}

// Completes the document after the last token: inserts what is still pending, then either formats
// a last paragraph that had no closing mark or removes the empty block that the closing mark
// opened.
void TRtfBuilder::Finish()
{
    FlushText();
    if (!FLastWasPar) {
        EndParagraph();
        return;
    }
    // The paragraph mark that ends the text opens no paragraph of its own.
    QTextCursor end(&FDocument);
    end.movePosition(QTextCursor::End);
    const QTextBlock last = end.block();
    const QTextBlock previous = last.previous();
    // Only an empty last block goes, and only if neither it nor the one before it lies in a table:
    // the block behind a table has to stay.
    if (last.length() == 1 && previous.isValid() && !end.currentTable()
        && !QTextCursor(previous).currentTable())
        end.deletePreviousChar();
}

} // namespace RtfReading
