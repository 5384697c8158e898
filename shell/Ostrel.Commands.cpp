/*
 * Runs one command line against an IOstrelCommandTarget, through which the client and its
 * application are reached; nothing is kept between calls. HandleOstrelCommand reads the line,
 * ParseOstrelCommandLine cuts it, and the name's position in CommandNames picks the case.
 * UiUpdateStart and UiUpdateStop arrive as separate commands that bracket a rebuild, and Refresh
 * opens the same bracket without closing it. An export passes its argument checks, the control
 * lookup and the folder step before ExportControlAsPDF is called.
 */
#include "Ostrel.Commands.h"

#include "DAX.SysUtils.h"
#include "Ostrel.AddOns.PDF.h"
#include "Ostrel.IO.h"
#include "Ostrel.h"
#include "QOR.h"
#include "Zel.Dialogs.h"
#include "Zel.Logging.h"
#include "_QOR.JSON.h"
#include "files/PrivateFolders.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace {

const QString ErrorLine = QStringLiteral("Cannot execute command: %s\r\n%s");

// The values are positions in CommandNames, so both lists must keep the same order; a new command
// goes at the same place in each.
enum TOstrelCommand : int32_t {
    Cmd_Test,
    Cmd_CleanupCache,
    Cmd_UiUpdateStart,
    Cmd_UiUpdateStop,
    Cmd_Refresh,
    Cmd_CreatePDF,
};

bool IsControlChar(QChar AChar)
{
    return AChar.unicode() < 0x20 || AChar.unicode() == 0x7F;
}

// The line with its control characters written as \uXXXX, fit for a log line.
QString Printable(const QString &ALine)
{
    QString result;
    for (QChar c : ALine)
        result += IsControlChar(c)
            ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
            : QString(c);
    return result;
}

const QStringList &CommandNames()
{
    static const QStringList names
        = {QStringLiteral("test"), QStringLiteral("cleanupCache"), QStringLiteral("UiUpdateStart"),
            QStringLiteral("UiUpdateStop"), QStringLiteral("Refresh"), QStringLiteral("createPDF")};
    return names;
}

// Raises when OSTREL_IO is not set or the folder cannot be made, so CreatePDF gets a path only
// when the folder step succeeded.
QString DocumentsFolder()
{
    if (!OSTREL_IO)
        RaiseOstrelError("Cannot export: the station's folders are not set up");
    const QString folder = OSTREL_IO->PathOf(QStringLiteral("documents"));
    if (!ForcePrivateDirectories(folder))
        RaiseOstrelError("Cannot create the folder %s", {folder});
    return folder;
}

void CreatePDF(const QString &ALine, const QStringList &AArguments, IOstrelCommandTarget &ATarget)
{
    __trace_performance(QStringLiteral("begin creating PDF"));
    if (AArguments.size() != 1 && AArguments.size() != 2) {
        __err(ErrorLine, ALine, QStringLiteral("Invalid number of arguments was supplied."));
        return;
    }
    // Single quotes come off first, then double ones, so '"Grid"' loses both pairs while "'Grid'"
    // keeps its inner single quotes.
    const auto unquoted = [](const QString &AArgument) {
        return DequotedStr(DequotedStr(AArgument, QLatin1Char('\'')), QLatin1Char('"'));
    };
    const QString controlName = unquoted(AArguments.at(0));
    const QString fileName = AArguments.size() > 1 ? unquoted(AArguments.at(1)) : QString();
    // A NUL would cut the name short on the file system ("a\0b.pdf" is "a").
    if (std::any_of(fileName.begin(), fileName.end(), IsControlChar)) {
        __err(ErrorLine, Printable(ALine),
            QStringLiteral("The file name contains a control character."));
        return;
    }
    QWidget *view = ATarget.FindControlView(controlName);
    if (!view) {
        __err(ErrorLine, ALine,
            QStringLiteral("Control ") + controlName + QStringLiteral(" was not found."));
        return;
    }
    const QString folder = DocumentsFolder();
    const QString separator = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    // ExportFileNameOf drops the folder part of the name, so the document lands directly in the
    // documents folder; with one argument the name is empty and becomes export.pdf.
    ExportControlAsPDF(view, folder + separator + ExportFileNameOf(fileName));
    __trace_performance(QStringLiteral("end creating PDF"));
}

void ShowPopup(const QString &AName)
{
    const QString text = DequotedStr(Trim(AName.mid(5)), QLatin1Char('"'));
    Zel::ShowMessage(QStringLiteral("[Ostrel popup]\r\n") + text);
}

} // namespace

TOstrelCommandLine ParseOstrelCommandLine(const QString &ALine)
{
    TOstrelCommandLine result;
    const QString line = Trim(ALine);
    QString rest;
    // Without a "(" the line has no arguments and still counts as valid syntax.
    if (!SplitTail(line, QStringLiteral("("), result.Name, rest))
        return result;
    result.Name = Trim(result.Name);
    QString inner;
    if (!RemoveTail(rest, QStringLiteral(")"), inner)) {
        result.SyntaxValid = false;
        return result;
    }
    // The quotes are still on the arguments here: createPDF('Grid1', "a.pdf") gives 'Grid1' and
    // "a.pdf", and CreatePDF strips them.
    result.Arguments = Explode(Trim(inner), QStringLiteral(","), DAX::List_Params);
    return result;
}

QString DequotedStr(const QString &S, QChar AQuote)
{
    if (S.isEmpty() || S.at(0) != AQuote)
        return S;
    QString result;
    qsizetype i = 1;
    while (i < S.size()) {
        if (S.at(i) == AQuote) {
            // A doubled quote adds one quote and is skipped whole, while a lone one closes the
            // text: 'a''b' gives a'b.
            if (i + 1 < S.size() && S.at(i + 1) == AQuote) {
                result.append(AQuote);
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        result.append(S.at(i));
        ++i;
    }
    const bool consumed = i >= S.size();
    // With the single quote, 'abc is never closed and comes back unchanged, 'abc'def gives abc,
    // and ''x comes back unchanged because the first pair is empty and the text does not end with
    // a quote.
    if ((result.isEmpty() || consumed) && !S.endsWith(AQuote))
        return S;
    return result;
}

QString ExportFileNameOf(const QString &AFileName)
{
    const qsizetype cut = std::max(
        AFileName.lastIndexOf(QLatin1Char('\\')), AFileName.lastIndexOf(QLatin1Char('/')));
    // Without a separator both searches give -1, so the copy starts at 0 and the whole name stays;
    // C:\out\plan.xls becomes plan.xls here and plan.pdf below.
    QString name = AFileName.mid(cut + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    if (name.isEmpty())
        return QStringLiteral("export.pdf");
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name = ChangeFileExt(name, QStringLiteral(".pdf"));
    return name;
}

void UiUpdateBegin(IOstrelCommandTarget &ATarget)
{
    __trace_performance(QStringLiteral("begin loading UI"));
    ATarget.SetUIBusy();
    ATarget.BeginAppUpdate();
}

void UiUpdateEnd(IOstrelCommandTarget &ATarget)
{
    // The reverse order of UiUpdateBegin: the busy mark stays until the application has finished
    // its update.
    ATarget.EndAppUpdate();
    ATarget.SetUIReady();
    __trace_performance(QStringLiteral("end loading UI"));
}

void UiRefresh(IOstrelCommandTarget &ATarget)
{
    UiUpdateBegin(ATarget);
    ATarget.ClearApp();
    ATarget.RequestUi();
}

void CleanupCache()
{
    throw EQorAssertion("Temporarily disabled", __FILE__, __LINE__);
}

void HandleOstrelCommand(const TJSONObject &AProperties, IOstrelCommandTarget &ATarget)
{
    QString line;
    AProperties.ReadString(QStringLiteral("_exec"), line);
    const TOstrelCommandLine command = ParseOstrelCommandLine(line);
    if (!command.SyntaxValid) {
        __err(ErrorLine, line, QStringLiteral("The command syntax is invalid."));
        return;
    }
    switch (TextIndex(command.Name, CommandNames())) {
    case Cmd_Test:
        Zel::ShowMessage(QStringLiteral("Ostrel :: Test()"));
        return;
    case Cmd_CleanupCache:
        // CleanupCache always raises, so control does not run on into the next case.
        CleanupCache();
    case Cmd_UiUpdateStart:
        UiUpdateBegin(ATarget);
        return;
    case Cmd_UiUpdateStop:
        UiUpdateEnd(ATarget);
        return;
    case Cmd_Refresh:
        UiRefresh(ATarget);
        return;
    case Cmd_CreatePDF:
        CreatePDF(line, command.Arguments, ATarget);
        return;
    default:
        // A popup carries its text inside the name, as in popup "Hello", so only the first five
        // characters are compared; other unknown names are ignored without a log line.
        if (SameText(command.Name.left(5), QStringLiteral("popup")))
            ShowPopup(command.Name);
        return;
    }
}
