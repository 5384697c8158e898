// A list of texts packed into one block: what the JSON reader makes of a list whose items are
// all scalars (it keeps every scalar item of a list as a text), so that such a list costs one
// allocation instead of a value per item and a text per value. The block holds the count, where
// each text ends (16-bit offsets while the units fit, else 32-bit), then the units: one byte
// each when every unit of the list is below 256, else UTF-16. A block never changes once built.
// Not thread-safe beyond that; no exceptions but std::bad_alloc.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QorJsonPacked {

// The units of one text of a block: Latin-1 bytes or UTF-16 units.
struct TUnits
{
    const void *Data;
    uint32_t Length;
    bool Wide;

    const uint8_t *Latin1() const { return static_cast<const uint8_t *>(Data); }
    const char16_t *Utf16() const { return static_cast<const char16_t *>(Data); }
    // A new text of these units; an empty one is empty, not null.
    QString ToString() const;
};

class TPackedList
{
public:
    TPackedList(const TPackedList &) = delete;
    TPackedList &operator=(const TPackedList &) = delete;

    // A block of ACount texts laid end to end in AUnits, text i ending at AEnds[i] (ends in
    // ascending order, the last one the number of units). ACount must not be 0.
    static TPackedList *Make(const char16_t *AUnits, const uint32_t *AEnds, uint32_t ACount);
    static TPackedList *Copy(const TPackedList &ASource);
    static void Free(TPackedList *AList);

    uint32_t Count() const { return FCount; }
    bool Wide() const { return FWide; }
    // Units of all texts together.
    uint32_t TotalUnits() const { return End(FCount - 1); }

    // AIndex below Count().
    TUnits At(uint32_t AIndex) const
    {
        const uint32_t start = AIndex == 0 ? 0 : End(AIndex - 1);
        const uint32_t length = End(AIndex) - start;
        if (FWide)
            return {reinterpret_cast<const char16_t *>(UnitsStart()) + start, length, true};
        return {UnitsStart() + start, length, false};
    }

    // Calls AVisit(index, units) for every text in order.
    template<class TVisit>
    void ForEach(TVisit AVisit) const
    {
        uint32_t start = 0;
        const uint8_t *units = UnitsStart();
        const size_t unitSize = FWide ? 2 : 1;
        for (uint32_t i = 0; i < FCount; ++i) {
            const uint32_t end = End(i);
            AVisit(i, TUnits {units + size_t(start) * unitSize, end - start, bool(FWide)});
            start = end;
        }
    }

    // Every text converted to UTF-16 one after the other into AUnits (resized to fit); the
    // views point into AUnits, or into the block itself when it holds UTF-16.
    void Views(std::u16string &AUnits, std::vector<QStringView> &AViews) const;

private:
    TPackedList() = default;

    size_t Bytes() const { return BytesFor(FCount, TotalUnits(), FWide, FLongEnds); }
    static size_t BytesFor(uint32_t ACount, uint32_t AUnits, bool AWide, bool ALongEnds)
    {
        return sizeof(TPackedList) + size_t(ACount) * (ALongEnds ? 4 : 2)
            + size_t(AUnits) * (AWide ? 2 : 1);
    }
    const uint8_t *Tail() const { return reinterpret_cast<const uint8_t *>(this + 1); }
    uint8_t *Tail() { return reinterpret_cast<uint8_t *>(this + 1); }
    uint32_t End(uint32_t AIndex) const
    {
        if (FLongEnds)
            return reinterpret_cast<const uint32_t *>(Tail())[AIndex];
        return reinterpret_cast<const uint16_t *>(Tail())[AIndex];
    }
    const uint8_t *UnitsStart() const { return Tail() + size_t(FCount) * (FLongEnds ? 4 : 2); }

    uint32_t FCount = 0;
    uint8_t FWide = 0;
    uint8_t FLongEnds = 0;
    // The ends and the units follow (8 bytes in: aligned for either width of both).
};
static_assert(sizeof(TPackedList) == 8);

} // namespace QorJsonPacked
