/*
 * Sets up an empty, titled dialog and gives the exception hook an empty body.
 */
#include "UI.DebugInfo.h"

TDebugInfoDialog::TDebugInfoDialog(QWidget *AParent)
    : QDialog(AParent)
{
    setObjectName(QStringLiteral("DebugInfoDialog"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(640, 480);
}

void DebugInfoDlg(const QString &, const std::exception &) noexcept { }
