/*
 * Holds the trace switches and shortens payloads for log lines, counting UTF-8 bytes without
 * encoding the text.
 */
#include "Zel.Logging.h"

TZelTraceOptions TRACE_OPTIONS {Trace_MQTT_Packets, Trace_MQTT_Comm};

void __trace_performance(const QString &AMessage)
{
    if (TRACE_OPTIONS.Contains(Trace_Performance))
        __debug(QStringLiteral("[PERFMON] ") + AMessage);
}

qsizetype Utf8Length(QStringView AText)
{
    qsizetype length = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t unit = AText[i].unicode();
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < AText.size()
            && QChar::isLowSurrogate(AText[i + 1].unicode())) {
            // A surrogate pair is one character of 4 bytes, so its second unit is skipped.
            length += 4;
            ++i;
        } else
            length += 3;
    }
    return length;
}

QString LogPayload(
    const QString &APayload, qsizetype ATotalBytes, QString (*AFilter)(const QString &))
{
    if (APayload.size() <= LOG_PAYLOAD_LIMIT)
        return AFilter ? AFilter(APayload) : APayload;
    qsizetype cut = LOG_PAYLOAD_LIMIT;
    // The cut would split a pair, so 2047 units are shown.
    if (APayload.at(cut - 1).isHighSurrogate())
        --cut;
    const QString shown = APayload.left(cut);
    const qsizetype total = ATotalBytes >= 0 ? ATotalBytes : Utf8Length(APayload);
    // arg sees only the suffix, so a "%1" in the payload stays as it is. Of 3000 ASCII letters the
    // line shows 2048, then "... (3000 bytes)".
    return (AFilter ? AFilter(shown) : shown) + QStringLiteral("... (%1 bytes)").arg(total);
}
