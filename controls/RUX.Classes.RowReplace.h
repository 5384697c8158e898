// The rows of one dataset message that replaces what a data-aware control shows: Begin when
// the message's fields arrive, Arrived for each of its rows, End once they are all in. End hands
// over the rows that arrived, so the control drops every other one; without a Begin (a message
// that only updates rows) it hands over nothing. UI thread only.
#pragma once

#include <QSet>

#include <cstdint>
#include <optional>
#include <utility>

class TRowReplacement
{
public:
    void Begin()
    {
        FActive = true;
        FArrived.clear();
    }
    void Arrived(int32_t ARowID)
    {
        if (FActive)
            FArrived.insert(ARowID);
    }
    // The rows that arrived since Begin, or nothing when no replacement is under way; the
    // replacement is over either way.
    std::optional<QSet<int32_t>> End()
    {
        if (!FActive)
            return std::nullopt;
        FActive = false;
        return std::exchange(FArrived, {});
    }

private:
    bool FActive = false;
    QSet<int32_t> FArrived;
};
