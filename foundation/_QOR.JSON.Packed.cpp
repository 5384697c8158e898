/*
 * Builds, copies and unpacks blocks that hold many texts in one allocation. Make picks the
 * narrowest layout that fits and writes the header, the ends and the units in that order; the
 * readers find the units from the header alone. Blocks come from raw operator new, so they must go
 * back through Free.
 */
#include "_QOR.JSON.Packed.h"

#include <cstring>
#include <new>

namespace QorJsonPacked {

QString TUnits::ToString() const
{
    if (Length == 0)
        return QStringLiteral(""); // empty, not null
    if (Wide)
        return QString(reinterpret_cast<const QChar *>(Utf16()), qsizetype(Length));
    return QString::fromLatin1(reinterpret_cast<const char *>(Latin1()), qsizetype(Length));
}

TPackedList *TPackedList::Make(const char16_t *AUnits, const uint32_t *AEnds, uint32_t ACount)
{
    // The last end is the total, which is why a count of 0 is not allowed.
    const uint32_t total = AEnds[ACount - 1];
    char16_t seen = 0;
    // OR-ing all units gives 256 or more exactly when some unit does, so one pass without branches
    // decides the width.
    for (uint32_t i = 0; i < total; ++i)
        seen |= AUnits[i];
    const bool wide = seen >= 256;
    const bool longEnds = total > 0xFFFF;
    // Texts "ab" and "c" have ends 2 and 3 and take 8 + 2 * 2 + 3 = 15 bytes.
    void *room = ::operator new(BytesFor(ACount, total, wide, longEnds));
    auto *list = new (room) TPackedList();
    list->FCount = ACount;
    list->FWide = wide;
    list->FLongEnds = longEnds;
    uint8_t *tail = list->Tail();
    if (longEnds) {
        std::memcpy(tail, AEnds, size_t(ACount) * sizeof(uint32_t));
    } else {
        auto *ends = reinterpret_cast<uint16_t *>(tail);
        for (uint32_t i = 0; i < ACount; ++i)
            ends[i] = static_cast<uint16_t>(AEnds[i]);
    }
    uint8_t *units = tail + size_t(ACount) * (longEnds ? 4 : 2);
    if (wide) {
        std::memcpy(units, AUnits, size_t(total) * sizeof(char16_t));
    } else {
        for (uint32_t i = 0; i < total; ++i)
            units[i] = static_cast<uint8_t>(AUnits[i]);
    }
    return list;
}

TPackedList *TPackedList::Copy(const TPackedList &ASource)
{
    const size_t bytes = ASource.Bytes();
    auto *list = new (::operator new(bytes)) TPackedList();
    list->FCount = ASource.FCount;
    list->FWide = ASource.FWide;
    list->FLongEnds = ASource.FLongEnds;
    // Ends are offsets, not pointers, so the tail can be copied byte for byte.
    std::memcpy(list->Tail(), ASource.Tail(), bytes - sizeof(TPackedList));
    return list;
}

void TPackedList::Free(TPackedList *AList)
{
    // The block holds only plain data: nothing to destroy.
    ::operator delete(static_cast<void *>(AList));
}

void TPackedList::Views(std::u16string &AUnits, std::vector<QStringView> &AViews) const
{
    AViews.clear();
    AViews.reserve(FCount);
    if (FWide) {
        // AUnits stays untouched here; these views last only as long as the block.
        ForEach([&AViews](uint32_t, const TUnits &AText) {
            AViews.emplace_back(AText.Utf16(), qsizetype(AText.Length));
        });
        return;
    }
    const uint32_t total = TotalUnits();
    // Sized before any view is taken, since a later resize could move the units and leave the
    // views dangling.
    AUnits.resize(total);
    const uint8_t *from = UnitsStart();
    char16_t *to = AUnits.data();
    for (uint32_t i = 0; i < total; ++i)
        to[i] = from[i];
    uint32_t start = 0;
    for (uint32_t i = 0; i < FCount; ++i) {
        const uint32_t end = End(i);
        AViews.emplace_back(to + start, qsizetype(end - start));
        start = end;
    }
}

} // namespace QorJsonPacked
