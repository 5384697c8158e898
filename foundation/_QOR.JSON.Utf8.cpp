#include "_QOR.JSON.Utf8.h"

#include <QStringDecoder>

namespace QorJsonUtf8 {

namespace {

// Stateless, so that a truncated sequence at the end of the piece becomes U+FFFD; a mark at the
// piece's start is a unit of the text, not a mark of the piece.
QStringDecoder PieceDecoder()
{
    return QStringDecoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
}

QByteArrayView Bytes(const char8_t *AUnits, qsizetype ALength)
{
    return QByteArrayView(reinterpret_cast<const char *>(AUnits), ALength);
}

} // namespace

QString Decode(const char8_t *AUnits, qsizetype ALength)
{
    if (IsAscii(AUnits, ALength))
        return QString::fromLatin1(reinterpret_cast<const char *>(AUnits), ALength);
    QStringDecoder decoder = PieceDecoder();
    return decoder.decode(Bytes(AUnits, ALength));
}

qsizetype DecodeRestInto(char16_t *AOut, const char8_t *AUnits, qsizetype ALength, qsizetype AFrom)
{
    for (qsizetype i = 0; i < AFrom; ++i)
        AOut[i] = AUnits[i];
    QStringDecoder decoder = PieceDecoder();
    QChar *out = reinterpret_cast<QChar *>(AOut + AFrom);
    return AFrom + (decoder.appendToBuffer(out, Bytes(AUnits + AFrom, ALength - AFrom)) - out);
}

qsizetype HeldBackAtEnd(QByteArrayView AText)
{
    // The decode starts afresh after an ASCII byte: the bytes after the last one tell it.
    constexpr qsizetype MaxTail = 16;
    qsizetype from = AText.size();
    while (from > 0 && static_cast<unsigned char>(AText[from - 1]) >= 0x80) {
        if (AText.size() - from == MaxTail)
            return -1;
        --from;
    }
    const QByteArrayView tail = AText.sliced(from);
    if (tail.isEmpty())
        return 0;
    // At the start of the text a mark is dropped, as both decodes do.
    const QStringConverter::Flags mark
        = from == 0 ? QStringConverter::Flag::Default : QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder waiting(QStringConverter::Utf8, mark);
    const QString kept = waiting.decode(tail);
    for (qsizetype held = 0; held <= 3 && held <= tail.size(); ++held) {
        QStringDecoder whole(QStringConverter::Utf8, mark | QStringConverter::Flag::Stateless);
        if (whole.decode(tail.first(tail.size() - held)) == kept)
            return held;
    }
    return -1;
}

QString DecodeWhole(const char8_t *AUnits, qsizetype ALength)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(AUnits), ALength);
}

} // namespace QorJsonUtf8
