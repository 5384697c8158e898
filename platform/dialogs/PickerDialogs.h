// The choosers that pickers open: a folder, existing files, a colour. Each opens without a
// modal loop (server messages keep arriving) and hands its answer to a callback, which runs only
// while AContext lives. One process-wide service, replaceable so that tests answer instead of a
// user. UI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// AAccepted false: the user cancelled; the value is then empty.
using TFolderChosen = std::function<void(bool AAccepted, const QString &AFolder)>;
using TFilesChosen = std::function<void(bool AAccepted, const QStringList &AFiles)>;
using TColorChosen = std::function<void(bool AAccepted, const QColor &AColor)>;

class IPickerDialogs
{
public:
    virtual ~IPickerDialogs() = default;
    virtual void SelectDirectory(
        QWidget *AParent, QObject *AContext, const QString &ACaption, TFolderChosen AOnChosen)
        = 0;
    // Only files that exist can be chosen.
    virtual void OpenFiles(
        QWidget *AParent, QObject *AContext, bool AMultiSelect, TFilesChosen AOnChosen)
        = 0;
    virtual void SelectColor(
        QWidget *AParent, QObject *AContext, const QColor &AInitial, TColorChosen AOnChosen)
        = 0;
};

// The Qt dialogs, opened with open(); ANativeDialogs false keeps to Qt's own dialogs (which
// tests can drive).
std::unique_ptr<IPickerDialogs> NewWidgetPickerDialogs(bool ANativeDialogs = true);

// The service in use: the widget dialogs unless one was installed.
IPickerDialogs &PickerDialogs();
// Installs AService (an empty one restores the widget dialogs) and returns the one it replaces.
std::unique_ptr<IPickerDialogs> SetPickerDialogs(std::unique_ptr<IPickerDialogs> AService);
