/*
 * Builds the fixed-size modal dialog in code and keeps its two inputs in step with the active
 * style and the data-source patch switch. FillStyles fills the list from outside, and each show
 * selects the current state again in FormShow; both block the combo box's signals, so their own
 * selections restyle nothing. A choice by the user goes through cbxStylesChange to the whole
 * application at once, which leaves btnOKClick only the storing.
 */
#include "UI.Setup.h"

#include "Ostrel.Environment.h"
#include "QOR.Patches.h"
#include "UI.Shared.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

QPointer<TSetupForm> SetupForm;

namespace {

QFrame *HorizontalLine(QWidget *AParent)
{
    auto *line = new QFrame(AParent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

TSetupForm::TSetupForm(QWidget *AParent)
    : QDialog(AParent)
{
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Setup"));
    setFixedSize(328, 222);
    setModal(true);

    HeaderLayout = new QWidget(this);
    HeaderLayout->setObjectName(QStringLiteral("HeaderLayout"));
    HeaderLayout->setFixedHeight(41);
    btnBack = new QPushButton(QStringLiteral("Back"), HeaderLayout);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setGeometry(8, 8, 80, 22);

    ClientLayout = new QWidget(this);
    ClientLayout->setObjectName(QStringLiteral("ClientLayout"));
    auto *styleLabel = new QLabel(QStringLiteral("Style:"), ClientLayout);
    styleLabel->move(8, 21);
    cbxStyles = new QComboBox(ClientLayout);
    cbxStyles->setObjectName(QStringLiteral("cbxStyles"));
    cbxStyles->setGeometry(96, 21, 193, 22);
    chkPatchDataSources = new QCheckBox(QStringLiteral("Patch DataSources"), ClientLayout);
    chkPatchDataSources->setObjectName(QStringLiteral("chkPatchDataSources"));
    chkPatchDataSources->move(8, 64);

    FooterLayout = new QWidget(this);
    FooterLayout->setObjectName(QStringLiteral("FooterLayout"));
    FooterLayout->setFixedHeight(40);
    btnOK = new QPushButton(QStringLiteral("OK"), FooterLayout);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // The position counts on the dialog's fixed width: 240 + 80 = 320 leaves 8 of the 328 pixels
    // free at the right.
    btnOK->setGeometry(240, 10, 80, 22);
    btnOK->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(HeaderLayout);
    layout->addWidget(HorizontalLine(this));
    layout->addWidget(ClientLayout, 1);
    layout->addWidget(HorizontalLine(this));
    layout->addWidget(FooterLayout);

    // "Back" is never reachable.
    HeaderLayout->hide();

    connect(cbxStyles, &QComboBox::currentIndexChanged, this, [this] { cbxStylesChange(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

void TSetupForm::FillStyles(const QList<TStyleBook *> &AStyles, const TStyleBook *ACurrent)
{
    // Without the blocker, the first item added to the emptied box would become current and switch
    // the application to the first style in the list.
    const QSignalBlocker blocker(cbxStyles);
    cbxStyles->clear();
    for (const TStyleBook *book : AStyles)
        cbxStyles->addItem(book->StyleName());
    // indexOf gives -1 for a book that is not listed, which leaves the box without a selection, as
    // null does.
    cbxStyles->setCurrentIndex(ACurrent ? int(AStyles.indexOf(ACurrent)) : -1);
}

void TSetupForm::showEvent(QShowEvent *AEvent)
{
    FormShow();
    QDialog::showEvent(AEvent);
}

void TSetupForm::FormShow()
{
    // The entry of the style being shown, so that "OK" stores what the user sees: a style
    // chosen earlier in the run and closed with the close box stays active and selected. The
    // profile's style is selected only when no listed style is active. Selecting must not
    // fire the style change.
    const QSignalBlocker blocker(cbxStyles);
    const TStyleBook *active = ActiveStyleBook();
    const QString styleName = active && cbxStyles->findText(active->StyleName()) >= 0
        ? active->StyleName()
        : OSTREL_PROFILE ? OSTREL_PROFILE->StyleName()
                         : QString();
    // This match ignores case, so a profile that says "dark" still selects "Dark". An unknown name
    // gives -1 and clears the selection, and btnOKClick then leaves the profile's style name as it
    // was.
    cbxStyles->setCurrentIndex(cbxStyles->findText(styleName, Qt::MatchFixedString));
    chkPatchDataSources->setChecked(USE_DATASOURCE_PATCH.load());
}

void TSetupForm::cbxStylesChange()
{
    if (cbxStyles->currentIndex() >= 0)
        SetActiveStyle(cbxStyles->currentText());
}

void TSetupForm::btnOKClick()
{
    // With a profile, both values go through its setters; without one there is nowhere to store
    // the style, and the switch is set directly.
    if (OSTREL_PROFILE) {
        if (cbxStyles->currentIndex() >= 0)
            OSTREL_PROFILE->SetStyleName(cbxStyles->currentText());
        OSTREL_PROFILE->SetPATCHDatasourceNames(chkPatchDataSources->isChecked());
    } else {
        USE_DATASOURCE_PATCH = chkPatchDataSources->isChecked();
    }
    accept();
}
