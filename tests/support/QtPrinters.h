// Qt texts printed readably in GoogleTest failures.
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &S, std::ostream *AStream)
{
    *AStream << '"' << S.toStdString() << '"';
}

inline void PrintTo(const QStringList &S, std::ostream *AStream)
{
    *AStream << '[' << S.join("|").toStdString() << ']';
}
