// Bad input for the RTF reader: every byte string either reads or raises ERtfError; nothing
// crashes, hangs or trips a sanitizer, and what was read writes RTF that reads back without
// error or warning. The reader builds a QTextDocument, so an offscreen QGuiApplication runs.
#include "rtf/RtfReader.h"
#include "rtf/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Kept until the process ends: destroying it from an exit handler, after Qt's own globals
// are gone, would crash.
QGuiApplication *Application = nullptr;

[[noreturn]] void Fail(const char *AWhat, const QByteArray &AText)
{
    std::fprintf(stderr, "%s:\n%s\n", AWhat, AText.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *AArgc, char ***AArgv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application = new QGuiApplication(*AArgc, *AArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray input(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
    QTextDocument document;
    try {
        ReadRtf(input, document);
    } catch (const ERtfError &) {
        return 0;
    }
    const QByteArray written = WriteRtf(document);
    QTextDocument again;
    try {
        const TRtfReadResult result = ReadRtf(written, again);
        if (!result.Warnings.isEmpty())
            Fail("written RTF reads back with warnings", written);
    } catch (const ERtfError &) {
        Fail("written RTF does not read back", written);
    }
    return 0;
}
