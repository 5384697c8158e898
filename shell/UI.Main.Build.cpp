// The main window's building functions: header, footer, client area, application list,
// login box, menu actions and keys.
#include "UI.BusyIndicator.h"
#include "UI.Main.h"

#include "DAX.SysUtils.h"
#include "Ostrel.IO.h"
#include "RUX.Core.h"
#include "UI.DebugInfo.h"
#include "UI.Setup.h"
#include "UI.Shared.h"
#include "Zel.Dialogs.h"
#include "Zel.Logging.Net.h"
#include "Zel.Logging.Sys.h"
#include "Zel.Logging.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGestureEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QSwipeGesture>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <typeinfo>

namespace {

// Reads the Linux process status, where TracerPid is the process tracing this one, or 0 for none.
// The prefix is 10 characters long, so a line with the value 0 leaves "0" after the trim and gives
// false. An unreadable file or a missing line counts as no debugger.
bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed() != "0";
    return false;
}

QPushButton *Button(const QString &ACaption, const QString &AName, QWidget *AParent)
{
    auto *button = new QPushButton(ACaption, AParent);
    button->setObjectName(AName);
    return button;
}

// Plain text is set because a QLabel otherwise guesses the format and would render markup found in
// a status text.
QLabel *StatusLabel(const QString &AName, QWidget *AParent)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(AName);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    return label;
}

// Works through the alpha of the text colour, not of the whole widget. The colour is the one in
// force at the call, and a palette role set on the label itself no longer follows the parent's
// palette.
void SetOpacity(QLabel *ALabel, double AOpacity)
{
    QPalette palette = ALabel->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(float(AOpacity));
    palette.setColor(QPalette::WindowText, colour);
    ALabel->setPalette(palette);
}

} // namespace

// --- construction ----------------------------------------------------------------------------

TMainForm::TMainForm(QWidget *AParent)
    : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Ostrel"));
    resize(1619, 929);
    // Set before the children are built, so code reached from the steps below can already use the
    // global pointer.
    MainForm = this;

    // One style book per definition, at the same index and owned by the form; FStyleBook ends up
    // as the one whose style name equals DESIGN_STYLE_NAME.
    for (size_t index = 0; index < STYLE_DEFINITIONS.size(); ++index) {
        const TStyleDefinition &definition = STYLE_DEFINITIONS[index];
        StyleBooks[index] = new TStyleBook(QString::fromLatin1(definition.ObjectName),
            QString::fromLatin1(definition.StyleName), QString::fromLatin1(definition.ResourceBase),
            this);
        if (definition.StyleName == std::string_view(DESIGN_STYLE_NAME))
            FStyleBook = StyleBooks[index];
    }
    // The first book is applied before the callback is registered and before the child widgets
    // exist. The callback stores the book it is given before it calls PropagateStyle, so
    // FStyleBook is current when that runs.
    ApplyStyleBook(FStyleBook);
    SetStylePropagation([this](TStyleBook *ABook) {
        FStyleBook = ABook;
        PropagateStyle();
    });

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralWidget"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildHeader(central);
    layout->addWidget(HeaderLayout);

    uiOutputSplitter = new QSplitter(Qt::Vertical, central);
    uiOutputSplitter->setObjectName(QStringLiteral("uiOutputSplitter"));
    uiOutputSplitter->setHandleWidth(8);
    uiOutputSplitter->setChildrenCollapsible(false);
    BuildClient(uiOutputSplitter);
    uiOutput = new QGroupBox(QStringLiteral(" Output "), uiOutputSplitter);
    uiOutput->setObjectName(QStringLiteral("uiOutput"));
    uiOutput->setMinimumHeight(20);
    OutputView = new QPlainTextEdit(uiOutput);
    OutputView->setObjectName(QStringLiteral("OutputView"));
    OutputView->setReadOnly(true);
    // Beyond 5000 lines the oldest are dropped, which bounds the memory the log view takes on a
    // station that runs for long.
    OutputView->setMaximumBlockCount(5000);
    OutputView->setFont(QFont(QStringLiteral("Courier New"), 10));
    (new QVBoxLayout(uiOutput))->addWidget(OutputView);
    // Both panes are already children of the splitter; adding them again fixes their order, client
    // area on top and output below. The stretch factor gives the extra height of a larger window
    // to the client area.
    uiOutputSplitter->addWidget(ClientLayout);
    uiOutputSplitter->addWidget(uiOutput);
    uiOutputSplitter->setStretchFactor(0, 1);
    uiOutputSplitter->setSizes({800, 137});
    // Hidden only after the sizes are set; this matches the View Output action, which starts
    // unchecked.
    uiOutput->hide();
    layout->addWidget(uiOutputSplitter, 1);

    BuildFooter(central);
    layout->addWidget(FooterLayout);
    setCentralWidget(central);

    MqttTimer = new QTimer(this);
    MqttTimer->setObjectName(QStringLiteral("MqttTimer"));
    // Only configured here, not started. Once running, it calls MqttTimerTimer ten times a second
    // on the UI thread, so slow work there holds up the window.
    MqttTimer->setInterval(100);
    connect(MqttTimer, &QTimer::timeout, this, [this] { MqttTimerTimer(); });

    BuildActions();
    BindKeys();
    grabGesture(Qt::SwipeGesture);

    // Stage 0.
    FAppState = {};
    // queryKeyboardModifiers asks the window system for the keys held now; keyboardModifiers would
    // report the state as of the last event, and none may have been handled yet. Holding Shift at
    // the start turns on DevMode.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
        FAppState.Include(TAppState::DevMode);
    if (DebuggerAttached())
        FAppState.Include(TAppState::Debug);
    if (FAppState.Contains(TAppState::DevMode))
        Zel::ShowMessage(
            QStringLiteral("Started as:\r\n") + MaskedCommandLine(QCoreApplication::arguments()));
    __trace("================\r\nOSTREL STARTED\r\n================");
    // Comes last, when the widgets, actions and keys exist, so the initialisation steps can use
    // them. The Initializing state is set before the first step runs.
    FAppState.Include(TAppState::Initializing);
    PerformInit(TAppInitStep::Init_Core);
}

// Builds two button rows, one above the other, with two local helpers: toolbar makes an empty
// panel and puts it into the rows layout, add places a widget of fixed size in such a panel.
void TMainForm::BuildHeader(QWidget *AParent)
{
    HeaderLayout = new QWidget(AParent);
    HeaderLayout->setObjectName(QStringLiteral("HeaderLayout"));
    HeaderLayout->setFixedHeight(65);
    auto *rows = new QVBoxLayout(HeaderLayout);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto toolbar = [&](const QString &AName) {
        auto *panel = new QFrame(HeaderLayout);
        panel->setObjectName(AName);
        panel->setFixedHeight(33);
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(4, 4, 4, 4);
        rows->addWidget(panel);
        return panel;
    };
    // The cast relies on toolbar having given the panel a QHBoxLayout. A height of 25 plus the
    // margins of 4 above and below gives the panel's 33.
    auto add = [](QFrame *APanel, QWidget *AWidget) {
        AWidget->setFixedSize(75, 25);
        static_cast<QHBoxLayout *>(APanel->layout())->addWidget(AWidget);
    };

    ConnectionControls = toolbar(QStringLiteral("ConnectionControls"));
    add(ConnectionControls, Button("Connect", "btnConnect", ConnectionControls));
    add(ConnectionControls, Button("Refresh", "btnRefresh", ConnectionControls));
    btnLogout = Button("Logout", "btnLogout", ConnectionControls);
    add(ConnectionControls, btnLogout);
    add(ConnectionControls, Button("Disconnect", "btnDisconnect", ConnectionControls));
    static_cast<QHBoxLayout *>(ConnectionControls->layout())->addStretch();

    DisplayControls = toolbar(QStringLiteral("DisplayControls"));
    add(DisplayControls, Button("size x 2", "btnSizeDouble", DisplayControls));
    btnSizeInfo = Button("??", "btnSizeInfo", DisplayControls);
    add(DisplayControls, btnSizeInfo);
    add(DisplayControls, Button("1:1", "btnSizeOne", DisplayControls));
    add(DisplayControls, Button("size / 2", "btnSizeHalf", DisplayControls));
    TMSFNCComboBox1 = new QComboBox(DisplayControls);
    TMSFNCComboBox1->setObjectName(QStringLiteral("TMSFNCComboBox1"));
    TMSFNCComboBox1->addItems({"Item 0", "Item 1", "Item 2"});
    TMSFNCComboBox1->setFixedWidth(150);
    // Goes in directly instead of through add, which would force its width of 150 to 75.
    static_cast<QHBoxLayout *>(DisplayControls->layout())->addWidget(TMSFNCComboBox1);
    static_cast<QHBoxLayout *>(DisplayControls->layout())->addStretch();

    // FOstrel is tested because the button can be pressed while no client exists; the password is
    // cleared either way.
    connect(btnLogout, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            // The password goes too, so the next system-ready report does not log the same
            // person in again at once.
            edtPassword->clear();
            if (FOstrel)
                FOstrel->Logout();
        });
    });
    connect(
        btnSizeInfo, &QPushButton::clicked, this, [this] { Guarded([this] { ShowSizeInfo(); }); });
}

void TMainForm::BuildFooter(QWidget *AParent)
{
    FooterLayout = new QWidget(AParent);
    FooterLayout->setObjectName(QStringLiteral("FooterLayout"));
    auto *rows = new QVBoxLayout(FooterLayout);
    rows->setContentsMargins(4, 0, 4, 0);
    rows->setSpacing(0);

    auto *statusBar = new QWidget(FooterLayout);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    statusBar->setFixedHeight(40);
    auto *row = new QHBoxLayout(statusBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    MenuButton = new QToolButton(statusBar);
    MenuButton->setObjectName(QStringLiteral("MenuButton"));
    MenuButton->setText(QStringLiteral("..."));
    MenuButton->setFixedSize(33, 33);
    // Checkable so that it stays pressed while the menu is open; BuildActions releases it when the
    // menu hides.
    MenuButton->setCheckable(true);
    row->addWidget(MenuButton);
    ConnectionStatus = StatusLabel(QStringLiteral("ConnectionStatus"), statusBar);
    LoginStatus = StatusLabel(QStringLiteral("LoginStatus"), statusBar);
    AppStatus = StatusLabel(QStringLiteral("AppStatus"), statusBar);
    AppVersion = StatusLabel(QStringLiteral("AppVersion"), statusBar);
    for (QLabel *label : {ConnectionStatus, LoginStatus, AppStatus}) {
        SetOpacity(label, 0.66);
        row->addWidget(label);
    }
    row->addStretch();
    SetOpacity(AppVersion, 0.4);
    row->addWidget(AppVersion);
    rows->addWidget(statusBar);

    DebugStatus = new QLabel(QStringLiteral("[status]"), FooterLayout);
    DebugStatus->setObjectName(QStringLiteral("DebugStatus"));
    DebugStatus->setTextFormat(Qt::PlainText);
    DebugStatus->setFixedHeight(17);
    rows->addWidget(DebugStatus);

    // BuildActions creates PopupMenu after this connection is made; the handler reads the member
    // only on a click, when it exists. A click that unchecks the button opens nothing. popup
    // returns at once instead of waiting for a choice, so the button is released from the menu's
    // own signal.
    connect(MenuButton, &QToolButton::clicked, this, [this](bool AChecked) {
        if (!AChecked)
            return;
        PopupMenu->popup(MenuButton->mapToGlobal(QPoint(0, MenuButton->height())));
    });
}

// The application area, the list, the login box and the busy ring share the cells of one grid.
// Siblings created later lie above earlier ones, so the order of the calls decides what covers
// what: login lies over the application area, the busy layer over both. ClientLayout must be set
// first because the helpers use it as parent.
void TMainForm::BuildClient(QWidget *AParent)
{
    ClientLayout = new QWidget(AParent);
    ClientLayout->setObjectName(QStringLiteral("ClientLayout"));
    auto *stack = new QGridLayout(ClientLayout);
    stack->setContentsMargins(0, 0, 0, 0);

    BuildAppBox();
    BuildAppList();
    // On the desktop the list stands beside the application area, which takes the rest and
    // scales to it; on the other screen types the list comes over the area when swiped in.
    if (OSTREL_DEVICE && OSTREL_DEVICE->Type_() == TDeviceType::Desktop) {
        stack->addWidget(AppListLayout, 0, 0);
        stack->addWidget(AppBoxLayout, 0, 1);
        stack->setColumnStretch(1, 1);
    } else {
        // Taken also when there is no device object. Both widgets span both columns; AlignLeft
        // keeps the list at its own width on the left but still lets it fill the height.
        stack->addWidget(AppBoxLayout, 0, 0, 1, 2);
        stack->addWidget(AppListLayout, 0, 0, 1, 2, Qt::AlignLeft);
    }
    AppBoxLayout->installEventFilter(this);
    BuildLogin();
    stack->addWidget(LoginGridLayout, 0, 0, 1, 2);

    StatusGridLayout = new QWidget(ClientLayout);
    StatusGridLayout->setObjectName(QStringLiteral("StatusGridLayout"));
    // Lets clicks through to what lies below, though the layer covers the whole area.
    StatusGridLayout->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *grid = new QGridLayout(StatusGridLayout);
    BusyIndicator = new TBusyIndicator(StatusGridLayout);
    grid->addWidget(BusyIndicator, 1, 1, Qt::AlignCenter);
    // The outer rows and columns share the spare space equally and the middle ones take none,
    // which centres the ring.
    for (int index : {0, 2}) {
        grid->setRowStretch(index, 1);
        grid->setColumnStretch(index, 1);
    }
    stack->addWidget(StatusGridLayout, 0, 0, 1, 2);
    StatusGridLayout->hide();
}

// The application's frame is embedded in a graphics scene, so a transform on the view or the proxy
// scales it as a whole while its controls stay usable.
void TMainForm::BuildAppBox()
{
    AppBoxLayout = new QGraphicsView(ClientLayout);
    AppBoxLayout->setObjectName(QStringLiteral("AppBoxLayout"));
    AppBoxLayout->setFrameShape(QFrame::NoFrame);
    AppBoxLayout->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppBoxLayout->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppBoxLayout->setAlignment(Qt::AlignCenter);
    AppBoxLayout->setBackgroundRole(QPalette::Window);
    AppBoxScene = new QGraphicsScene(AppBoxLayout);
    AppBoxLayout->setScene(AppBoxScene);

    // Created without a parent because the scene's addWidget takes a top-level widget. The
    // returned proxy owns it, the scene owns the proxy and the view owns the scene, so nothing
    // here needs deleting by hand.
    ApplicationBox = new QFrame();
    ApplicationBox->setObjectName(QStringLiteral("ApplicationBox"));
    ApplicationBox->setProperty("styleLookup", QStringLiteral("panelstyle"));
    auto *inner = new QVBoxLayout(ApplicationBox);
    inner->setContentsMargins(5, 5, 5, 5);
    ApplicationHighlighter = new QWidget(ApplicationBox);
    ApplicationHighlighter->setObjectName(QStringLiteral("ApplicationHighlighter"));
    inner->addWidget(ApplicationHighlighter);
    AppBoxProxy = AppBoxScene->addWidget(ApplicationBox);
}

void TMainForm::BuildAppList()
{
    AppListLayout = new QWidget(ClientLayout);
    AppListLayout->setObjectName(QStringLiteral("AppListLayout"));
    // 137 is the button width of 113 plus the column margins of 12 on each side; change them
    // together.
    AppListLayout->setFixedWidth(137);
    auto *outer = new QVBoxLayout(AppListLayout);
    outer->setContentsMargins(0, 0, 0, 0);
    AppListBox = new QFrame(AppListLayout);
    AppListBox->setObjectName(QStringLiteral("AppListBox"));
    AppListBox->setProperty("styleLookup", QStringLiteral("panelstyle"));
    outer->addWidget(AppListBox);

    auto *column = new QVBoxLayout(AppListBox);
    column->setContentsMargins(12, 12, 12, 6);
    column->setSpacing(6);
    AppList = new QListWidget(AppListBox);
    AppList->setObjectName(QStringLiteral("AppList"));
    // Both filters are needed: mouse events of a list go to its viewport, key events to the list
    // itself.
    AppList->viewport()->installEventFilter(this);
    AppList->installEventFilter(this);
    column->addWidget(AppList, 1);
    btnDoReloadApp = Button("Reload", "btnDoReloadApp", AppListBox);
    btnDoSetup = Button("Setup", "btnDoSetup", AppListBox);
    btnDoClearCache = Button("Clear cache", "btnDoClearCache", AppListBox);
    btnDoLogout = Button("Logout", "btnDoLogout", AppListBox);
    btnDoExit = Button("Exit", "btnDoExit", AppListBox);
    for (QPushButton *button :
        {btnDoReloadApp, btnDoSetup, btnDoClearCache, btnDoLogout, btnDoExit}) {
        button->setFixedSize(113, 22);
        column->addWidget(button);
    }
    cmdSelectApp = Button("[ SELECT ]", "cmdSelectApp", AppListBox);
    cmdAddNewApp = Button("[ ADD ]", "cmdAddNewApp", AppListBox);
    cmdSelectApp->hide();
    cmdAddNewApp->hide();

    connect(btnDoReloadApp, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            if (FOstrel)
                FOstrel->RefreshUI();
        });
    });
    // exec opens the dialog modally and returns when it closes; the test covers the case that
    // SetupForm does not exist.
    connect(btnDoSetup, &QPushButton::clicked, this, [this] {
        Guarded([] {
            if (SetupForm)
                SetupForm->exec();
        });
    });
    connect(btnDoClearCache, &QPushButton::clicked, this,
        [this] { Guarded([this] { ClearCache(); }); });
    connect(btnDoLogout, &QPushButton::clicked, this,
        [this] { Guarded([this] { LogoutAndClose(); }); });
    // close sends a close event, so this button and the Exit action end the window through the
    // same closeEvent.
    connect(btnDoExit, &QPushButton::clicked, this, [this] { close(); });
    connect(cmdSelectApp, &QPushButton::clicked, this,
        [this] { Guarded([this] { cmdSelectAppClick(); }); });
}

void TMainForm::BuildLogin()
{
    LoginGridLayout = new QWidget(ClientLayout);
    LoginGridLayout->setObjectName(QStringLiteral("LoginGridLayout"));
    auto *grid = new QGridLayout(LoginGridLayout);
    for (int index : {0, 2}) {
        grid->setRowStretch(index, 1);
        grid->setColumnStretch(index, 1);
    }

    LoginBoxLayout = new QWidget(LoginGridLayout);
    LoginBoxLayout->setObjectName(QStringLiteral("LoginBoxLayout"));
    // The column needs 12 + 32 + 6 + 32 + 6 + 40 + 6 = 134 of the 157 pixels, so another field of
    // 32 with its gap of 6 would not fit without a larger box.
    LoginBoxLayout->setFixedSize(268, 157);
    auto *fill = new QVBoxLayout(LoginBoxLayout);
    fill->setContentsMargins(0, 0, 0, 0);
    LoginBox = new QFrame(LoginBoxLayout);
    LoginBox->setObjectName(QStringLiteral("LoginBox"));
    fill->addWidget(LoginBox);
    auto *column = new QVBoxLayout(LoginBox);
    column->setContentsMargins(12, 12, 12, 6);
    column->setSpacing(6);
    edtUserName = new QLineEdit(LoginBox);
    edtUserName->setObjectName(QStringLiteral("edtUserName"));
    edtUserName->setPlaceholderText(QStringLiteral("User Name"));
    edtPassword = new QLineEdit(LoginBox);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setPlaceholderText(QStringLiteral("Password"));
    edtPassword->setEchoMode(QLineEdit::Password);
    cmdLogin = Button("Login", "cmdLogin", LoginBox);
    for (QWidget *widget :
        {static_cast<QWidget *>(edtUserName), static_cast<QWidget *>(edtPassword)}) {
        widget->setFixedHeight(32);
        column->addWidget(widget);
    }
    cmdLogin->setFixedHeight(40);
    column->addWidget(cmdLogin);
    grid->addWidget(LoginBoxLayout, 1, 1, Qt::AlignCenter);

    LoginErrorMessage = new QLabel(LoginGridLayout);
    LoginErrorMessage->setObjectName(QStringLiteral("LoginErrorMessage"));
    LoginErrorMessage->setTextFormat(Qt::PlainText);
    LoginErrorMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LoginErrorMessage->setWordWrap(true);
    QFont font = LoginErrorMessage->font();
    font.setPixelSize(16);
    LoginErrorMessage->setFont(font);
    LoginErrorMessage->setStyleSheet(QStringLiteral("color: yellow;"));
    // Row 2 is the stretching space below the box; with its text aligned to the top, the message
    // starts right under the login box and wraps downwards.
    grid->addWidget(LoginErrorMessage, 2, 1);

    connect(
        cmdLogin, &QPushButton::clicked, this, [this] { Guarded([this] { cmdLoginClick(); }); });
    // Enter in either field works like the Login button. textEdited fires for the user's edits,
    // not for setText, so a message stays until the user starts to correct the input.
    for (QLineEdit *edit : {edtUserName, edtPassword}) {
        connect(edit, &QLineEdit::returnPressed, this,
            [this] { Guarded([this] { cmdLoginClick(); }); });
        connect(edit, &QLineEdit::textEdited, this, [this] { LoginErrorMessage->clear(); });
    }
}

void TMainForm::BuildActions()
{
    auto action = [this](const QString &AName, const QString &ACaption, const QString &ACategory) {
        auto *result = new QAction(ACaption, this);
        result->setObjectName(AName);
        result->setProperty("category", ACategory);
        return result;
    };
    _DoRefreshApp = action("_DoRefreshApp", "Refresh", "Application");
    // Starts disabled; the menu entry shows the same state because the menu holds the action
    // itself.
    _DoRefreshApp->setEnabled(false);
    _DoViewOutput = action("_DoViewOutput", "View Output (Log)", "System");
    _DoViewOutput->setCheckable(true);
    _DoLogoutUser = action("_DoLogoutUser", "Logout", "User");
    _DoChangeUserPassword = action("_DoChangeUserPassword", "Change Password", "User");
    _DoChangeUserPassword->setEnabled(false);
    _DoExit = action("_DoExit", "Exit", "System");
    _DoBringToFront = action("_DoBringToFront", "Bring to Front", "System");
    _DoTest = action("_DoTest", "Test", QString());

    connect(
        _DoRefreshApp, &QAction::triggered, this, [this] { Guarded([this] { DoRefreshApp(); }); });
    // Qt flips the check mark before triggered is sent, so isChecked gives the state the user has
    // just chosen.
    connect(_DoViewOutput, &QAction::triggered, this, [this] {
        Guarded([this] {
            ReleaseMenuButton();
            ViewOutput(_DoViewOutput->isChecked());
        });
    });
    connect(
        _DoLogoutUser, &QAction::triggered, this, [this] { Guarded([this] { DoLogoutUser(); }); });
    connect(_DoChangeUserPassword, &QAction::triggered, this, [this] {
        ReleaseMenuButton();
        Zel::ShowMessage(QStringLiteral("TO BE IMPLEMENTED"));
    });
    connect(_DoExit, &QAction::triggered, this, [this] { close(); });
    connect(_DoBringToFront, &QAction::triggered, this, [this] { BringToFront(); });
    connect(_DoTest, &QAction::triggered, this, [this] { Guarded([this] { DoTest(); }); });

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(_DoLogoutUser);
    PopupMenu->addAction(_DoChangeUserPassword);
    PopupMenu->addSeparator();
    PopupMenu->addAction(_DoRefreshApp);
    PopupMenu->addSeparator();
    PopupMenu->addAction(QStringLiteral("Select Style"));
    PopupMenu->addAction(_DoBringToFront);
    PopupMenu->addAction(_DoViewOutput);
    PopupMenu->addSeparator();
    PopupMenu->addAction(_DoExit);
    // aboutToHide comes however the menu closes, by a choice, a click elsewhere or Escape, so the
    // button does not stay pressed without a menu.
    connect(PopupMenu, &QMenu::aboutToHide, this, [this] { MenuButton->setChecked(false); });
}

void TMainForm::BindKeys()
{
    // AHandler is captured by value since the parameter is gone when bind returns. The window
    // context makes the keys work wherever the focus is inside the form.
    auto bind = [this](const QKeySequence &AKeys, auto AHandler) {
        auto *shortcut = new QShortcut(AKeys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, AHandler] { Guarded(AHandler); });
    };
    // Ctrl+F1 applies the action's current check mark; only the menu item toggles it.
    bind(QKeySequence(Qt::CTRL | Qt::Key_F1), [this] { ViewOutput(_DoViewOutput->isChecked()); });
    // Calls DoRefreshApp itself rather than triggering the action, so the action's enabled state
    // plays no part here.
    bind(QKeySequence(Qt::Key_F5), [this] { DoRefreshApp(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { DoTest(); });
}
