// The MQTT library's logger: any thread may write to it; its event runs on the writing thread,
// one call at a time. The library never hands it a password.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <mutex>

enum TTMSMQTTLogLevel : int { llError, llWarning, llInfo, llDebug };

// What the logger reports of an exception: its class name and its message.
struct TMQTTLogException
{
    QString ClassName;
    QString Message;
};

TMQTTLogException DescribeException(const std::exception &AException);

class TTMSMQTTLogger
{
public:
    using TLogExEvent = std::function<void(TTMSMQTTLogger *ASender, TTMSMQTTLogLevel ALevel,
        const QString &AMessage, const TMQTTLogException *AException)>;

    void SetOnLogEx(TLogExEvent AEvent);

    void Log(TTMSMQTTLogLevel ALevel, const QString &AMessage);
    void LogEx(TTMSMQTTLogLevel ALevel, const QString &AMessage, const std::exception &AException);

private:
    void Write(TTMSMQTTLogLevel ALevel, const QString &AMessage, const TMQTTLogException *AInfo);

    std::mutex FLock;
    TLogExEvent FOnLogEx;
};
