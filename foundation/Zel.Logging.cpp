#include "Zel.Logging.h"

TZelTraceOptions TRACE_OPTIONS {Trace_MQTT_Packets, Trace_MQTT_Comm};

void __trace_performance(const QString &AMessage)
{
    if (TRACE_OPTIONS.Contains(Trace_Performance))
        __debug(QStringLiteral("[PERFMON] ") + AMessage);
}
