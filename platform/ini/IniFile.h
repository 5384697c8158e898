// Windows-style ini files: "[section]" lines and "key=value" lines. Sections and keys compare
// without regard to the case of a-z; values are kept as written (only the blanks around them
// are dropped). Writing keeps every line the station does not touch (comments, unknown keys
// and sections) and rewrites the file only when a value really changed.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TIniFile
{
public:
    // Reads AFileName when it exists; a missing file is an empty one. An existing file that
    // cannot be read raises Exception "Cannot read <file>".
    explicit TIniFile(const QString &AFileName);

    const QString &FileName() const { return FFileName; }

    bool SectionExists(const QString &ASection) const;
    bool ValueExists(const QString &ASection, const QString &AKey) const;
    // AValue := the value of the first such key when it exists; returns whether it does.
    bool ReadValue(const QString &ASection, const QString &AKey, QString &AValue) const;
    QString ReadString(
        const QString &ASection, const QString &AKey, const QString &ADefault = QString()) const;
    // Section names in file order, and the key names of one section.
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &ASection) const;

    // Sets the value, adding the key (and its section) when absent. Returns whether anything
    // changed. Line breaks in a value, and "=", "[", "]" or line breaks in names, would corrupt
    // the file: they raise Exception.
    bool WriteString(const QString &ASection, const QString &AKey, const QString &AValue);

    // True after a WriteString that changed something and before UpdateFile.
    bool Modified() const { return FModified; }
    // Writes the file when modified, atomically and private to the user: a failed write keeps
    // the old file whole and raises EFileWriteError "Cannot write <file>: <reason>" (see
    // files/AtomicFile.h).
    void UpdateFile();

private:
    enum class TLineKind { Other, Section, Key };
    struct TLine
    {
        TLineKind Kind = TLineKind::Other;
        QString Raw;
        QString Name; // section name or key name
        QString Value;
    };

    void Parse(const QString &AText);
    // Index of the section's header line, -1 when absent.
    qsizetype FindSection(const QString &ASection) const;
    // Index of the key's line inside the section, -1 when absent.
    qsizetype FindKey(qsizetype ASectionLine, const QString &AKey) const;
    // Index after the last non-blank line of the section that starts at ASectionLine.
    qsizetype SectionInsertPoint(qsizetype ASectionLine) const;

    QString FFileName;
    std::vector<TLine> FLines;
    bool FModified = false;
    bool FHasBom = false;
    QString FLineBreak = QStringLiteral("\n");
};
