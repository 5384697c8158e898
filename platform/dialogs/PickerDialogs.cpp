/*
 * Opens Qt's folder, file and colour dialogs and turns their signals into one callback with a flag
 * and a value. Both file choosers build their dialog with NewFileDialog and connect it in Open,
 * while SelectColor does the same steps for its own dialog type. The calls return while the dialog
 * is still on screen, so the dialogs live on the heap and delete themselves. The service in use
 * sits in a static slot that is filled on demand.
 */
#include "PickerDialogs.h"

#include <QColorDialog>
#include <QFileDialog>

namespace {

class TWidgetPickerDialogs : public IPickerDialogs
{
public:
    explicit TWidgetPickerDialogs(bool ANativeDialogs)
        : FNativeDialogs(ANativeDialogs)
    { }

    void SelectDirectory(QWidget *AParent, QObject *AContext, const QString &ACaption,
        TFolderChosen AOnChosen) override
    {
        QFileDialog *dialog = NewFileDialog(AParent, ACaption);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // Narrows the list answer to one folder. Accepting with an empty list is reported as not
        // accepted, so a true flag comes with a list entry behind it.
        Open(dialog, AContext, [AOnChosen](bool AAccepted, const QStringList &AFiles) {
            AOnChosen(AAccepted && !AFiles.isEmpty(), AAccepted ? AFiles.value(0) : QString());
        });
    }

    void OpenFiles(
        QWidget *AParent, QObject *AContext, bool AMultiSelect, TFilesChosen AOnChosen) override
    {
        QFileDialog *dialog = NewFileDialog(AParent, QString());
        dialog->setFileMode(AMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        Open(dialog, AContext, std::move(AOnChosen));
    }

    void SelectColor(QWidget *AParent, QObject *AContext, const QColor &AInitial,
        TColorChosen AOnChosen) override
    {
        auto *dialog = new QColorDialog(AInitial, AParent);
        // Nobody keeps the pointer after this method returns; closing the dialog is what frees it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel);
        dialog->setOption(QColorDialog::DontUseNativeDialog, !FNativeDialogs);
        QObject::connect(dialog, &QColorDialog::colorSelected, AContext,
            [AOnChosen](const QColor &AColor) { AOnChosen(true, AColor); });
        QObject::connect(
            dialog, &QDialog::rejected, AContext, [AOnChosen] { AOnChosen(false, QColor()); });
        dialog->open();
    }

private:
    bool FNativeDialogs;

    QFileDialog *NewFileDialog(QWidget *AParent, const QString &ACaption) const
    {
        auto *dialog = new QFileDialog(AParent, ACaption);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Qt wants this option set before other properties of the dialog, so it is done here,
        // ahead of the file mode that the callers set.
        dialog->setOption(QFileDialog::DontUseNativeDialog, !FNativeDialogs);
        return dialog;
    }

    static void Open(QFileDialog *ADialog, QObject *AContext, TFilesChosen AOnChosen)
    {
        // AContext is the receiver, so its destruction cuts the connection. Reading ADialog here
        // is possible because deletion on close is deferred to the event loop.
        QObject::connect(ADialog, &QDialog::accepted, AContext,
            [ADialog, AOnChosen] { AOnChosen(true, ADialog->selectedFiles()); });
        QObject::connect(
            ADialog, &QDialog::rejected, AContext, [AOnChosen] { AOnChosen(false, {}); });
        ADialog->open();
    }
};

std::unique_ptr<IPickerDialogs> &Installed()
{
    static std::unique_ptr<IPickerDialogs> service;
    return service;
}

} // namespace

std::unique_ptr<IPickerDialogs> NewWidgetPickerDialogs(bool ANativeDialogs)
{
    return std::make_unique<TWidgetPickerDialogs>(ANativeDialogs);
}

IPickerDialogs &PickerDialogs()
{
    std::unique_ptr<IPickerDialogs> &service = Installed();
    // The default argument applies here, giving native dialogs; a test that drives Qt's own must
    // install its service first.
    if (!service)
        service = NewWidgetPickerDialogs();
    return *service;
}

std::unique_ptr<IPickerDialogs> SetPickerDialogs(std::unique_ptr<IPickerDialogs> AService)
{
    std::unique_ptr<IPickerDialogs> previous = std::move(Installed());
    Installed() = std::move(AService);
    return previous;
}
