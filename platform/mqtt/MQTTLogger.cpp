/*
 * Passes log messages, with the class name and text of an exception where there is one, to a
 * single handler. Log and LogEx both end in Write, which holds the lock while the handler runs, so
 * a handler must not log to or reconfigure the same logger.
 */
#include "MQTTLogger.h"

#include "rtl/SysUtils.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

TMQTTLogException DescribeException(const std::exception &AException)
{
    TMQTTLogException info;
    int status = 0;
    // The demangler allocates with malloc, hence free as the deleter. If it fails, the raw type
    // name is used.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(AException).name(), nullptr, nullptr, &status), &std::free);
    info.ClassName
        = QString::fromLatin1(status == 0 && name ? name.get() : typeid(AException).name());
    if (auto *own = dynamic_cast<const Exception *>(&AException))
        info.Message = own->Message();
    else
        info.Message = QString::fromUtf8(AException.what());
    return info;
}

void TTMSMQTTLogger::SetOnLogEx(TLogExEvent AEvent)
{
    std::lock_guard lock(FLock);
    FOnLogEx = std::move(AEvent);
}

void TTMSMQTTLogger::Log(TTMSMQTTLogLevel ALevel, const QString &AMessage)
{
    Write(ALevel, AMessage, nullptr);
}

void TTMSMQTTLogger::LogEx(
    TTMSMQTTLogLevel ALevel, const QString &AMessage, const std::exception &AException)
{
    const TMQTTLogException info = DescribeException(AException);
    // info lives only for this call, so a handler that needs it later must copy it.
    Write(ALevel, AMessage, &info);
}

void TTMSMQTTLogger::Write(
    TTMSMQTTLogLevel ALevel, const QString &AMessage, const TMQTTLogException *AInfo)
{
    std::lock_guard lock(FLock);
    if (!FOnLogEx)
        return;
    // A failing log handler must not take the network thread with it.
    try {
        FOnLogEx(this, ALevel, AMessage, AInfo);
    } catch (...) { }
}
