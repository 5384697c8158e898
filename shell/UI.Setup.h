// The setup window: the style, which applies at once, and the data-source patch switch; "OK"
// stores both in the profile. Shown modally by the main window, alive for the whole process.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QPushButton;
class QWidget;
class TStyleBook;

class TSetupForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSetupForm(QWidget *AParent = nullptr);

    // Refills the style list with the books' names in order and selects ACurrent's entry.
    void FillStyles(const QList<TStyleBook *> &AStyles, const TStyleBook *ACurrent);
    TStyleBook *StyleBook() const { return FStyleBook; }
    void SetStyleBook(TStyleBook *ABook) { FStyleBook = ABook; }

    QComboBox *cbxStyles = nullptr;
    QCheckBox *chkPatchDataSources = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnBack = nullptr;
    QWidget *HeaderLayout = nullptr;
    QWidget *FooterLayout = nullptr;
    QWidget *ClientLayout = nullptr;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void FormShow();
    void cbxStylesChange();
    void btnOKClick();

    QPointer<TStyleBook> FStyleBook;
};

// The process's setup window, made second by the entry point.
extern QPointer<TSetupForm> SetupForm;
