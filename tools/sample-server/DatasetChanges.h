// What the sample server does with the changes a station reports on a dataset's rows: it keeps
// its own copy of the rows up to date, so that the next "data-set" it sends shows them.
#pragma once

#include "Scenario.h"

#include <QJsonObject>

namespace sample_server {

// A kanban card move ("onMove" properties "recno", "newPrevItem", "newNextItem", "itemCol"):
// the card's former predecessor in its column now links to its former successor, the new
// predecessor links to the card, and the card takes its new successor and column. False, the
// rows unchanged, when the move names no row of the dataset.
bool applyKanbanMove(ScenarioDataset &dataset, const QJsonObject &properties);

// A grid cell edit ("onChange" properties "recno", parameters "field" and "value"): the cell of
// that field (its name without regard to case) in that row takes the value as text. False, the
// rows unchanged, when the edit names no row or no field of the dataset.
bool applyGridEdit(
    ScenarioDataset &dataset, const QJsonObject &properties, const QJsonObject &parameters);

// A calendar task edit ("onDataChange" properties "cursor", "active" and the task's fields named
// as the dataset's columns): a "cursor" of -2 adds a row with the next free record number, an
// "active" of 0 deletes the row, anything else sets the row's cells from the properties. False,
// the rows unchanged, when the edit names no row of the dataset.
bool applyCalendarEdit(ScenarioDataset &dataset, const QJsonObject &properties);

// The columns a dataset of calendar tasks has.
const QStringList &calendarFields();

} // namespace sample_server
