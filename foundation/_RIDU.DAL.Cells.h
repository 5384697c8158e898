// A row of texts packed into one block: their count, where each ends, then their UTF-16 units.
// A dataset of many rows of short cells costs a fraction of what a list of texts per row costs
// (one allocation per row instead of one per cell and one for the list). Not thread-safe.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

class TPackedTexts
{
public:
    TPackedTexts() = default;
    explicit TPackedTexts(const QStringList &ATexts);
    explicit TPackedTexts(const std::vector<QStringView> &ATexts);
    // Empty texts.
    explicit TPackedTexts(int ACount);
    TPackedTexts(TPackedTexts &&) noexcept = default;
    TPackedTexts &operator=(TPackedTexts &&) noexcept = default;
    TPackedTexts(const TPackedTexts &AOther);
    TPackedTexts &operator=(const TPackedTexts &AOther);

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
    void Build(const std::vector<QStringView> &ATexts);
    const char16_t *Units() const { return FBlock.get() + 2 * (size_t(Count()) + 1); }

    std::unique_ptr<char16_t[]> FBlock;
};
