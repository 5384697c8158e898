/*
 * Keeps rows in a map from row id to packed cells and converts the table to and from tab-separated
 * text. Lookups by id go through Row, which raises on an unknown id; cell calls check the column
 * index first, because the packed cells leave that range to their caller. An import runs from
 * ImportTable through ImportHeader and ImportData to ImportRow and AddRow, and the header must
 * come first since each row is measured against its columns. TDataset adds a timestamp line by
 * overriding the header methods, which the inherited table code calls virtually.
 */
#include "_RIDU.DAL.h"

#include "DAX.SysUtils.h"
#include "Zel.Types.h"
#include "files/AtomicFile.h"
#include "rtl/Classes.h"

#include <QFile>

#include <utility>

namespace {

const QLatin1Char LineFeed('\n');
const QLatin1Char Tab('\t');

[[noreturn]] void RaiseItemNotFound()
{
    throw EListError(QStringLiteral("Item not found"));
}

[[noreturn]] void RaiseImportError(const char *AMessage)
{
    throw EStringTableError(QString::fromLatin1(AMessage));
}

} // namespace

TStringTable::TStringTable(const QString &AName, const QStringList &AColumns)
    : FName(AName)
    , FColumns(AColumns)
{ }

void TStringTable::AddRow(int32_t ARowID, const QStringList &AValues)
{
    CheckNewRow(ARowID, AValues.size());
    FData.emplace(ARowID, TPackedTexts(AValues, &FPool));
}

void TStringTable::AddRowViews(int32_t ARowID, const std::vector<QStringView> &AValues)
{
    CheckNewRow(ARowID, qsizetype(AValues.size()));
    FData.emplace(ARowID, TPackedTexts(AValues, &FPool));
}

void TStringTable::CheckNewRow(int32_t ARowID, qsizetype AValueCount) const
{
    if (AValueCount != FColumns.size())
        RaiseQorError(QStringLiteral("Cannot add row: invalid values array size"));
    // The emplace that follows this check would silently keep the old row for a known id, so a
    // duplicate has to be caught here.
    if (FData.contains(ARowID))
        throw EListError(QStringLiteral("Duplicates not allowed"));
}

bool TStringTable::ContainsRow(int32_t ARowID) const
{
    return FData.contains(ARowID);
}

bool TStringTable::DeleteRow(int32_t ARowID)
{
    // erase returns the number of rows removed, 0 or 1, so one search both deletes the row and
    // detects an unknown id.
    if (FData.erase(ARowID) == 0)
        RaiseItemNotFound();
    return true;
}

void TStringTable::UpdateRow(int32_t ARowID, const QStringList &AFields, const QStringList &AValues)
{
    // Looked up before the counts are compared, so an unknown row is the error reported when both
    // are wrong.
    TPackedTexts &row = Row(ARowID);
    if (AFields.size() != AValues.size())
        RaiseQorError(QStringLiteral("Cannot update row #%d: %d field names for %d values"),
            {ARowID, AFields.size(), AValues.size()});
    for (qsizetype i = 0; i < AFields.size(); ++i) {
        const int column = FindColumn(AFields[i]);
        if (column < 0)
            RaiseQorError(QStringLiteral("Invalid field name: %s"), {AFields[i]});
        // Each Set rebuilds the row's block, so three fields cost three rebuilds. A field named
        // twice ends with its last value.
        row.Set(column, AValues[i]);
    }
}

int TStringTable::ColumnIndex(const QString &AName) const
{
    return TextIndex(AName, FColumns);
}

int TStringTable::FindColumn(const QString &AName) const
{
    for (qsizetype i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].compare(AName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

void TStringTable::CheckColumnIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= GetColumnCount())
        RaiseQorError(QStringLiteral("Invalid column index %d (of %d columns total)"),
            {AIndex, GetColumnCount()});
}

const TPackedTexts &TStringTable::Row(int32_t ARowID) const
{
    const auto found = FData.find(ARowID);
    if (found == FData.end())
        RaiseItemNotFound();
    return found->second;
}

TPackedTexts &TStringTable::Row(int32_t ARowID)
{
    const auto found = FData.find(ARowID);
    if (found == FData.end())
        RaiseItemNotFound();
    // The reference survives adding or deleting other rows, since map nodes do not move.
    return found->second;
}

QString TStringTable::GetColumn(int AIndex) const
{
    CheckColumnIndex(AIndex);
    return FColumns[AIndex];
}

QString TStringTable::GetCell(int32_t ARowID, int AColIndex) const
{
    CheckColumnIndex(AColIndex);
    return Row(ARowID).Text(AColIndex);
}

void TStringTable::SetCell(int32_t ARowID, int AColIndex, const QString &AValue)
{
    CheckColumnIndex(AColIndex);
    Row(ARowID).Set(AColIndex, AValue);
}

QString TStringTable::ExportHeader() const
{
    QString text = QStringLiteral("#");
    for (const QString &column : FColumns)
        text += Tab + column;
    // Columns A and B give "#", tab, "A", tab, "B", line feed. The closing line feed lets
    // ExportTable append the rows directly, and ImportHeader refuses a header without it.
    return text + LineFeed;
}

QString TStringTable::ExportRow(int32_t ARowID) const
{
    QString text = IntToStr(ARowID);
    const TPackedTexts &cells = Row(ARowID);
    for (int i = 0; i < cells.Count(); ++i) {
        text += Tab;
        text += cells.At(i);
    }
    return text;
}

QString TStringTable::ExportData() const
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(FData.size()));
    for (const auto &[rowID, cells] : FData)
        lines.append(ExportRow(rowID));
    // Line feeds stand only between rows: the last row has none after it, and an empty table gives
    // an empty text, which ImportData reads back as one skipped blank line.
    return lines.join(LineFeed);
}

QString TStringTable::ExportTable() const
{
    return ExportHeader() + ExportData();
}

// The rows go with the columns: rows of the old columns would not fit the new ones.
QString TStringTable::ImportHeader(const QString &S)
{
    // Columns and rows are dropped before the header is checked, so a direct call that raises
    // leaves the table empty; only ImportTable puts them back.
    FColumns.clear();
    FData.clear();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = S.indexOf(LineFeed, start);
        if (end < 0)
            RaiseImportError("Cannot import table: invalid input");
        const QString line = Trim(S.mid(start, end - start));
        start = end + 1;
        if (line.isEmpty())
            continue;
        if (!line.startsWith(QLatin1Char('#')))
            RaiseImportError("Cannot import table: invalid header");
        for (const QString &name : line.mid(1).split(Tab)) {
            const QString trimmed = Trim(name);
            // The text after "#" starts with a tab, so splitting it yields an empty first piece,
            // which must not become a column: tab, "A", tab, "B" splits into "", "A", "B" and
            // gives two columns.
            if (!trimmed.isEmpty())
                FColumns.append(trimmed);
        }
        return S.mid(start);
    }
}

void TStringTable::ImportData(const QString &S)
{
    FData.clear();
    for (const QString &line : S.split(LineFeed))
        ImportRow(line);
}

// Cells are positional: an empty cell stays a cell, so a table exported with empty cells
// reads back as it was. Tabs separate before anything is trimmed.
void TStringTable::ImportRow(const QString &ALine)
{
    if (Trim(ALine).isEmpty())
        return;
    if (!ALine.contains(Tab))
        RaiseImportError("Cannot import table: invalid row data");
    // Splitting keeps empty pieces: "7", tab, "a", tab gives "7", "a" and "", which is row 7 with
    // two cells, the second empty.
    QStringList cells = ALine.split(Tab);
    const int32_t rowID = StrToInt(Trim(cells.takeFirst()));
    for (QString &cell : cells)
        cell = Trim(cell);
    // AddRow checks the count too, but testing it here reports bad text as EStringTableError. An
    // id repeated in the text still raises AddRow's EListError.
    if (cells.size() != FColumns.size())
        RaiseImportError("Cannot import table: invalid row size");
    AddRow(rowID, cells);
}

// A text that cannot be imported leaves the table as it was.
void TStringTable::ImportTable(const QString &S)
{
    QStringList columns = std::exchange(FColumns, {});
    // The rows kept aside stay in the table's pool: the swaps only exchange the trees.
    std::pmr::map<int32_t, TPackedTexts> data(&FPool);
    // Swapping pmr maps is defined only when their allocators are equal, so data has to be built
    // on FPool as FData is.
    data.swap(FData);
    try {
        ImportData(ImportHeader(S));
    } catch (...) {
        FColumns = std::move(columns);
        // The partly imported rows move into data and are freed with it; after a successful import
        // it is the old rows that go this way.
        FData.swap(data);
        throw;
    }
}

QString TDataset::ExportHeader() const
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), FTimestamp) + LineFeed
        + TStringTable::ExportHeader();
}

QString TDataset::ImportHeader(const QString &S)
{
    const qsizetype end = S.indexOf(LineFeed);
    if (end < 0)
        RaiseImportError("Cannot import table: invalid data header");
    // The timestamp changes before the table header is read, so a later error would leave the new
    // time beside the old rows without the restore in ImportTable. No blank line may precede this
    // one.
    FTimestamp = StrToDateTime(S.left(end));
    return TStringTable::ImportHeader(S.mid(end + 1));
}

void TDataset::ImportTable(const QString &S)
{
    const TDateTime timestamp = FTimestamp;
    try {
        // The inherited import calls back into this class's ImportHeader, which sets FTimestamp;
        // its own rollback covers only columns and rows.
        TStringTable::ImportTable(S);
    } catch (...) {
        FTimestamp = timestamp;
        throw;
    }
}

void TDataset::SaveToFile(const QString &AFileName) const
{
    try {
        // The whole text is built before any writing starts.
        WriteFileAtomically(AFileName, ExportTable().toUtf8());
    } catch (const EFileWriteError &AError) {
        RaiseQorError(AError.Message());
    }
}

void TDataset::LoadFromFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseQorError(
            QStringLiteral("Cannot open file \"%s\". %s"), {AFileName, file.errorString()});
    ImportTable(QString::fromUtf8(file.readAll()));
}
