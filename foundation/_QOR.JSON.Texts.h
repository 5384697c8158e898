// Texts as the JSON model keeps them: a reference to the shared data of a QString and its
// length, 12 bytes instead of a QString's 24. Handing a text out as a QString only takes a
// reference (no copy of the units); an empty text holds no data. Texts without data of their
// own (raw data, literals) or not starting at the start of their data are copied once when
// taken in. Not thread-safe beyond what QString itself guarantees.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <cstring>

namespace QorJsonTexts {

using TData = QTypedArrayData<char16_t>;

inline char16_t *UnitsOf(QArrayData *AData)
{
    return TData::dataStart(AData, alignof(TData::AlignmentDummy));
}

// Takes the data of AText over (the text is left empty): AData and ASize then describe it.
// AIsNull tells a null text from an empty one. Raises EJSONError for a text of 4G units or more.
void Hold(QString &&AText, QArrayData *&AData, uint32_t &ASize, bool &AIsNull);

// Gives a held text back to its data (the last reference frees it).
inline void Release(QArrayData *AData, uint32_t ASize)
{
    if (AData != nullptr)
        QString(QString::DataPointer(
            static_cast<TData *>(AData), UnitsOf(AData), ASize)); // dropped at once
}

// A new reference to a held text.
inline void Share(QArrayData *AData)
{
    if (AData != nullptr)
        AData->ref();
}

// The held text as a QString that shares its data.
QString Text(QArrayData *AData, uint32_t ASize, bool AIsNull);

inline QStringView View(QArrayData *AData, uint32_t ASize)
{
    if (AData == nullptr)
        return QStringView();
    return QStringView(UnitsOf(AData), ASize);
}

} // namespace QorJsonTexts

// A member key of a JSON object, 16 bytes: a key of up to seven units (most keys) is kept in
// the key itself, a longer one is held as above.
class TJSONKey
{
public:
    static constexpr int InlineUnits = 7;

    TJSONKey() = default;
    explicit TJSONKey(QString &&AText);
    explicit TJSONKey(const QString &AText)
        : TJSONKey(QString(AText))
    { }
    TJSONKey(const TJSONKey &AOther)
        : FLength(AOther.FLength)
        , FFlags(AOther.FFlags)
    {
        std::memcpy(FRoom, AOther.FRoom, sizeof FRoom);
        if (!IsInline())
            QorJsonTexts::Share(SharedData());
    }
    TJSONKey(TJSONKey &&AOther) noexcept
        : FLength(AOther.FLength)
        , FFlags(AOther.FFlags)
    {
        std::memcpy(FRoom, AOther.FRoom, sizeof FRoom);
        AOther.FLength = 0;
        AOther.FFlags = Inline;
    }
    TJSONKey &operator=(const TJSONKey &) = delete;
    TJSONKey &operator=(TJSONKey &&) = delete;
    ~TJSONKey()
    {
        if (!IsInline())
            QorJsonTexts::Release(SharedData(), SharedSize());
    }

    QString Text() const;
    QStringView View() const
    {
        if (IsInline())
            return QStringView(reinterpret_cast<const char16_t *>(FRoom), FLength);
        return QorJsonTexts::View(SharedData(), SharedSize());
    }

private:
    enum : uint8_t { Null = 1, Inline = 2 };
    bool IsInline() const { return FFlags & Inline; }
    QArrayData *SharedData() const
    {
        QArrayData *data;
        std::memcpy(&data, FRoom, sizeof data);
        return data;
    }
    uint32_t SharedSize() const
    {
        uint32_t size;
        std::memcpy(&size, FRoom + sizeof(QArrayData *), sizeof size);
        return size;
    }

    // The units of an inline key, or the data and the length of a held one.
    alignas(8) unsigned char FRoom[InlineUnits * sizeof(char16_t)] = {};
    uint8_t FLength = 0; // of an inline key
    uint8_t FFlags = Null | Inline;
};
static_assert(sizeof(TJSONKey) == 16);
