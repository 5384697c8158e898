// The builder behind ReadRtf: the state of the open groups and destinations, and the cursor
// that puts their text, formats, lists, tables and pictures into the document. Private to the
// RTF reader (RtfReader.cpp, RtfBuilder*.cpp). UI thread (QTextDocument); errors raise ERtfError.
#pragma once

#include "RtfReader.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextListFormat>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

class QTextList;
class QTextTable;

namespace RtfReading {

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

inline int32_t ClampTwips(int32_t AValue)
{
    return std::clamp(AValue, -MAX_TWIPS, MAX_TWIPS);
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

} // namespace RtfReading
