/*
 * Loads an ini file into a flat list of lines and edits it there. Parse classifies each line once;
 * lookups scan from a section header to the next header, so a key belongs to a section by position
 * alone. UpdateFile writes Raw while the lookups use Name and Value, so an edit has to keep all
 * three in step. Changes stay in memory until UpdateFile, which also restores the byte order mark
 * and line break style found at loading.
 */
#include "IniFile.h"

#include "files/AtomicFile.h"
#include "rtl/SysUtils.h"

#include <QFile>

namespace {

bool IsBlank(QChar C)
{
    // Other Unicode spaces, such as the no-break space, stay part of a name or value.
    return C == QLatin1Char(' ') || C == QLatin1Char('\t');
}

QString TrimBlanks(const QString &S)
{
    // The bounds meet on an all-blank text: for two spaces first reaches 2, the second loop does
    // not run and mid(2, 0) is empty.
    qsizetype first = 0;
    qsizetype last = S.size();
    while (first < last && IsBlank(S[first]))
        ++first;
    while (last > first && IsBlank(S[last - 1]))
        --last;
    return S.mid(first, last - first);
}

bool HasLineBreak(const QString &S)
{
    return S.contains(QLatin1Char('\n')) || S.contains(QLatin1Char('\r'));
}

void CheckName(const QString &AName, const char *AWhat)
{
    // A blank key is refused because Parse takes a line as a key only when something stands before
    // the "=".
    if (TrimBlanks(AName).isEmpty() || HasLineBreak(AName) || AName.contains(QLatin1Char('='))
        || AName.contains(QLatin1Char('[')) || AName.contains(QLatin1Char(']')))
        throw Exception(Format("Invalid ini %s name: %s", AWhat, AName));
}

} // namespace

TIniFile::TIniFile(const QString &AFileName)
    : FFileName(AFileName)
{
    QFile file(AFileName);
    if (!file.exists())
        return;
    // Taking it as empty would let a later UpdateFile replace contents that were never read.
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(Format("Cannot read %s", AFileName));
    QByteArray data = file.readAll();
    if (data.startsWith("\xEF\xBB\xBF")) {
        FHasBom = true;
        data.remove(0, 3);
    }
    // One CRLF anywhere decides for the whole file: Raw holds no line ends, so a file with mixed
    // ones is uniform after the next write.
    if (data.contains("\r\n"))
        FLineBreak = QStringLiteral("\r\n");
    Parse(QString::fromUtf8(data));
}

void TIniFile::Parse(const QString &AText)
{
    // "a=1\nb=2\n" splits into three pieces, the last one empty; an empty file gives one empty
    // piece and ends up with no lines.
    QStringList rows = AText.split(QLatin1Char('\n'));
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast(); // the final line break ends the last line
    bool inSection = false;
    for (QString row : rows) {
        // UpdateFile appends the line break itself, so a CR left here would be written twice.
        if (row.endsWith(QLatin1Char('\r')))
            row.chop(1);
        TLine line;
        line.Raw = row;
        const QString trimmed = TrimBlanks(row);
        const bool comment
            = trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
        // Text after the last bracket stays in Raw only: "[Main] ; x" has close at 5, and mid(1,
        // 4) gives "Main".
        const qsizetype close = trimmed.lastIndexOf(QLatin1Char(']'));
        // The first "=" divides the line, so "a=b=c" is key "a" with value "b=c".
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (comment || trimmed.isEmpty()) {
            // kept as it is
        } else if (trimmed.startsWith(QLatin1Char('[')) && close > 0) {
            line.Kind = TLineKind::Section;
            line.Name = TrimBlanks(trimmed.mid(1, close - 1));
            // Key-like lines above the first header stay Other: no lookup finds them, but they are
            // written back.
            inSection = true;
        } else if (inSection && equals > 0) {
            line.Kind = TLineKind::Key;
            line.Name = TrimBlanks(trimmed.left(equals));
            line.Value = TrimBlanks(trimmed.mid(equals + 1));
        }
        FLines.push_back(std::move(line));
    }
}

qsizetype TIniFile::FindSection(const QString &ASection) const
{
    // Of several sections with the same name the first one counts.
    for (size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].Kind == TLineKind::Section && SameText(FLines[i].Name, ASection))
            return qsizetype(i);
    return -1;
}

qsizetype TIniFile::FindKey(qsizetype ASectionLine, const QString &AKey) const
{
    // Stopping at the next header keeps an equal key of another section from being returned.
    for (size_t i = size_t(ASectionLine) + 1; i < FLines.size(); ++i) {
        if (FLines[i].Kind == TLineKind::Section)
            break;
        if (FLines[i].Kind == TLineKind::Key && SameText(FLines[i].Name, AKey))
            return qsizetype(i);
    }
    return -1;
}

qsizetype TIniFile::SectionInsertPoint(qsizetype ASectionLine) const
{
    // With a header at 0, a key at 1, a blank line at 2 and the next header at 3 the result is 2,
    // so a new key lands above the blank line. Comments count as content; a section without any
    // gives the line after its header.
    qsizetype point = ASectionLine + 1;
    for (size_t i = size_t(ASectionLine) + 1; i < FLines.size(); ++i) {
        if (FLines[i].Kind == TLineKind::Section)
            break;
        if (!TrimBlanks(FLines[i].Raw).isEmpty())
            point = qsizetype(i) + 1;
    }
    return point;
}

bool TIniFile::SectionExists(const QString &ASection) const
{
    return FindSection(ASection) >= 0;
}

bool TIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
    QString ignored;
    return ReadValue(ASection, AKey, ignored);
}

bool TIniFile::ReadValue(const QString &ASection, const QString &AKey, QString &AValue) const
{
    const qsizetype section = FindSection(ASection);
    const qsizetype key = section < 0 ? -1 : FindKey(section, AKey);
    if (key < 0)
        return false;
    AValue = FLines[size_t(key)].Value;
    return true;
}

QString TIniFile::ReadString(
    const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    QString value;
    // A key with nothing after "=" exists and gives an empty string, not the default.
    return ReadValue(ASection, AKey, value) ? value : ADefault;
}

QStringList TIniFile::ReadSections() const
{
    QStringList result;
    for (const TLine &line : FLines)
        if (line.Kind == TLineKind::Section)
            result << line.Name;
    return result;
}

QStringList TIniFile::ReadSection(const QString &ASection) const
{
    QStringList result;
    const qsizetype section = FindSection(ASection);
    if (section < 0)
        return result;
    for (size_t i = size_t(section) + 1; i < FLines.size(); ++i) {
        if (FLines[i].Kind == TLineKind::Section)
            break;
        if (FLines[i].Kind == TLineKind::Key)
            result << FLines[i].Name;
    }
    return result;
}

bool TIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    // All checks come before FLines is touched, so an exception leaves the contents unchanged.
    CheckName(ASection, "section");
    CheckName(AKey, "key");
    if (HasLineBreak(AValue))
        throw Exception(Format("Invalid ini value for %s: line breaks are not allowed", AKey));
    // Trimmed as Parse does it, so the comparison with a loaded value below is like with like.
    const QString value = TrimBlanks(AValue);

    TLine keyLine;
    keyLine.Kind = TLineKind::Key;
    keyLine.Name = TrimBlanks(AKey);
    keyLine.Value = value;
    keyLine.Raw = keyLine.Name + QLatin1Char('=') + value;

    qsizetype section = FindSection(ASection);
    if (section < 0) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!FLines.empty() && !TrimBlanks(FLines.back().Raw).isEmpty())
            FLines.push_back(TLine());
        TLine header;
        header.Kind = TLineKind::Section;
        header.Name = TrimBlanks(ASection);
        header.Raw = QLatin1Char('[') + header.Name + QLatin1Char(']');
        FLines.push_back(header);
        FLines.push_back(keyLine);
        FModified = true;
        return true;
    }
    const qsizetype key = FindKey(section, AKey);
    if (key >= 0) {
        TLine &line = FLines[size_t(key)];
        // An equal value leaves the line alone, including any blanks around its "=".
        if (line.Value == value)
            return false;
        keyLine.Name = line.Name; // keep the key as the file spells it
        keyLine.Raw = line.Name + QLatin1Char('=') + value;
        line = keyLine;
    } else {
        // Inserting shifts the lines behind it; indexes found earlier no longer hold for them.
        FLines.insert(FLines.begin() + SectionInsertPoint(section), keyLine);
    }
    FModified = true;
    return true;
}

void TIniFile::UpdateFile()
{
    if (!FModified)
        return;
    QString text;
    // The last line gets a break too, even if the file was read without one.
    for (const TLine &line : FLines)
        text += line.Raw + FLineBreak;
    QByteArray data = text.toUtf8();
    if (FHasBom)
        data.prepend("\xEF\xBB\xBF");
    WriteFileAtomically(FFileName, data);
    // Reached only when the write succeeded; after an exception the flag stays set and another
    // call tries again.
    FModified = false;
}
