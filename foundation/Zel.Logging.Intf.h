// The log's vocabulary: severities, the sink interface and the sink base with its banners.
#pragma once

#include "rtl/DateUtils.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// A lower number is more severe; a line passes a level L when its severity is at most L.
enum class TSeverityLevel : int32_t { emerg, alert, crit, err, warning, notice, info, debug };

// The tag written for each level.
inline constexpr std::array<const char *, 8> SEVERITY
    = {"EMERG:", "ALERT:", "CRIT:", "ERROR:", "WARNING:", "Notice:", "[info]", "[debug]"};

QString SeverityTag(TSeverityLevel ALevel);

// The time of log lines and banners: the system clock unless a test sets one. An empty clock
// restores the system clock. Thread-safe.
void SetLogClock(TClock AClock);
TDateTime LogTime();

// A sink of the log. Sinks are shared: the log holds a reference to each registered sink.
class ILogger
{
public:
    virtual ~ILogger() = default;
    virtual void SetSeverityLevel(TSeverityLevel AValue) = 0;
    virtual TSeverityLevel SeverityLevel() const = 0;
    // Writes S when ALevel passes the sink's own level. Never throws.
    virtual void log(TSeverityLevel ALevel, const QString &S) = 0;
};

using ILoggerRef = std::shared_ptr<ILogger>;

// The sink base. Sinks are made through their classes' Create functions, which return a
// shared reference: the "LOGGER STARTED" banner is written right after construction and the
// "LOGGER STOPPED" banner right before destruction, both at info straight to the sink's own
// WriteLogEntry, whatever its level.
class TLogger : public ILogger
{
public:
    TLogger(const TLogger &) = delete;
    TLogger &operator=(const TLogger &) = delete;

    void SetSeverityLevel(TSeverityLevel AValue) override;
    TSeverityLevel SeverityLevel() const override;
    void log(TSeverityLevel ALevel, const QString &S) override;

    // The name that the banners show, for instance "TFileLogger".
    virtual QString ClassName() const = 0;

protected:
    TLogger() = default;
    ~TLogger() override = default;

    virtual void WriteLogEntry(TSeverityLevel ALevel, const QString &S) = 0;

    // Takes ownership of a new sink, writes its started banner and returns the reference whose
    // last copy writes the stopped banner and frees the sink.
    template<typename T>
    static std::shared_ptr<T> Wrap(T *ALogger)
    {
        std::shared_ptr<T> result(ALogger, [](T *p) {
            p->WriteBanner(QStringLiteral("STOPPED"));
            delete p;
        });
        result->WriteBanner(QStringLiteral("STARTED"));
        return result;
    }

private:
    void WriteBanner(const QString &AWhat);
    // Calls WriteLogEntry; a failure is reported once on stderr and otherwise ignored.
    void WriteEntrySafely(TSeverityLevel ALevel, const QString &S) noexcept;

    std::atomic<TSeverityLevel> FSeverityLevel {TSeverityLevel::debug};
    std::atomic<bool> FFailureReported {false};
};

// Reports a failing sink on stderr.
void ReportLoggerFailure(const QString &AClassName, const QString &AReason) noexcept;
