// The builder's reading side: the group stack, the destinations and what their words, bytes and
// characters set (font and colour tables, list definitions, pictures).
#include "RtfBuilder.h"

#include <set>

namespace RtfReading {

namespace {

// Number formats without a case of their own become decimal. For 23 and 255 the bullet character
// in the level text picks disc, circle or square.
QTextListFormat::Style ListStyleOf(int32_t ANumberFormat, const QString &ALevelText)
{
    switch (ANumberFormat) {
    case 0:
        return QTextListFormat::ListDecimal;
    case 1:
        return QTextListFormat::ListUpperRoman;
    case 2:
        return QTextListFormat::ListLowerRoman;
    case 3:
        return QTextListFormat::ListUpperAlpha;
    case 4:
        return QTextListFormat::ListLowerAlpha;
    case 23:
    case 255: {
        // The bullet stands last, after the length character that RTF puts first in a level text.
        // An empty text gives a null QChar, which matches nothing below and ends as a disc.
        const QChar bullet = ALevelText.isEmpty() ? QChar() : ALevelText.back();
        if (bullet == QChar(0x25E6) || bullet == QLatin1Char('o'))
            return QTextListFormat::ListCircle;
        if (bullet == QChar(0x25AA) || bullet == QChar(0x25A0) || bullet == QChar(0xA7))
            return QTextListFormat::ListSquare;
        return QTextListFormat::ListDisc;
    }
    default:
        return QTextListFormat::ListDecimal;
    }
}

// Destinations whose text is never shown.
const std::set<QByteArray> &SkippedDestinations()
{
    // A name found here turns its whole group to dSkip. "nonshppict" is listed because it repeats
    // a picture that "shppict" already carries, and "fldinst" because a field shows only its
    // result.
    static const std::set<QByteArray> names = {"info", "stylesheet", "header", "headerl", "headerr",
        "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "atnid",
        "atnauthor", "object", "filetbl", "revtbl", "rsidtbl", "xmlnstbl", "generator", "themedata",
        "colorschememapping", "latentstyles", "datastore", "pgdsctbl", "nonshppict", "txe", "xe",
        "tc", "bkmkstart", "bkmkend", "pn", "fldinst", "author", "operator", "title", "subject",
        "comment", "keywords", "doccomm", "falt", "panose", "listname", "levelnumbers",
        "listpicture", "userprops", "docvar", "template", "mmathPr", "wgrffmtfilter", "pnseclvl"};
    return names;
}

// The code page of a font character set; 0 leaves the document's.
int32_t CodePageOfCharset(int32_t ACharset)
{
    // Charset 204, for example, gives 1251, so the name bytes of such a font are read as Cyrillic
    // even in a document of code page 1252.
    switch (ACharset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 255:
        return 437;
    default:
        return 0;
    }
}

} // namespace

// Reading stops at the brace that closes the outermost group, and anything after it is ignored.
// Input that breaks off early is closed group by group with a warning. If no group ever opened,
// Finish is not called.
void TRtfBuilder::Run(const QByteArray &AData)
{
    TRtfTokenizer tokenizer(AData);
    FStack.reserve(64);
    for (;;) {
        const TRtfToken token = tokenizer.Next();
        if (token.Kind == TRtfToken::End)
            break;
        if (token.Kind == TRtfToken::GroupStart) {
            Push();
            continue;
        }
        if (FStack.empty())
            continue; // nothing outside the document's group counts
        switch (token.Kind) {
        case TRtfToken::GroupEnd:
            // The outermost group is not popped, so Top() stays valid while Finish runs.
            if (FStack.size() == 1)
                return Finish();
            Pop();
            break;
        case TRtfToken::Word:
            HandleWord(token);
            break;
        case TRtfToken::Symbol:
            HandleSymbol(token.Name.at(0));
            break;
        case TRtfToken::Hex:
            // Marked as escaped, so a ';' written as \'3b is part of a name and does not end the
            // entry.
            HandleBytes(QByteArray(1, char(token.Byte)), true);
            break;
        case TRtfToken::Text:
            HandleBytes(token.Data, false);
            break;
        case TRtfToken::Binary:
            HandleBinary(token.Data);
            break;
        default:
            break;
        }
    }
    if (!FStack.empty()) {
        Result.Warnings.append(
            QStringLiteral("The RTF text ends inside %1 open group(s); they are closed")
                .arg(FStack.size()));
        // Each Pop completes its destination, so a font or list cut off by the end of the data is
        // still stored. One group is left for Finish, as after a regular closing brace.
        while (FStack.size() > 1)
            Pop();
    }
    if (!FStack.empty())
        Finish();
}

void TRtfBuilder::Push()
{
    // The check comes before the push: with 512 groups open, the next brace throws.
    if (FStack.size() >= static_cast<size_t>(RTF_MAX_NESTING))
        throw ERtfError(
            QStringLiteral("RTF groups are nested deeper than %1 levels").arg(RTF_MAX_NESTING));
    FSkip = 0;
    if (FStack.empty()) {
        FStack.push_back(TGroup());
        Top().Char.Font = FDefaultFont;
    } else {
        // The copy makes formats inherit inwards and lapse at the closing brace. Pending text
        // needs no flush here, since the copy has the same format.
        FStack.push_back(FStack.back());
    }
    // A "\*" concerns the group it stands in and must not make a nested group skippable.
    Top().Starred = false;
}

void TRtfBuilder::Pop()
{
    FSkip = 0;
    const TDestination dest = Top().Dest;
    // Has to happen before pop_back, while the format this text was written with is still on top.
    if (dest == dText)
        FlushText();
    FStack.pop_back();
    const TDestination outer = FStack.empty() ? dSkip : Top().Dest;
    // An inner group of the same destination, such as {\f0 Arial;} inside the font table,
    // completes nothing. The work below is done only when the destination itself is left.
    if (dest == outer)
        return;
    switch (dest) {
    case dFontTable:
        FinishFont();
        break;
    case dPicture:
        FinishPicture();
        break;
    case dLevelText:
        break;
    case dListLevel:
        // The style is worked out at the closing brace, when both the number format and the level
        // text have been read. Levels are appended in the order they close, so the index in
        // FListLevels is the level number.
        FListLevels.push_back(ListStyleOf(FLevelFormat, FLevelText));
        break;
    case dList:
        // Stored on closing because \listid may follow the levels. A repeated id replaces the
        // earlier definition.
        FListDefs[FListId] = FListLevels;
        break;
    case dOverride:
        FOverrides[FOverrideLs] = FOverrideList;
        break;
    default:
        break;
    }
}

void TRtfBuilder::HandleWord(const TRtfToken &AToken)
{
    TGroup &group = Top();
    // Comes first, so no word inside a skipped group can open a destination or change a format.
    if (group.Dest == dSkip)
        return;
    // Only the first word after "\*" is tested. The two list tables go on to HandleDestination;
    // "shppict" and "fldrslt" open nothing themselves and let their content be read with the
    // group's current destination.
    if (group.Starred) {
        group.Starred = false;
        static const std::set<QByteArray> known
            = {"listtable", "listoverridetable", "shppict", "fldrslt"};
        if (!known.count(AToken.Name)) {
            group.Dest = dSkip;
            return;
        }
    }
    if (HandleDestination(AToken.Name))
        return;
    switch (group.Dest) {
    case dFontTable:
        if (AToken.Name == "f") {
            // Closes an entry that had no ';'. The assignment after it clears a number defined
            // twice, so that two names do not run together.
            FinishFont();
            FCurrentFont = AToken.Param;
            FFonts[FCurrentFont] = TFont();
        } else if (AToken.Name == "fcharset" && FCurrentFont >= 0) {
            FFonts[FCurrentFont].CodePage = CodePageOfCharset(AToken.Param);
        } else if (AToken.Name == "cpg" && FCurrentFont >= 0) {
            FFonts[FCurrentFont].CodePage = AToken.Param;
        } else if (AToken.Name == "u") {
            HandleUnicode(AToken.Param);
        }
        return;
    case dColorTable:
        if (AToken.Name == "red" || AToken.Name == "green" || AToken.Name == "blue") {
            // QColor accepts components from 0 to 255 only. FColorSeen tells an explicit black
            // from an entry without components.
            const int value = std::clamp(AToken.Param, 0, 255);
            (AToken.Name == "red" ? FRed : AToken.Name == "green" ? FGreen : FBlue) = value;
            FColorSeen = true;
        }
        return;
    case dListTable:
        if (AToken.Name == "list") {
            // The group of the list itself changes destination, so its closing brace returns to
            // dListTable and makes Pop store the list.
            group.Dest = dList;
            FListId = 0;
            FListLevels.clear();
        }
        return;
    case dList:
        if (AToken.Name == "listlevel") {
            group.Dest = dListLevel;
            FLevelFormat = 0;
            FLevelText.clear();
        } else if (AToken.Name == "listid") {
            FListId = AToken.Param;
        }
        return;
    case dListLevel:
    case dLevelText:
        if (AToken.Name == "levelnfc" || AToken.Name == "levelnfcn")
            FLevelFormat = AToken.Param;
        else if (AToken.Name == "leveltext")
            group.Dest = dLevelText;
        else if (AToken.Name == "u" && group.Dest == dLevelText)
            HandleUnicode(AToken.Param);
        return;
    case dOverrideTable:
        if (AToken.Name == "listoverride") {
            group.Dest = dOverride;
            FOverrideList = 0;
            FOverrideLs = 0;
        }
        return;
    case dOverride:
        if (AToken.Name == "listid")
            FOverrideList = AToken.Param;
        else if (AToken.Name == "ls")
            FOverrideLs = AToken.Param;
        return;
    case dPicture:
        // Goal sizes are held between 0 and MAX_TWIPS and scales between 1 and 1000, so
        // \picscalex0 counts as 1. Without a PNG or JPEG word the type stays None.
        if (AToken.Name == "pngblip")
            FPicture.Type = TPicture::Png;
        else if (AToken.Name == "jpegblip")
            FPicture.Type = TPicture::Jpeg;
        else if (AToken.Name == "picw")
            FPicture.Width = AToken.Param;
        else if (AToken.Name == "pich")
            FPicture.Height = AToken.Param;
        else if (AToken.Name == "picwgoal")
            FPicture.GoalWidth = std::clamp(AToken.Param, 0, MAX_TWIPS);
        else if (AToken.Name == "pichgoal")
            FPicture.GoalHeight = std::clamp(AToken.Param, 0, MAX_TWIPS);
        else if (AToken.Name == "picscalex")
            FPicture.ScaleX = std::clamp(AToken.Param, 1, 1000);
        else if (AToken.Name == "picscaley")
            FPicture.ScaleY = std::clamp(AToken.Param, 1, 1000);
        return;
    case dText:
        // The word may change the format, so text gathered so far is inserted first, with the old
        // one.
        FlushText();
        return HandleTextWord(AToken);
    default:
        return;
    }
}

// Words that open a destination; true when AName was one.
bool TRtfBuilder::HandleDestination(const QByteArray &AName)
{
    // Only the innermost group is redirected; its closing brace brings the outer destination back.
    TGroup &group = Top();
    if (AName == "fonttbl") {
        group.Dest = dFontTable;
    } else if (AName == "colortbl") {
        group.Dest = dColorTable;
    } else if (AName == "listtable") {
        group.Dest = dListTable;
        // From here on "listtext" and "pntext" are dropped. Without a list table they stay
        // ordinary text, so their numbers are not lost.
        FHaveListTable = true;
    } else if (AName == "listoverridetable") {
        group.Dest = dOverrideTable;
    } else if (AName == "pict") {
        group.Dest = dPicture;
        // Starts afresh, so neither data nor a half-read hex digit of an earlier picture carries
        // over.
        FPicture = TPicture();
    } else if (AName == "listtext" || AName == "pntext") {
        // Qt draws the bullets and numbers of the lists it knows.
        if (FHaveListTable)
            group.Dest = dSkip;
    } else if (SkippedDestinations().count(AName)) {
        group.Dest = dSkip;
    } else {
        return false;
    }
    return true;
}

void TRtfBuilder::HandleSymbol(char ASymbol)
{
    TGroup &group = Top();
    if (group.Dest == dSkip)
        return;
    switch (ASymbol) {
    case '*':
        group.Starred = true;
        return;
    case '\\':
    case '{':
    case '}':
    case ';':
        HandleBytes(QByteArray(1, ASymbol), true);
        return;
    default:
        break;
    }
    if (group.Dest != dText)
        return;
    switch (ASymbol) {
    case '~':
        InsertText(QString(QChar(0xA0)));
        break;
    case '-':
        InsertText(QString(QChar(0xAD)));
        break;
    case '_':
        InsertText(QString(QChar(0x2011)));
        break;
    case '\n':
        // A backslash before a line break means the same as \par.
        FlushText();
        NewParagraph();
        break;
    default:
        break;
    }
}

void TRtfBuilder::HandleBytes(const QByteArray &ABytes, bool AEscaped)
{
    QByteArray bytes = ABytes;
    if (FSkip > 0) {
        const int32_t dropped = std::min<int32_t>(FSkip, static_cast<int32_t>(bytes.size()));
        bytes.remove(0, dropped);
        FSkip -= dropped;
    }
    if (bytes.isEmpty())
        return;
    switch (Top().Dest) {
    case dText:
        // Decoding waits for FlushText, because a double-byte character can arrive as two tokens,
        // such as \'82\'a0.
        FPendingBytes += bytes;
        break;
    case dFontTable:
        for (char c : bytes) {
            if (c == ';' && !AEscaped)
                FinishFont();
            else if (FCurrentFont >= 0)
                FFonts[FCurrentFont].NameBytes += c;
        }
        break;
    case dColorTable:
        for (char c : bytes) {
            if (c != ';')
                continue;
            // Each ';' adds one entry. "{\colortbl;\red255;}" gives an invalid QColor at index 0,
            // meaning no explicit colour, and red at index 1.
            FColors.push_back(FColorSeen ? QColor(FRed, FGreen, FBlue) : QColor());
            FRed = FGreen = FBlue = 0;
            FColorSeen = false;
        }
        break;
    case dLevelText:
        if (!AEscaped)
            bytes.replace(';', QByteArray());
        FLevelText += Decode(bytes, FDocCodePage);
        break;
    case dPicture:
        for (char c : bytes) {
            const int value = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f')             ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')             ? c - 'A' + 10
                                                     : -1;
            if (value < 0)
                continue;
            // The first digit waits in FPicture.High, also across tokens, since line breaks split
            // the data: '8' then '9' gives 8 * 16 + 9 = 137. Other characters are passed over.
            if (FPicture.High < 0) {
                FPicture.High = value;
            } else {
                FPicture.Data += char(FPicture.High * 16 + value);
                FPicture.High = -1;
            }
        }
        break;
    default:
        break;
    }
}

void TRtfBuilder::HandleUnicode(int32_t AValue)
{
    // RTF writes the number as signed 16 bits, so -3913 stands for 61623.
    const QChar unit(static_cast<char16_t>(AValue < 0 ? AValue + 65536 : AValue));
    switch (Top().Dest) {
    case dText:
        InsertText(QString(unit));
        break;
    case dLevelText:
        FLevelText += unit;
        break;
    case dFontTable:
        if (FCurrentFont >= 0) {
            TFont &font = FFonts[FCurrentFont];
            // Name bytes read before this character are decoded first to keep the order.
            font.Name += Decode(font.NameBytes, font.CodePage ? font.CodePage : FDocCodePage);
            font.Name += unit;
            font.NameBytes.clear();
        }
        break;
    default:
        break;
    }
    FSkip = Top().Uc;
}

void TRtfBuilder::HandleBinary(const QByteArray &AData)
{
    if (FSkip > 0) {
        // Binary data counts as a single fallback character, whatever its length.
        --FSkip;
        return;
    }
    if (Top().Dest == dPicture)
        FPicture.Data += AData;
}

void TRtfBuilder::FinishFont()
{
    // Makes repeated calls harmless: ';', the next \f and the end of the table may all try to
    // finish the same font.
    if (FCurrentFont < 0)
        return;
    TFont &font = FFonts[FCurrentFont];
    // Decoded this late because \fcharset or \cpg must be known first; 0 falls back to the
    // document's code page.
    font.Name += Decode(font.NameBytes, font.CodePage ? font.CodePage : FDocCodePage);
    font.Name = font.Name.trimmed();
    font.NameBytes.clear();
    FCurrentFont = -1;
}

} // namespace RtfReading
