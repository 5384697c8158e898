/*
 * Turns a QString into a bare data pointer plus length and back, and builds object keys on that
 * pair. Hold takes over one reference, Text adds one for the QString it returns, and the header's
 * Release gives the held one back, so each held pair needs one Release. The pair stores no start
 * offset, so Hold makes sure the units begin where UnitsOf looks for them.
 */
#include "_QOR.JSON.Texts.h"

#include "_QOR.JSON.h"

#include <limits>
#include <new>

namespace QorJsonTexts {

void Hold(QString &&AText, QArrayData *&AData, uint32_t &ASize, bool &AIsNull)
{
    AIsNull = AText.isNull();
    AData = nullptr;
    ASize = 0;
    if (AText.isEmpty())
        return;
    if (AText.size() > qsizetype(std::numeric_limits<uint32_t>::max()))
        throw EJSONError("A text of 4G units or more does not fit a JSON value.");
    QString::DataPointer &pointer = AText.data_ptr();
    if (pointer.d_ptr() == nullptr || pointer.data() != UnitsOf(pointer.d_ptr())) {
        AText = QString(AText.constData(), AText.size()); // data of its own, from the start
    }
    // The holder takes the text's reference over: the data pointer is moved into room that is
    // never destroyed, so no reference is counted up and down again.
    alignas(QString::DataPointer) unsigned char room[sizeof(QString::DataPointer)];
    auto *taken = new (room) QString::DataPointer();
    taken->swap(AText.data_ptr());
    AData = taken->d_ptr();
    ASize = static_cast<uint32_t>(taken->size);
}

QString Text(QArrayData *AData, uint32_t ASize, bool AIsNull)
{
    if (AData == nullptr) {
        if (AIsNull)
            return QString();
        return QStringLiteral(""); // empty, not null
    }
    // The returned QString drops one reference when it is destroyed; this adds that one, so the
    // holder's own stays.
    AData->ref();
    return QString(QString::DataPointer(static_cast<TData *>(AData), UnitsOf(AData), ASize));
}

} // namespace QorJsonTexts

TJSONKey::TJSONKey(QString &&AText)
{
    // Seven units of 2 bytes fill the 14 bytes of FRoom exactly; an eighth sends the key through
    // Hold.
    if (AText.size() <= InlineUnits) {
        FFlags = AText.isNull() ? Null | Inline : Inline;
        FLength = static_cast<uint8_t>(AText.size());
        std::memcpy(FRoom, AText.constData(), size_t(AText.size()) * sizeof(char16_t));
        return;
    }
    QArrayData *data = nullptr;
    uint32_t size = 0;
    bool isNull = false;
    QorJsonTexts::Hold(std::move(AText), data, size, isNull);
    std::memcpy(FRoom, &data, sizeof data);
    std::memcpy(FRoom + sizeof data, &size, sizeof size);
    FFlags = 0;
}

QString TJSONKey::Text() const
{
    // A held key has at least eight units, so it is never null.
    if (!IsInline())
        return QorJsonTexts::Text(SharedData(), SharedSize(), false);
    if (FFlags & Null)
        return QString();
    if (FLength == 0)
        return QStringLiteral("");
    return QString(reinterpret_cast<const QChar *>(FRoom), FLength);
}
