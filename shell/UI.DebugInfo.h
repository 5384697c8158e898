// The debug-info dialog: a hook that the main window's handler of unhandled exceptions calls
// before it logs the error. It shows nothing; the dialog exists for a later developer view.
#pragma once

#include <QDialog>
#include <QString>

#include <exception>

class TDebugInfoDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TDebugInfoDialog(QWidget *AParent = nullptr);
};

// Called with a caption and the exception; does nothing and never raises.
void DebugInfoDlg(const QString &ACaption, const std::exception &AException) noexcept;
