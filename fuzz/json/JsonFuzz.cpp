// Bad input for the JSON readers: every text either parses or raises the reader's own error;
// nothing crashes, hangs or trips a sanitizer, and what was parsed writes and reads back to the
// same compact text, and writes the same once its lists hold values. The UTF-8 entry reads the
// bytes as the text entry reads their decode, and a stream loads as its decoded lines read: the
// same compact text, or the same error with the same part read before it. Every tree read,
// whole or as an error left it, writes as UTF-8 the bytes of its text encoded, compact and
// pretty. The PHP-style readers and the legacy reader get the same input.
#include "PhpArrays.h"
#include "_QOR.JSON.Text.h"
#include "_QOR.JSON.h"

#include <QBuffer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void Fail(const char *AWhat, const QString &AText)
{
    std::fprintf(stderr, "%s: %s\n", AWhat, AText.toUtf8().constData());
    std::abort();
}

// Turns the packed texts of every list in a tree into values (an item access does).
void ExpandAll(const TJSONObject &AContainer)
{
    for (int i = 0; i < AContainer.ItemCount(); ++i) {
        const TJSONValue &value
            = AContainer.IsList() ? AContainer.Items(i) : AContainer.ValueByIndex(i);
        if (const TJSONObject *sub = value.AsObject() ? value.AsObject() : value.AsList())
            ExpandAll(*sub);
    }
}

// The UTF-8 writer gives the UTF-16 text encoded.
void CheckUtf8Writer(const TJSONObject &AObject)
{
    for (bool pretty : {false, true}) {
        const QString text = AObject.GetJsonString(pretty);
        if (AObject.GetJsonUtf8(pretty) != text.toUtf8())
            Fail("the UTF-8 writer writes differently", text);
    }
}

void CheckJsonReader(const QString &AText)
{
    TJSONObject object;
    try {
        object.Parse(AText);
    } catch (const EJSONError &) {
        return;
    }
    CheckUtf8Writer(object);
    const QString written = object.GetJsonString();
    TJSONObject again;
    try {
        again.Parse(written);
    } catch (const EJSONError &) {
        Fail("written text does not read back", written);
    }
    if (again.GetJsonString() != written)
        Fail("written text reads back differently", written);
    // Lists kept packed write as they do once their items are values, and so do their copies.
    const QString pretty = object.GetJsonString(true);
    if (JSONCreateObject(&object)->GetJsonString(true) != pretty)
        Fail("a copy writes differently", pretty);
    ExpandAll(object);
    if (object.GetJsonString() != written || object.GetJsonString(true) != pretty)
        Fail("the values of packed lists write differently", written);
    CheckUtf8Writer(object);
    (void)object.PhpSerialize();
}

// The compact text of what an entry read, then the error message when it raised one.
template<class TParse>
QString Outcome(TParse AParse)
{
    TJSONObject object;
    QString error;
    try {
        AParse(object);
    } catch (const EJSONError &AError) {
        error = QStringLiteral("\nerror: ") + AError.Message();
    }
    CheckUtf8Writer(object);
    return object.GetJsonString() + error;
}

void CheckUtf8Reader(const char *ABytes, size_t ASize)
{
    const QByteArrayView bytes(ABytes, static_cast<qsizetype>(ASize));
    const QString decoded
        = Outcome([&](TJSONObject &AObject) { AObject.Parse(QString::fromUtf8(bytes)); });
    const QString utf8 = Outcome([&](TJSONObject &AObject) { AObject.ParseUtf8(bytes); });
    if (utf8 != decoded)
        Fail("the UTF-8 entry reads differently",
            decoded + QStringLiteral("\nUTF-8 entry: ") + utf8);
    // What it keeps packed writes as the values do, whatever an error left.
    const QString expanded = Outcome([&](TJSONObject &AObject) {
        try {
            AObject.ParseUtf8(bytes);
        } catch (const EJSONError &) {
            ExpandAll(AObject);
            throw;
        }
        ExpandAll(AObject);
    });
    if (expanded != utf8)
        Fail("the values of packed lists write differently", utf8);
}

// A stream's bytes load as the decoded lines of StreamText read.
void CheckStream(const char *ABytes, size_t ASize)
{
    const QByteArray bytes(ABytes, static_cast<qsizetype>(ASize));
    const QString lines
        = Outcome([&](TJSONObject &AObject) { AObject.Parse(QorJsonText::StreamText(bytes)); });
    const QString loaded = Outcome([&](TJSONObject &AObject) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        AObject.LoadFromStream(buffer);
    });
    if (loaded != lines)
        Fail("a stream loads differently", lines + QStringLiteral("\nloaded: ") + loaded);
}

void CheckLegacyReader(const QString &AText)
{
    PhpArrays::TArray array;
    try {
        array.ParseJson(AText);
    } catch (const Exception &) {
        return;
    }
    (void)array.GetJsonString();
    (void)array.GetJsonString(true);
}

void CheckPhpReaders(const QString &AText)
{
    try {
        TJSONObject object;
        object.PhpUnserialize(AText);
        object.SessionUnserialize(AText);
        TJSONValue value;
        value.PhpUnserialize(AText);
    } catch (const EJSONError &) { }
    try {
        PhpArrays::TArray array;
        array.PhpUnserialize(AText);
    } catch (const Exception &) { }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString utf8
        = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
    // The same bytes as raw UTF-16 units reach lone surrogates and every unit above 127.
    QString units(static_cast<qsizetype>(ASize / 2), Qt::Uninitialized);
    std::memcpy(units.data(), AData, (ASize / 2) * 2);
    CheckUtf8Reader(reinterpret_cast<const char *>(AData), ASize);
    CheckStream(reinterpret_cast<const char *>(AData), ASize);
    for (const QString &text : {utf8, units}) {
        CheckJsonReader(text);
        CheckLegacyReader(text);
        CheckPhpReaders(text);
    }
    return 0;
}
