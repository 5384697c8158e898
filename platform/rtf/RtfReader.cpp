#include "RtfReader.h"

#include <QImage>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Where the text of a group goes.
enum TDestination {
    dText,
    dSkip,
    dFontTable,
    dColorTable,
    dListTable,
    dList,
    dListLevel,
    dLevelText,
    dOverrideTable,
    dOverride,
    dPicture,
};

// Largest page size of the common word processors (22 inches), the bound of every length.
constexpr int32_t MAX_TWIPS = 31680;

struct TCharState
{
    int32_t Font = -1;
    int32_t HalfPoints = 24;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    int32_t Color = 0;
};

struct TParaState
{
    Qt::Alignment Align = Qt::AlignLeft;
    int32_t Left = 0;
    int32_t Right = 0;
    int32_t First = 0;
    bool InTable = false;
    int32_t List = 0;
    int32_t Level = 0;
};

struct TGroup
{
    TDestination Dest = dText;
    TCharState Char;
    TParaState Para;
    int32_t Uc = 1;
    // "\*" seen: the next control word names a destination that may be skipped.
    bool Starred = false;
};

struct TFont
{
    QString Name;
    QByteArray NameBytes;
    // 0: the document's code page.
    int32_t CodePage = 0;
};

struct TPicture
{
    enum TType { None, Png, Jpeg } Type = None;
    QByteArray Data;
    int High = -1;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t GoalWidth = 0;
    int32_t GoalHeight = 0;
    int32_t ScaleX = 100;
    int32_t ScaleY = 100;
};

int32_t ClampTwips(int32_t AValue)
{
    return std::clamp(AValue, -MAX_TWIPS, MAX_TWIPS);
}

// The code page of a font character set; 0 leaves the document's.
int32_t CodePageOfCharset(int32_t ACharset)
{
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
    static const std::set<QByteArray> names = {"info", "stylesheet", "header", "headerl", "headerr",
        "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "atnid",
        "atnauthor", "object", "filetbl", "revtbl", "rsidtbl", "xmlnstbl", "generator", "themedata",
        "colorschememapping", "latentstyles", "datastore", "pgdsctbl", "nonshppict", "txe", "xe",
        "tc", "bkmkstart", "bkmkend", "pn", "fldinst", "author", "operator", "title", "subject",
        "comment", "keywords", "doccomm", "falt", "panose", "listname", "levelnumbers",
        "listpicture", "userprops", "docvar", "template", "mmathPr", "wgrffmtfilter", "pnseclvl"};
    return names;
}

class TRtfBuilder
{
public:
    explicit TRtfBuilder(QTextDocument &ADocument)
        : FDocument(ADocument)
        , FCursor(&ADocument)
    { }

    void Run(const QByteArray &AData);
    TRtfReadResult Result;

private:
    QTextDocument &FDocument;
    QTextCursor FCursor;
    std::vector<TGroup> FStack;
    int32_t FSkip = 0;
    int32_t FDocCodePage = 1252;
    int32_t FDefaultFont = 0;
    std::map<int32_t, TFont> FFonts;
    int32_t FCurrentFont = -1;
    std::vector<QColor> FColors;
    int32_t FRed = 0, FGreen = 0, FBlue = 0;
    bool FColorSeen = false;
    std::map<int32_t, std::unique_ptr<QStringDecoder>> FDecoders;
    QByteArray FPendingBytes;
    QString FPendingText;
    bool FLastWasPar = false;
    int FImageCount = 0;
    TPicture FPicture;
    // Lists: definitions by list id, overrides (\ls) to list ids, Qt lists by (\ls, \ilvl).
    bool FHaveListTable = false;
    std::map<int32_t, std::vector<QTextListFormat::Style>> FListDefs;
    std::map<int32_t, int32_t> FOverrides;
    std::map<std::pair<int32_t, int32_t>, QTextList *> FLists;
    int32_t FListId = 0;
    std::vector<QTextListFormat::Style> FListLevels;
    int32_t FLevelFormat = 0;
    QString FLevelText;
    int32_t FOverrideList = 0;
    int32_t FOverrideLs = 0;
    // Tables.
    QTextTable *FTable = nullptr;
    int FRow = 0;
    int FColumn = 0;
    bool FCellPending = false;
    bool FRowEnded = false;
    std::vector<int32_t> FCellBounds;

    TGroup &Top() { return FStack.back(); }
    void Push();
    void Pop();
    void HandleWord(const TRtfToken &AToken);
    bool HandleDestination(const QByteArray &AName);
    void HandleTableWord(const TRtfToken &AToken);
    void HandleTextWord(const TRtfToken &AToken);
    void HandleSymbol(char ASymbol);
    void HandleBytes(const QByteArray &ABytes, bool AEscaped);
    void HandleUnicode(int32_t AValue);
    void HandleBinary(const QByteArray &AData);

    QStringDecoder &Decoder(int32_t ACodePage);
    QString Decode(const QByteArray &ABytes, int32_t ACodePage);
    int32_t CurrentCodePage();
    QTextCharFormat CharFormat(const TCharState &AState);
    void FlushText();
    void InsertText(const QString &AText);
    void PrepareContent();
    void EnsureCell();
    void LeaveTable();
    void EndParagraph();
    void NewParagraph();
    QTextList *ListFor(const TParaState &APara);
    void FinishFont();
    void FinishPicture();
    void Finish();
};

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
        while (FStack.size() > 1)
            Pop();
    }
    if (!FStack.empty())
        Finish();
}

void TRtfBuilder::Push()
{
    if (FStack.size() >= static_cast<size_t>(RTF_MAX_NESTING))
        throw ERtfError(
            QStringLiteral("RTF groups are nested deeper than %1 levels").arg(RTF_MAX_NESTING));
    FSkip = 0;
    if (FStack.empty()) {
        FStack.push_back(TGroup());
        Top().Char.Font = FDefaultFont;
    } else {
        FStack.push_back(FStack.back());
    }
    Top().Starred = false;
}

void TRtfBuilder::Pop()
{
    FSkip = 0;
    const TDestination dest = Top().Dest;
    if (dest == dText)
        FlushText();
    FStack.pop_back();
    const TDestination outer = FStack.empty() ? dSkip : Top().Dest;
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
        FListLevels.push_back(ListStyleOf(FLevelFormat, FLevelText));
        break;
    case dList:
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
    if (group.Dest == dSkip)
        return;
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
            const int value = std::clamp(AToken.Param, 0, 255);
            (AToken.Name == "red" ? FRed : AToken.Name == "green" ? FGreen : FBlue) = value;
            FColorSeen = true;
        }
        return;
    case dListTable:
        if (AToken.Name == "list") {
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
        FlushText();
        return HandleTextWord(AToken);
    default:
        return;
    }
}

// Words that open a destination; true when AName was one.
bool TRtfBuilder::HandleDestination(const QByteArray &AName)
{
    TGroup &group = Top();
    if (AName == "fonttbl") {
        group.Dest = dFontTable;
    } else if (AName == "colortbl") {
        group.Dest = dColorTable;
    } else if (AName == "listtable") {
        group.Dest = dListTable;
        FHaveListTable = true;
    } else if (AName == "listoverridetable") {
        group.Dest = dOverrideTable;
    } else if (AName == "pict") {
        group.Dest = dPicture;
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

void TRtfBuilder::HandleTextWord(const TRtfToken &AToken)
{
    TGroup &group = Top();
    TCharState &ch = group.Char;
    TParaState &para = group.Para;
    const QByteArray &name = AToken.Name;
    const bool on = !AToken.HasParam || AToken.Param != 0;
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
        FCellBounds.clear();
    } else if (name == "cellx") {
        FCellBounds.push_back(ClampTwips(AToken.Param));
    } else if (name == "cell") {
        EnsureCell();
        EndParagraph();
        FCellPending = true;
        FLastWasPar = false;
    } else if (name == "row") {
        if (FTable) {
            FRowEnded = true;
            FCellPending = false;
        }
    }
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
        --FSkip;
        return;
    }
    if (Top().Dest == dPicture)
        FPicture.Data += AData;
}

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
    decoder.resetState();
    QString text = decoder.decode(ABytes);
    decoder.resetState();
    return text;
}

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
    format.setFontPointSize(AState.HalfPoints / 2.0);
    format.setFontWeight(AState.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(AState.Italic);
    format.setFontUnderline(AState.Underline);
    format.setFontStrikeOut(AState.Strike);
    if (AState.Color > 0 && static_cast<size_t>(AState.Color) < FColors.size()
        && FColors[AState.Color].isValid())
        format.setForeground(FColors[AState.Color]);
    return format;
}

// Decodes the bytes collected so far and inserts the text in the current format.
void TRtfBuilder::FlushText()
{
    if (!FPendingBytes.isEmpty()) {
        FPendingText += Decode(FPendingBytes, CurrentCodePage());
        FPendingBytes.clear();
    }
    if (FPendingText.isEmpty())
        return;
    PrepareContent();
    FCursor.insertText(FPendingText, CharFormat(Top().Char));
    FPendingText.clear();
    FLastWasPar = false;
}

void TRtfBuilder::InsertText(const QString &AText)
{
    if (!FPendingBytes.isEmpty()) {
        FPendingText += Decode(FPendingBytes, CurrentCodePage());
        FPendingBytes.clear();
    }
    FPendingText += AText;
}

void TRtfBuilder::PrepareContent()
{
    if (Top().Para.InTable)
        EnsureCell();
    else if (FTable)
        LeaveTable();
}

void TRtfBuilder::EnsureCell()
{
    const int columns = std::clamp(static_cast<int>(FCellBounds.size()), 1, RTF_MAX_COLUMNS);
    if (!FTable) {
        QTextTableFormat format;
        format.setCellPadding(2);
        format.setCellSpacing(0);
        format.setBorderCollapse(true);
        QList<QTextLength> widths;
        int32_t previous = 0;
        for (int i = 0; i < columns && static_cast<size_t>(i) < FCellBounds.size(); ++i) {
            widths.append(QTextLength(
                QTextLength::FixedLength, std::max<int32_t>(FCellBounds[i] - previous, 1) / 20.0));
            previous = FCellBounds[i];
        }
        if (widths.size() == columns)
            format.setColumnWidthConstraints(widths);
        // A table goes between blocks: the empty block that the last paragraph mark opened
        // would otherwise stay in front of it.
        const QTextBlock block = FCursor.block();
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
        if (FTable->columns() < columns)
            FTable->appendColumns(columns - FTable->columns());
        FCursor = FTable->cellAt(FRow, 0).firstCursorPosition();
    } else if (FCellPending) {
        FCellPending = false;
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

void TRtfBuilder::LeaveTable()
{
    FCursor = FTable->lastCursorPosition();
    FCursor.movePosition(QTextCursor::NextBlock);
    FTable = nullptr;
    FCellPending = false;
    FRowEnded = false;
}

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
    const auto definition = FListDefs.find(override->second);
    if (definition != FListDefs.end()
        && static_cast<size_t>(APara.Level) < definition->second.size())
        format.setStyle(definition->second[APara.Level]);
    format.setIndent(APara.Level + 1);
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
    const bool listed = para.List > 0 && FOverrides.count(para.List);
    if (!listed) {
        format.setLeftMargin(para.Left / 20.0);
        format.setRightMargin(para.Right / 20.0);
        format.setTextIndent(para.First / 20.0);
    }
    FCursor.setBlockFormat(format);
    if (!listed)
        return;
    const auto key = std::make_pair(para.List, para.Level);
    const bool known = FLists.count(key) > 0;
    QTextList *list = ListFor(para);
    if (known && list && FCursor.block().textList() != list)
        list->add(FCursor.block());
}

void TRtfBuilder::NewParagraph()
{
    FlushText();
    PrepareContent();
    EndParagraph();
    FCursor.insertBlock(QTextBlockFormat(), CharFormat(Top().Char));
    if (QTextList *list = FCursor.block().textList())
        list->remove(FCursor.block());
    FLastWasPar = true;
}

void TRtfBuilder::FinishFont()
{
    if (FCurrentFont < 0)
        return;
    TFont &font = FFonts[FCurrentFont];
    font.Name += Decode(font.NameBytes, font.CodePage ? font.CodePage : FDocCodePage);
    font.Name = font.Name.trimmed();
    font.NameBytes.clear();
    FCurrentFont = -1;
}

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
    const QString name = QStringLiteral("data:image/%1;base64,")
                             .arg(FPicture.Type == TPicture::Png ? "png" : "jpeg")
        + QString::fromLatin1(FPicture.Data.toBase64());
    FDocument.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(
        FPicture.GoalWidth > 0 ? FPicture.GoalWidth * FPicture.ScaleX / 2000.0 : image.width());
    format.setHeight(
        FPicture.GoalHeight > 0 ? FPicture.GoalHeight * FPicture.ScaleY / 2000.0 : image.height());
    PrepareContent();
    FCursor.insertImage(format);
    FLastWasPar = false;
    ++FImageCount;
}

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
    if (last.length() == 1 && previous.isValid() && !end.currentTable()
        && !QTextCursor(previous).currentTable())
        end.deletePreviousChar();
}

} // namespace

TRtfReadResult ReadRtf(const QByteArray &AData, QTextDocument &ADocument)
{
    ADocument.setUndoRedoEnabled(false);
    ADocument.clear();
    TRtfReadResult result;
    try {
        if (AData.startsWith("{\\rtf")) {
            TRtfBuilder builder(ADocument);
            builder.Run(AData);
            result = builder.Result;
        } else {
            ADocument.setPlainText(QString::fromUtf8(AData));
        }
    } catch (...) {
        ADocument.setUndoRedoEnabled(true);
        throw;
    }
    ADocument.setUndoRedoEnabled(true);
    ADocument.clearUndoRedoStacks();
    ADocument.setModified(false);
    return result;
}
