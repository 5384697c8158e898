// A row of texts packed into one block: their count, where each ends, then their UTF-16 units.
// A dataset of many rows of short cells costs a fraction of what a list of texts per row costs
// (one allocation per row instead of one per cell and one for the list). A block comes from the
// heap or from a pool that its owner keeps for many rows, so that the rows of a large table
// cost few allocations and go with their pool at once. Not thread-safe.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory_resource>
#include <vector>

// Options of a pool of rows: chunks of at most 1,024 blocks, so that the part of the last chunk
// not used yet stays small.
inline std::pmr::pool_options RowPoolOptions()
{
    std::pmr::pool_options options;
    options.max_blocks_per_chunk = 1024;
    return options;
}

class TPackedTexts
{
public:
    // The pool that blocks come from; null for the heap. A pool outlives its blocks.
    using TPool = std::pmr::memory_resource;

    TPackedTexts() = default;
    explicit TPackedTexts(const QStringList &ATexts, TPool *APool = nullptr);
    explicit TPackedTexts(const std::vector<QStringView> &ATexts, TPool *APool = nullptr);
    // Empty texts.
    explicit TPackedTexts(int ACount, TPool *APool = nullptr);
    TPackedTexts(TPackedTexts &&AOther) noexcept;
    TPackedTexts &operator=(TPackedTexts &&AOther) noexcept;
    // A copy comes from the pool of AOther; an assignment keeps the pool of this one.
    TPackedTexts(const TPackedTexts &AOther);
    TPackedTexts &operator=(const TPackedTexts &AOther);
    ~TPackedTexts();

    int Count() const { return FBlock ? static_cast<int>(Word(0)) : 0; }
    // AIndex must lie in 0 .. Count() - 1; the view lives until the texts change.
    QStringView At(int AIndex) const;
    QString Text(int AIndex) const { return At(AIndex).toString(); }
    QStringList ToList() const;
    std::vector<QStringView> Views() const;
    // Replaces the text at AIndex (0 .. Count() - 1): the block is built again.
    void Set(int AIndex, QStringView AValue);

private:
    // The count and the ends are 32-bit words kept in two units each.
    uint32_t Word(size_t AIndex) const
    {
        return uint32_t(FBlock[2 * AIndex]) | uint32_t(FBlock[2 * AIndex + 1]) << 16;
    }
    size_t BlockUnits() const { return 2 * (size_t(Count()) + 1) + Word(size_t(Count())); }
    const char16_t *Units() const { return FBlock + 2 * (size_t(Count()) + 1); }
    void Build(const std::vector<QStringView> &ATexts);
    void Release();

    char16_t *FBlock = nullptr;
    TPool *FPool = nullptr;
};
