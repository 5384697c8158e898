// Station commands: the "_exec" line of an "_ostrel" object in a UI message tells the station
// itself to show a message box, mark the user interface busy and ready again, rebuild it, or
// export a control as a PDF document into the documents folder. UI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class TJSONObject;

// A command line cut into its name and its arguments.
struct TOstrelCommandLine
{
    QString Name;
    QStringList Arguments;
    // False when a "(" is not closed by a ")" at the end of the line.
    bool SyntaxValid = true;
};

// The line trimmed and split at its first "(": the name before it, the arguments between it
// and the final ")" cut at every "," and trimmed (empty ones kept, none for "()").
TOstrelCommandLine ParseOstrelCommandLine(const QString &ALine);

// The platform's dequoting: when S begins with AQuote, the text up to the closing quote with
// doubled quotes made single; S as it is when it does not begin with AQuote, or begins but
// does not end with it and has no closing quote inside.
QString DequotedStr(const QString &S, QChar AQuote);

// The name of an exported document inside the documents folder: only the text after the last
// "\" or "/" counts, "." and ".." count as empty, an empty name is "export.pdf", and any other
// extension becomes ".pdf" so that the picture copies can never replace the document.
QString ExportFileNameOf(const QString &AFileName);

// What the commands act on: the station client with its window and running application.
class IOstrelCommandTarget
{
public:
    virtual ~IOstrelCommandTarget() = default;
    // The main window's busy indicator on and off (a counter).
    virtual void SetUIBusy() = 0;
    virtual void SetUIReady() = 0;
    // BeginUpdate, EndUpdate and Clear of the running application.
    virtual void BeginAppUpdate() = 0;
    virtual void EndAppUpdate() = 0;
    virtual void ClearApp() = 0;
    // Sends "RequestUi.sy" at once.
    virtual void RequestUi() = 0;
    // The widget of the running application's control named AName (without regard to case),
    // nullptr when there is none.
    virtual QWidget *FindControlView(const QString &AName) = 0;
};

// Busy, and the application's update opened.
void UiUpdateBegin(IOstrelCommandTarget &ATarget);
// The application's update closed (its controls activated), and ready again.
void UiUpdateEnd(IOstrelCommandTarget &ATarget);
// Busy, the application's controls freed and the user interface requested again; stays busy
// until the server's "UiUpdateStop".
void UiRefresh(IOstrelCommandTarget &ATarget);
// Refused for now: raises an assertion error "Temporarily disabled".
[[noreturn]] void CleanupCache();

// Parses and runs the "_exec" line of a command object. Syntax and argument errors and a
// control that is not found write an error line and end the command; "cleanupCache" and
// failures of the export are exceptions.
void HandleOstrelCommand(const TJSONObject &AProperties, IOstrelCommandTarget &ATarget);
