#include "QOR.Patches.h"

std::atomic<bool> USE_DATASOURCE_PATCH {true};

namespace {

// Index of the quote that closes the JSON text opened at AOpen, or -1.
qsizetype ClosingQuote(const QString &AData, qsizetype AOpen)
{
    for (qsizetype i = AOpen + 1; i < AData.size(); ++i) {
        if (AData[i] == QLatin1Char('\\'))
            ++i;
        else if (AData[i] == QLatin1Char('"'))
            return i;
    }
    return -1;
}

// True when the text closed at AClose is a member key: a colon follows, blanks aside.
bool IsMemberKey(const QString &AData, qsizetype AClose)
{
    for (qsizetype i = AClose + 1; i < AData.size(); ++i) {
        if (AData[i] == QLatin1Char(':'))
            return true;
        if (!AData[i].isSpace())
            return false;
    }
    return false;
}

} // namespace

QString PatchDatasources(const QString &AData)
{
    // Only a text opening with "__" is patched: without one the text is shared, not copied.
    if (!AData.contains(u"\"__"))
        return AData;
    QString result;
    result.reserve(AData.size());
    qsizetype pos = 0;
    while (pos < AData.size()) {
        const qsizetype open = AData.indexOf(QLatin1Char('"'), pos);
        if (open < 0)
            break;
        const qsizetype close = ClosingQuote(AData, open);
        if (close < 0)
            break;
        result += QStringView(AData).mid(pos, open + 1 - pos);
        const QStringView text = QStringView(AData).mid(open + 1, close - open - 1);
        const qsizetype cut = text.startsWith(u"__") ? text.indexOf(QLatin1Char('_'), 2) : -1;
        if (cut >= 0 && IsMemberKey(AData, close))
            result += text.mid(cut + 1);
        else
            result += text;
        result += QLatin1Char('"');
        pos = close + 1;
    }
    result += QStringView(AData).mid(pos);
    return result;
}
