/*
 * Applies a station's edits to the JSON rows of a scenario dataset. Each apply function wraps the
 * dataset in a RowEditor, which holds a reference, so a change lands directly in the caller's
 * data. Record numbers and field names are first resolved to positions, with -1 for not found, and
 * these checks come before the first write, so a refused edit changes nothing. Rows are found by
 * their "recno", while cells sit in "values" in the order of the dataset's fields.
 */
#include "DatasetChanges.h"

#include <QJsonArray>

#include <algorithm>

namespace sample_server {

namespace {

// A cell as an integer: numbers as they are, texts read as decimal, anything else 0.
qint64 cellNumber(const QJsonValue &value)
{
    // Links and columns may be stored either way: 12 and " 12 " both give 12, an empty cell gives
    // 0.
    if (value.isDouble())
        return value.toInteger();
    return value.toString().trimmed().toLongLong();
}

// The rows of a dataset as editable cells by record number.
class RowEditor
{
public:
    explicit RowEditor(ScenarioDataset &dataset)
        : FDataset(dataset)
    { }

    // Exact match, -1 when the dataset has no such field.
    int field(const QString &name) const { return static_cast<int>(FDataset.fields.indexOf(name)); }
    int fieldIgnoringCase(const QString &name) const
    {
        for (qsizetype i = 0; i < FDataset.fields.size(); ++i) {
            if (FDataset.fields[i].compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }
    // Takes the first row with that number. A row without "recno" reads as 0, so callers should
    // not look up 0 expecting no match.
    qsizetype rowOf(qint64 recno) const
    {
        for (qsizetype i = 0; i < FDataset.rows.size(); ++i) {
            if (FDataset.rows[i].toObject().value(QStringLiteral("recno")).toInteger() == recno)
                return i;
        }
        return -1;
    }
    qsizetype rowCount() const { return FDataset.rows.size(); }
    void removeRow(qsizetype row) { FDataset.rows.removeAt(row); }
    // A row of empty cells with a record number one above the highest.
    qsizetype appendRow()
    {
        // Starting from 0 gives the first row of an empty dataset number 1; rows 3 and 7 are
        // followed by 8.
        qint64 recno = 0;
        for (qsizetype i = 0; i < rowCount(); ++i)
            recno = std::max(recno, recnoAt(i));
        QJsonArray cells;
        for (qsizetype i = 0; i < FDataset.fields.size(); ++i)
            cells.append(QString());
        FDataset.rows.append(
            QJsonObject {{QStringLiteral("recno"), recno + 1}, {QStringLiteral("values"), cells}});
        return rowCount() - 1;
    }
    qint64 recnoAt(qsizetype row) const
    {
        return FDataset.rows[row].toObject().value(QStringLiteral("recno")).toInteger();
    }
    qint64 number(qsizetype row, int field) const { return cellNumber(values(row).at(field)); }
    void setNumber(qsizetype row, int field, qint64 value) { setCell(row, field, value); }
    void setCell(qsizetype row, int field, const QJsonValue &value)
    {
        // Qt's JSON objects and arrays are values, so the row and its cells are copied out,
        // changed and put back; changing the copies alone would leave the dataset as it was. The
        // field has to be a valid index into the cells.
        QJsonObject object = FDataset.rows[row].toObject();
        QJsonArray cells = object.value(QStringLiteral("values")).toArray();
        cells[field] = value;
        object.insert(QStringLiteral("values"), cells);
        FDataset.rows[row] = object;
    }

private:
    QJsonArray values(qsizetype row) const
    {
        return FDataset.rows[row].toObject().value(QStringLiteral("values")).toArray();
    }

    ScenarioDataset &FDataset;
};

} // namespace

bool applyKanbanMove(ScenarioDataset &dataset, const QJsonObject &properties)
{
    RowEditor rows(dataset);
    const int next = rows.field(QStringLiteral("itemNext"));
    const int col = rows.field(QStringLiteral("itemCol"));
    const qint64 recno = properties.value(QStringLiteral("recno")).toInteger();
    const qsizetype moved = rows.rowOf(recno);
    // A recno of 0 must be refused: an empty "itemNext" also reads as 0, so the last cards of the
    // column would pass for predecessors of the card.
    if (next < 0 || col < 0 || recno <= 0 || moved < 0)
        return false;
    const qint64 oldNext = rows.number(moved, next);
    const qint64 oldCol = rows.number(moved, col);
    // Closes the gap the card leaves. With 1 -> 2 -> 3 in a column and card 2 moving behind card 4
    // elsewhere, card 1 now links to 3; below, 4 links to 2, and 2 takes its new successor and
    // column.
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        if (row != moved && rows.number(row, col) == oldCol && rows.number(row, next) == recno)
            rows.setNumber(row, next, oldNext);
    }
    const qsizetype newPrev
        = rows.rowOf(properties.value(QStringLiteral("newPrevItem")).toInteger());
    // Has to follow the loop above: when the new predecessor is also the old one, the loop would
    // otherwise undo this link. No match means the card becomes the first of its column.
    if (newPrev >= 0 && newPrev != moved)
        rows.setNumber(newPrev, next, recno);
    rows.setNumber(moved, next, properties.value(QStringLiteral("newNextItem")).toInteger());
    rows.setNumber(moved, col, properties.value(QStringLiteral("itemCol")).toInteger());
    return true;
}

bool applyGridEdit(
    ScenarioDataset &dataset, const QJsonObject &properties, const QJsonObject &parameters)
{
    RowEditor rows(dataset);
    // The default of -1 keeps an edit without "recno" from matching a row that has none either and
    // so reads as 0.
    const qsizetype row = rows.rowOf(properties.value(QStringLiteral("recno")).toInteger(-1));
    const int field = rows.fieldIgnoringCase(parameters.value(QStringLiteral("field")).toString());
    if (row < 0 || field < 0 || !parameters.contains(QStringLiteral("value")))
        return false;
    rows.setCell(row, field, parameters.value(QStringLiteral("value")).toString());
    return true;
}

const QStringList &calendarFields()
{
    static const QStringList fields = {QStringLiteral("itemTitle"), QStringLiteral("itemText"),
        QStringLiteral("itemStartTime"), QStringLiteral("itemEndTime"),
        QStringLiteral("itemCategory"), QStringLiteral("itemData")};
    return fields;
}

bool applyCalendarEdit(ScenarioDataset &dataset, const QJsonObject &properties)
{
    RowEditor rows(dataset);
    const qint64 cursor = properties.value(QStringLiteral("cursor")).toInteger();
    // A missing "active" counts as 1, so only an explicit 0 deletes.
    const bool active = properties.value(QStringLiteral("active")).toInteger(1) != 0;
    qsizetype row = -1;
    if (cursor == -2 && active) {
        row = rows.appendRow();
    } else {
        row = rows.rowOf(cursor);
        if (row < 0)
            return false;
        if (!active) {
            rows.removeRow(row);
            return true;
        }
    }
    for (const QString &name : calendarFields()) {
        const int field = rows.fieldIgnoringCase(name);
        // A field the edit does not mention keeps its cell, and one the dataset lacks is passed
        // over.
        if (field >= 0 && properties.contains(name))
            rows.setCell(row, field, properties.value(name).toString());
    }
    return true;
}

} // namespace sample_server
