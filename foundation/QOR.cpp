#include "QOR.h"

#include <QFileInfo>

EQorAssertion::EQorAssertion(const char *AExpression, const char *AFile, int ALine)
    : EQorError(Format("Assertion failure: %s (%s, line %d)", AExpression,
        QFileInfo(QString::fromUtf8(AFile)).fileName(), ALine))
{ }

void RaiseQorError(const QString &AMessage)
{
    throw EQorError(AMessage);
}

void RaiseQorError(const QString &AMessage, FormatArgs AParams)
{
    throw EQorError(AMessage, AParams);
}
