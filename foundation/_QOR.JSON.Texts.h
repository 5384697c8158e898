// Texts as the JSON model keeps them: a reference to the shared data of a QString and its
// length, 12 bytes instead of a QString's 24. Handing a text out as a QString only takes a
// reference (no copy of the units); an empty text holds no data. Texts without data of their
// own (raw data, literals) or not starting at the start of their data are copied once when
// taken in. Not thread-safe beyond what QString itself guarantees.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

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

// A member key of a JSON object, held as above.
class TJSONKey
{
public:
    TJSONKey() = default;
    explicit TJSONKey(QString &&AText)
    {
        QorJsonTexts::Hold(std::move(AText), FData, FSize, FNull);
    }
    explicit TJSONKey(const QString &AText)
        : TJSONKey(QString(AText))
    { }
    TJSONKey(const TJSONKey &AOther)
        : FData(AOther.FData)
        , FSize(AOther.FSize)
        , FNull(AOther.FNull)
    {
        QorJsonTexts::Share(FData);
    }
    TJSONKey(TJSONKey &&AOther) noexcept
        : FData(AOther.FData)
        , FSize(AOther.FSize)
        , FNull(AOther.FNull)
    {
        AOther.FData = nullptr;
        AOther.FSize = 0;
    }
    TJSONKey &operator=(const TJSONKey &) = delete;
    TJSONKey &operator=(TJSONKey &&) = delete;
    ~TJSONKey() { QorJsonTexts::Release(FData, FSize); }

    QString Text() const { return QorJsonTexts::Text(FData, FSize, FNull); }
    QStringView View() const { return QorJsonTexts::View(FData, FSize); }

private:
    QArrayData *FData = nullptr;
    uint32_t FSize = 0;
    bool FNull = true;
};
