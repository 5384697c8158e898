// Datasets as the server fills them: string tables with named columns and rows of texts keyed
// by the server's record number, and what a dataset needs of a control that shows it.
#pragma once

#include "QOR.h"
#include "_RIDU.DAL.Cells.h"
#include "rtl/DateUtils.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory_resource>
#include <vector>

// Errors of the table's text import.
class EStringTableError : public EQorError
{
public:
    using EQorError::EQorError;
};

// Named columns and rows of texts, one text per column, keyed by row id; each row's texts are
// packed into one block, and rows come from the table's own pool, so that a large table goes
// with a few frees. Used on the UI thread only (a table nothing else holds may be freed on
// another thread).
class TStringTable
{
public:
    // An empty table with these columns (duplicates are kept).
    TStringTable(const QString &AName, const QStringList &AColumns);
    TStringTable(const TStringTable &) = delete;
    TStringTable &operator=(const TStringTable &) = delete;
    virtual ~TStringTable() = default;

    const QString &Name() const { return FName; }

    // AValues must hold one text per column, else EQorError "Cannot add row: invalid values
    // array size"; an id already present raises EListError "Duplicates not allowed". Nothing
    // changes on an error.
    void AddRow(int32_t ARowID, const QStringList &AValues);
    // The same from views of the texts (copied into the row).
    void AddRowViews(int32_t ARowID, const std::vector<QStringView> &AValues);
    bool ContainsRow(int32_t ARowID) const;
    int RowCount() const { return static_cast<int>(FData.size()); }
    // Removes the row and returns true; an unknown id raises EListError "Item not found".
    bool DeleteRow(int32_t ARowID);
    // Sets the cell of column AFields[i] (FindColumn) to AValues[i], in order. An unknown row
    // raises EListError "Item not found"; an unknown field EQorError "Invalid field name: %s"
    // after the fields before it were set; field and value counts that differ raise EQorError
    // before anything changes.
    void UpdateRow(int32_t ARowID, const QStringList &AFields, const QStringList &AValues);

    // Position of the first column named AName without regard to the case of a-z; -1 if none.
    int ColumnIndex(const QString &AName) const;
    // The same with a comparison that folds the case of every letter.
    int FindColumn(const QString &AName) const;

    int GetColumnCount() const { return static_cast<int>(FColumns.size()); }
    int ColumnCount() const { return GetColumnCount(); }
    // A column index outside 0..ColumnCount - 1 raises EQorError "Invalid column index %d (of
    // %d columns total)"; an unknown row EListError "Item not found".
    QString GetColumn(int AIndex) const;
    QString Columns(int AIndex) const { return GetColumn(AIndex); }
    QString GetCell(int32_t ARowID, int AColIndex) const;
    void SetCell(int32_t ARowID, int AColIndex, const QString &AValue);
    QString Cells(int32_t ARowID, int AColIndex) const { return GetCell(ARowID, AColIndex); }
    // Every cell of a row in column order; an unknown row raises EListError "Item not found".
    QStringList GetRow(int32_t ARowID) const { return Row(ARowID).ToList(); }
    // The same without a text per cell; valid until the row changes or goes.
    const TPackedTexts &RowCells(int32_t ARowID) const { return Row(ARowID); }

    // The text form: a header line "#" with a tab before each column name, then one line per
    // row (the row id, then a tab before each cell), rows in ascending id order.
    virtual QString ExportData() const;
    virtual QString ExportHeader() const;
    virtual QString ExportRow(int32_t ARowID) const;
    // Replaces every row by the rows of the lines of S; EStringTableError on a bad line.
    virtual void ImportData(const QString &S);
    // Replaces the columns by the header at the start of S (blank lines before it are
    // skipped), drops the rows and returns the text after it; EStringTableError on a bad
    // header.
    virtual QString ImportHeader(const QString &S);
    // Adds the row of one line; a blank line is skipped.
    virtual void ImportRow(const QString &ALine);
    virtual QString ExportTable() const;
    // Header, then rows; on an error the table keeps its columns and rows.
    virtual void ImportTable(const QString &S);

private:
    void CheckColumnIndex(int AIndex) const;
    // The errors of AddRow: a count other than the columns', an id already present.
    void CheckNewRow(int32_t ARowID, qsizetype AValueCount) const;
    const TPackedTexts &Row(int32_t ARowID) const;
    TPackedTexts &Row(int32_t ARowID);

    QString FName;
    QStringList FColumns;
    std::pmr::unsynchronized_pool_resource FPool {RowPoolOptions()}; // outlives the rows
    std::pmr::map<int32_t, TPackedTexts> FData {&FPool};
};

// A string table with the time of its data; its text form starts with that time.
class TDataset : public TStringTable
{
public:
    using TStringTable::TStringTable;

    TDateTime Timestamp() const { return FTimestamp; }
    void SetTimestamp(TDateTime AValue) { FTimestamp = AValue; }

    // A line "yyyy-mm-dd hh:nn:ss" before the table's header.
    QString ExportHeader() const override;
    // Takes the first line as the timestamp, then the table's header.
    QString ImportHeader(const QString &S) override;
    // On an error the timestamp stays too.
    void ImportTable(const QString &S) override;

    // The table's text form as UTF-8; the file is replaced only when it was written whole.
    void SaveToFile(const QString &AFileName) const;
    void LoadFromFile(const QString &AFileName);

private:
    TDateTime FTimestamp = 0;
};

// What a dataset's owner needs of a control bound to a dataset.
class IDataAwareControl
{
public:
    virtual ~IDataAwareControl() = default;

    // Name of the bound dataset; empty when none.
    virtual QString GetDataset() const = 0;
    QString Dataset() const { return GetDataset(); }
    // A batch of row changes begins / has ended.
    virtual void DataUpdating() = 0;
    virtual void DataUpdated() = 0;
    virtual void DoAddRow(int32_t ARowID, const TDataset &ADataset) = 0;
    virtual void DoDeleteRow(int32_t ARowID) = 0;
    // The dataset's columns were (re)defined.
    virtual void DoSetFields(const TDataset &ADataset) = 0;
    // The named fields of the row changed.
    virtual void DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &AFields)
        = 0;
    // Redraw from the dataset.
    virtual void UpdateView() = 0;
};
