/*
 * Keeps a list of texts in one memory block: the count, the end offset of each text, then the
 * characters laid end to end. An empty list has no block. Copies and Set gather views of the texts
 * and pass them to Build, which fills a new block before it releases the old one. Moves hand the
 * block over instead.
 */
#include "_RIDU.DAL.Cells.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

TPackedTexts::TPackedTexts(const QStringList &ATexts, TPool *APool)
    : FPool(APool)
{
    std::vector<QStringView> views;
    views.reserve(static_cast<size_t>(ATexts.size()));
    for (const QString &text : ATexts)
        views.emplace_back(text);
    Build(views);
}

TPackedTexts::TPackedTexts(const std::vector<QStringView> &ATexts, TPool *APool)
    : FPool(APool)
{
    Build(ATexts);
}

TPackedTexts::TPackedTexts(int ACount, TPool *APool)
    : FPool(APool)
{
    Build(std::vector<QStringView>(static_cast<size_t>(std::max(ACount, 0))));
}

TPackedTexts::TPackedTexts(TPackedTexts &&AOther) noexcept
    : FBlock(std::exchange(AOther.FBlock, nullptr))
    , FPool(AOther.FPool)
{ }

TPackedTexts &TPackedTexts::operator=(TPackedTexts &&AOther) noexcept
{
    if (this != &AOther) {
        Release();
        FBlock = std::exchange(AOther.FBlock, nullptr);
        // The pool comes along with the block, since Release must return the block to where it was
        // allocated.
        FPool = AOther.FPool;
    }
    return *this;
}

TPackedTexts::TPackedTexts(const TPackedTexts &AOther)
    : FPool(AOther.FPool)
{
    Build(AOther.Views());
}

TPackedTexts &TPackedTexts::operator=(const TPackedTexts &AOther)
{
    // Unlike a move, a copy is built in this object's own pool.
    if (this != &AOther)
        Build(AOther.Views());
    return *this;
}

TPackedTexts::~TPackedTexts()
{
    Release();
}

void TPackedTexts::Release()
{
    if (!FBlock)
        return;
    // Unsized delete: not every compiler of the tree enables sized deallocation.
    if (FPool)
        FPool->deallocate(FBlock, BlockUnits() * sizeof(char16_t), alignof(char16_t));
    else
        ::operator delete(FBlock);
    FBlock = nullptr;
}

void TPackedTexts::Build(const std::vector<QStringView> &ATexts)
{
    if (ATexts.empty()) {
        Release();
        return;
    }
    size_t units = 0;
    for (QStringView text : ATexts)
        units += static_cast<size_t>(text.size());
    // The count and offsets are stored as 32-bit words; larger ones are refused before the old
    // block is touched.
    if (units > std::numeric_limits<uint32_t>::max()
        || ATexts.size() > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    // Each word takes two char16_t units: for "ab", "", "c" the head is 2 * (3 + 1) = 8 units
    // holding 3, 2, 2, 3, followed by 3 units of text.
    const size_t head = 2 * (ATexts.size() + 1);
    const size_t bytes = (head + units) * sizeof(char16_t);
    // Built aside: the views may point into the block being replaced.
    auto *block = static_cast<char16_t *>(
        FPool ? FPool->allocate(bytes, alignof(char16_t)) : ::operator new(bytes));
    const auto put = [block](size_t AIndex, uint32_t AValue) {
        block[2 * AIndex] = char16_t(AValue & 0xFFFF);
        block[2 * AIndex + 1] = char16_t(AValue >> 16);
    };
    put(0, static_cast<uint32_t>(ATexts.size()));
    size_t end = 0;
    for (size_t i = 0; i < ATexts.size(); ++i) {
        const QStringView text = ATexts[i];
        if (!text.isEmpty())
            std::memcpy(block + head + end, text.utf16(),
                static_cast<size_t>(text.size()) * sizeof(char16_t));
        end += static_cast<size_t>(text.size());
        put(i + 1, static_cast<uint32_t>(end));
    }
    Release();
    FBlock = block;
}

QStringView TPackedTexts::At(int AIndex) const
{
    // AIndex must lie below Count(). Word 0 is the count, so with the ends 2, 2, 3 index 2 spans 2
    // to 3 and index 1 is empty.
    const size_t index = static_cast<size_t>(AIndex);
    const uint32_t begin = index == 0 ? 0 : Word(index);
    const uint32_t end = Word(index + 1);
    return QStringView(Units() + begin, qsizetype(end - begin));
}

QStringList TPackedTexts::ToList() const
{
    QStringList texts;
    texts.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        texts.append(Text(i));
    return texts;
}

std::vector<QStringView> TPackedTexts::Views() const
{
    std::vector<QStringView> views;
    views.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        views.push_back(At(i));
    return views;
}

void TPackedTexts::Set(int AIndex, QStringView AValue)
{
    // These views point into the current block, and AValue may too; this works because Build
    // copies every text before releasing that block.
    std::vector<QStringView> views = Views();
    views[static_cast<size_t>(AIndex)] = AValue;
    Build(views);
}
