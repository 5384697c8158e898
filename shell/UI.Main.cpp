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

QPointer<TMainForm> MainForm;

// An animated ring; its timer runs only while it is shown and animated, so an idle station
// spends no time on it.
class TBusyIndicator : public QWidget
{
public:
    explicit TBusyIndicator(QWidget *AParent)
        : QWidget(AParent)
    {
        setObjectName(QStringLiteral("BusyIndicator"));
        setFixedSize(48, 48);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        FTimer.setInterval(50);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            FAngle = (FAngle + 30) % 360;
            update();
        });
    }
    void SetAnimate(bool AValue)
    {
        if (AValue)
            FTimer.start();
        else
            FTimer.stop();
    }
    bool Animate() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(rect().adjusted(6, 6, -6, -6), -FAngle * 16, 270 * 16);
    }

private:
    QTimer FTimer;
    int FAngle = 0;
};

// The output panel's sink: lines from any thread are appended on the UI thread.
class TOutputViewLogger : public TPlainTextLogger
{
public:
    static std::shared_ptr<TOutputViewLogger> Create(QPlainTextEdit *AView)
    {
        return Wrap(new TOutputViewLogger(AView));
    }
    QString ClassName() const override { return QStringLiteral("TOutputViewLogger"); }

protected:
    explicit TOutputViewLogger(QPlainTextEdit *AView)
        : FView(AView)
    { }
    void WriteLogLine(const QString &S) override
    {
        QPointer<QPlainTextEdit> view = FView;
        if (!view)
            return;
        QMetaObject::invokeMethod(
            view,
            [view, S] {
                if (!view)
                    return;
                view->appendPlainText(S);
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QPlainTextEdit> FView;
};

// --- pure helpers ----------------------------------------------------------------------------

TWindowPlacement WindowPlacementFor(QSize ANominal, QSizeF AScreen)
{
    const int screenWidth = int(std::lround(AScreen.width()));
    const int screenHeight = int(std::lround(AScreen.height()));
    TWindowPlacement placement;
    placement.Size
        = QSize(std::min(ANominal.width(), screenWidth), std::min(ANominal.height(), screenHeight));
    placement.FullScreen
        = placement.Size.width() == screenWidth && placement.Size.height() == screenHeight;
    return placement;
}

double AppBoxScaleFor(QSizeF AArea, QSizeF ABox)
{
    if (ABox.width() <= 0 || ABox.height() <= 0)
        return 1.0;
    return std::min({AArea.height() / ABox.height(), AArea.width() / ABox.width(), 1.0});
}

bool IsClickDistance(QPointF ADown, QPointF AUp)
{
    return std::abs(AUp.x() - ADown.x()) < 5 && std::abs(AUp.y() - ADown.y()) < 5;
}

QString MaskedCommandLine(const QStringList &AArgs)
{
    QStringList shown;
    for (const QString &arg : AArgs) {
        QString text = arg;
        for (const QLatin1String name : {QLatin1String("pass"), QLatin1String("code")}) {
            const bool isSwitch = arg.size() > name.size()
                && (arg.startsWith(QLatin1Char('-')) || arg.startsWith(QLatin1Char('/')))
                && arg.mid(1, name.size()).compare(name, Qt::CaseInsensitive) == 0;
            if (isSwitch) {
                const qsizetype colon = arg.indexOf(QLatin1Char(':'));
                text = (colon > 0 ? arg.left(colon + 1) : arg.left(name.size() + 1))
                    + QStringLiteral("***");
            }
        }
        shown.append(text);
    }
    return shown.join(QLatin1Char(' '));
}

QString ExceptionClassName(const std::exception &AException)
{
    const char *mangled = typeid(AException).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

namespace {

QString ExceptionText(const std::exception &AException)
{
    if (const auto *own = dynamic_cast<const Exception *>(&AException))
        return own->Message();
    return QString::fromUtf8(AException.what());
}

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
    MainForm = this;

    for (size_t index = 0; index < STYLE_DEFINITIONS.size(); ++index) {
        const TStyleDefinition &definition = STYLE_DEFINITIONS[index];
        StyleBooks[index] = new TStyleBook(QString::fromLatin1(definition.ObjectName),
            QString::fromLatin1(definition.StyleName), QString::fromLatin1(definition.ResourceBase),
            this);
        if (definition.StyleName == std::string_view(DESIGN_STYLE_NAME))
            FStyleBook = StyleBooks[index];
    }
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
    OutputView->setMaximumBlockCount(5000);
    OutputView->setFont(QFont(QStringLiteral("Courier New"), 10));
    (new QVBoxLayout(uiOutput))->addWidget(OutputView);
    uiOutputSplitter->addWidget(ClientLayout);
    uiOutputSplitter->addWidget(uiOutput);
    uiOutputSplitter->setStretchFactor(0, 1);
    uiOutputSplitter->setSizes({800, 137});
    uiOutput->hide();
    layout->addWidget(uiOutputSplitter, 1);

    BuildFooter(central);
    layout->addWidget(FooterLayout);
    setCentralWidget(central);

    MqttTimer = new QTimer(this);
    MqttTimer->setObjectName(QStringLiteral("MqttTimer"));
    MqttTimer->setInterval(100);
    connect(MqttTimer, &QTimer::timeout, this, [this] { MqttTimerTimer(); });

    BuildActions();
    BindKeys();
    grabGesture(Qt::SwipeGesture);

    // Stage 0.
    FAppState = {};
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
        FAppState.Include(TAppState::DevMode);
    if (DebuggerAttached())
        FAppState.Include(TAppState::Debug);
    if (FAppState.Contains(TAppState::DevMode))
        Zel::ShowMessage(
            QStringLiteral("Started as:\r\n") + MaskedCommandLine(QCoreApplication::arguments()));
    __trace("================\r\nOSTREL STARTED\r\n================");
    FAppState.Include(TAppState::Initializing);
    PerformInit(TAppInitStep::Init_Core);
}

TMainForm::~TMainForm()
{
    MqttTimer->stop();
    if (FOutputLogger && LOG)
        LOG->RemoveLogger(FOutputLogger);
    SetStylePropagation(nullptr);
    FOstrel.reset();
    __trace("OSTREL CLOSED");
}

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
    static_cast<QHBoxLayout *>(DisplayControls->layout())->addWidget(TMSFNCComboBox1);
    static_cast<QHBoxLayout *>(DisplayControls->layout())->addStretch();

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

    connect(MenuButton, &QToolButton::clicked, this, [this](bool AChecked) {
        if (!AChecked)
            return;
        PopupMenu->popup(MenuButton->mapToGlobal(QPoint(0, MenuButton->height())));
    });
}

void TMainForm::BuildClient(QWidget *AParent)
{
    ClientLayout = new QWidget(AParent);
    ClientLayout->setObjectName(QStringLiteral("ClientLayout"));
    auto *stack = new QGridLayout(ClientLayout);
    stack->setContentsMargins(0, 0, 0, 0);

    BuildAppBox();
    stack->addWidget(AppBoxLayout, 0, 0);
    BuildAppList();
    stack->addWidget(AppListLayout, 0, 0, Qt::AlignLeft);
    BuildLogin();
    stack->addWidget(LoginGridLayout, 0, 0);

    StatusGridLayout = new QWidget(ClientLayout);
    StatusGridLayout->setObjectName(QStringLiteral("StatusGridLayout"));
    StatusGridLayout->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *grid = new QGridLayout(StatusGridLayout);
    BusyIndicator = new TBusyIndicator(StatusGridLayout);
    grid->addWidget(BusyIndicator, 1, 1, Qt::AlignCenter);
    for (int index : {0, 2}) {
        grid->setRowStretch(index, 1);
        grid->setColumnStretch(index, 1);
    }
    stack->addWidget(StatusGridLayout, 0, 0);
    StatusGridLayout->hide();
}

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
    grid->addWidget(LoginErrorMessage, 2, 1);

    connect(
        cmdLogin, &QPushButton::clicked, this, [this] { Guarded([this] { cmdLoginClick(); }); });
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
    connect(PopupMenu, &QMenu::aboutToHide, this, [this] { MenuButton->setChecked(false); });
}

void TMainForm::BindKeys()
{
    auto bind = [this](const QKeySequence &AKeys, auto AHandler) {
        auto *shortcut = new QShortcut(AKeys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, AHandler] { Guarded(AHandler); });
    };
    // Ctrl+F1 applies the action's current check mark; only the menu item toggles it.
    bind(QKeySequence(Qt::CTRL | Qt::Key_F1), [this] { ViewOutput(_DoViewOutput->isChecked()); });
    bind(QKeySequence(Qt::Key_F5), [this] { DoRefreshApp(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { DoTest(); });
}

template<typename F>
void TMainForm::Guarded(F &&AHandler)
{
    try {
        AHandler();
    } catch (const std::exception &e) {
        OnException(e);
    } catch (...) {
        OnUnknownException();
    }
}

// --- stages ----------------------------------------------------------------------------------

void TMainForm::PerformInit(TAppInitStep AStep)
{
    if (!FAppState.Contains(TAppState::Initializing))
        return;
    if (FPassedInitSteps.Contains(AStep)) {
        if (AStep == TAppInitStep::Init_Core)
            RaiseOstrelError("Initialization stage #%d was already passed", {int(AStep)});
        return;
    }
    if (AStep != TAppInitStep::Init_Core
        && !FPassedInitSteps.Contains(TAppInitStep(int(AStep) - 1))) {
        __warn("Initialization stage #%d skipped: stage #%d has not passed yet", int(AStep),
            int(AStep) - 1);
        return;
    }
    switch (AStep) {
    case TAppInitStep::Init_Core:
        InitCore();
        break;
    case TAppInitStep::Init_UI:
        InitUI();
        break;
    case TAppInitStep::Init_Ostrel:
        InitOstrel();
        FAppState.Exclude(TAppState::Initializing);
        break;
    }
    FPassedInitSteps.Include(AStep);
}

void TMainForm::PerformShut(TAppShutStep AStep)
{
    if (AStep == TAppShutStep::Shut_Ostrel)
        ShutOstrel();
}

void TMainForm::InitCore()
{
    FAppState.Include(TAppState::Initializing);
    // The unhandled-exception handler is reached through TOstrelApplication::notify and the
    // guards around every handler of this window.
}

void TMainForm::InitUI()
{
    SetAvailableStyles(QList<TStyleBook *>(StyleBooks.begin(), StyleBooks.end()));
    SetActiveStyle(OSTREL_PROFILE->StyleName());

    const bool phone = OSTREL_DEVICE->Type_() == TDeviceType::Phone;
    for (QLabel *label : {ConnectionStatus, LoginStatus, AppStatus})
        label->setContentsMargins(0, 0, phone ? 0 : 24, 0);

    uiOutput->hide();
    AppListLayout->hide();
    const TDevOptions dev = OSTREL_PROFILE->DevOptions();
    DebugStatus->setVisible(dev.Contains(TDevOption::Footer));
    const bool header = dev.Contains(TDevOption::Header);
    ConnectionControls->setVisible(header);
    DisplayControls->setVisible(header);
    HeaderLayout->setVisible(header);

    const TQorScreenType screenType = OSTREL_PROFILE->ScreenType();
    ApplyWindowPlacement(screenType);
    ApplicationBox->setFixedSize(
        TQorScreenType_::GetWidth(screenType), TQorScreenType_::GetHeight(screenType));
    AppBoxScene->setSceneRect(AppBoxProxy->geometry());
    FormResize();

    setWindowTitle(Format("Ostrel [Screen: %s]", TQorScreenType_::GetName(screenType)));
    AppVersion->setText(Format("ver.%s.%s", APP_VERSION_STR, APP_BUILD_STR));

    __trace("last user name: %s", OSTREL_PROFILE->UserName());
    edtUserName->setText(OSTREL_PROFILE->UserName());
    edtPassword->setText(OSTREL_PROFILE->Password());
    LockBusy();
}

void TMainForm::ApplyWindowPlacement(TQorScreenType AScreenType)
{
    const QSize nominal(
        TQorScreenType_::GetWidth(AScreenType), TQorScreenType_::GetHeight(AScreenType));
    const QPoint screen = OSTREL_DEVICE->ScreenSize();
    const TWindowPlacement placement = WindowPlacementFor(nominal, QSizeF(screen.x(), screen.y()));
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect desktop = primary ? primary->availableGeometry() : QRect();
    __trace("UI details:\r\nScreen size  = %d x %d\r\nDesktop size = %d x %d\r\nDetected screen: "
            "%s, %d x %d\r\nForm size    = %d x %d (%d)",
        screen.y(), screen.x(), desktop.height(), desktop.width(),
        TQorScreenType_::GetName(AScreenType), nominal.height(), nominal.width(),
        placement.Size.height(), placement.Size.width(), int(placement.FullScreen));
    resize(placement.Size);
    if (placement.FullScreen)
        setWindowState(windowState() | Qt::WindowFullScreen | Qt::WindowMaximized);
}

void TMainForm::InitOstrel()
{
    const TQorScreenType screenType = OSTREL_PROFILE->ScreenType();
    FOstrel = FClientFactory
        ? FClientFactory(this, ApplicationHighlighter, screenType)
        : std::make_unique<TQorOstrel>(this, ApplicationHighlighter, screenType);
    FOstrel->SetOnStateChange(
        [this](TQorClient *ASender, TQorClientState AState, const QString &ADetails) {
            OnOstrelStateChanged(ASender, AState, ADetails);
        });
    FOstrel->SetOnLog([](TQorClient *, const QString &AMessage) { __trace(AMessage); });
    UiSelectApp(OSTREL_PROFILE->ActiveApp());
    OnOstrelStateChanged(FOstrel.get(), STATE_DISCONNECTED, QString());
    ConnectionStatus->setText(Format(
        "Ostrel Status: %s", QString::fromLatin1(CONN_STATUS[FOstrel->Connected() ? 1 : 0])));
    FOstrel->Start();
    MqttTimer->start();
    SetBusy();
}

void TMainForm::ShutOstrel()
{
    MqttTimer->stop();
    if (FOstrel)
        FOstrel->Stop();
}

void TMainForm::MqttTimerTimer()
{
    if (FTimerIsActive || !FOstrel)
        return;
    FTimerIsActive = true;
    try {
        FOstrel->ProcessState();
    } catch (const std::exception &e) {
        FTimerIsActive = false;
        OnException(e);
        return;
    }
    FTimerIsActive = false;
}

// --- window events ---------------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    Guarded([this] { PerformInit(TAppInitStep::Init_UI); });
    // Ask for activation: the second stage starts on the first activation.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isActiveWindow())
                Guarded([this] { PerformInit(TAppInitStep::Init_Ostrel); });
            else
                activateWindow();
        },
        Qt::QueuedConnection);
}

void TMainForm::changeEvent(QEvent *AEvent)
{
    QMainWindow::changeEvent(AEvent);
    if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
        Guarded([this] { PerformInit(TAppInitStep::Init_Ostrel); });
}

void TMainForm::closeEvent(QCloseEvent *AEvent)
{
    Guarded([this] { PerformShut(TAppShutStep::Shut_Ostrel); });
    AEvent->accept();
}

void TMainForm::resizeEvent(QResizeEvent *AEvent)
{
    QMainWindow::resizeEvent(AEvent);
    FormResize();
}

bool TMainForm::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::Paint && !FPainted) {
        FPainted = true;
        __trace("MainForm: first paint");
    }
    if (AEvent->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(AEvent);
        if (auto *swipe = static_cast<QSwipeGesture *>(gestures->gesture(Qt::SwipeGesture))) {
            if (swipe->state() == Qt::GestureFinished
                && swipe->horizontalDirection() != QSwipeGesture::NoDirection)
                Guarded([&] {
                    FormGesture(this, swipe->horizontalDirection() == QSwipeGesture::Left);
                });
            return true;
        }
    }
    return QMainWindow::event(AEvent);
}

bool TMainForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == AppList->viewport()) {
        if (AEvent->type() == QEvent::MouseButtonPress)
            FMouseSource = static_cast<QMouseEvent *>(AEvent)->position();
        else if (AEvent->type() == QEvent::MouseButtonRelease
            && IsClickDistance(FMouseSource, static_cast<QMouseEvent *>(AEvent)->position())) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    __trace("AppListClick");
                    Guarded([this] { cmdSelectAppClick(); });
                },
                Qt::QueuedConnection);
        }
    } else if (AWatched == AppList && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && AppList->currentRow() >= 0) {
            cmdSelectApp->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TMainForm::FormResize()
{
    if (!AppBoxLayout || !ApplicationBox)
        return;
    const double factor = AppBoxScaleFor(AppBoxLayout->size(), ApplicationBox->size());
    AppBoxLayout->setTransform(QTransform::fromScale(factor, factor));
    FooterLayout->raise();
    AppListLayout->raise();
    StatusGridLayout->raise();
}

void TMainForm::FormGesture(QObject *ASender, bool ASwipeLeft)
{
    __trace("FormGesture from %s (%d)", QString::fromLatin1(ASender->metaObject()->className()), 0);
    if (OSTREL_DEVICE->Type_() == TDeviceType::Desktop)
        return;
    if (ASwipeLeft) {
        AppListLayout->hide();
    } else {
        AppListLayout->show();
        AppListLayout->raise();
        AppListBox->raise();
    }
}

// --- busy handling ---------------------------------------------------------------------------

void TMainForm::ShowBusy(bool AShown)
{
    if (AShown) {
        BusyIndicator->SetAnimate(true);
        StatusGridLayout->show();
        StatusGridLayout->raise();
    } else {
        StatusGridLayout->hide();
        BusyIndicator->SetAnimate(false);
    }
}

bool TMainForm::BusyShown() const
{
    return !StatusGridLayout->isHidden() && BusyIndicator->Animate();
}

void TMainForm::LockBusy()
{
    FAppState.Include(TAppState::Busy);
    ShowBusy(true);
}

void TMainForm::LockReady()
{
    FAppState.Exclude(TAppState::Busy);
    FWorkCounter = 0;
    ShowBusy(false);
}

void TMainForm::SetBusy()
{
    if (FWorkCounter < 0)
        throw EQorAssertion("Work counter is broken.", __FILE__, __LINE__);
    ++FWorkCounter;
    ShowBusy(true);
    ProcessPendingEvents();
}

void TMainForm::SetReady()
{
    if (FWorkCounter > 0)
        --FWorkCounter;
    ShowBusy(FWorkCounter > 0);
    ProcessPendingEvents();
}

void TMainForm::ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}

void TMainForm::BringToFront()
{
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::SetUIBusy()
{
    LockBusy();
    ProcessPendingEvents();
}

void TMainForm::SetUIReady()
{
    LockReady();
}

void TMainForm::PropagateStyle()
{
    if (FStyleBook)
        TMSFNCComboBox1->setProperty("styleName", FStyleBook->StyleName());
    if (FOstrel && FOstrel->Application() && FStyleBook)
        FOstrel->Application()->ApplyStyle(FStyleBook->StyleName());
}

// --- exceptions ------------------------------------------------------------------------------

void TMainForm::OnException(const std::exception &AException)
{
    DebugInfoDlg(QStringLiteral("Unhandled Exception"), AException);
    __err("EXCEPTION %s with message:\r\n%s", ExceptionClassName(AException),
        ExceptionText(AException));
}

void TMainForm::OnUnknownException()
{
    __err("EXCEPTION %s with message:\r\n%s", QStringLiteral("(unknown)"), QString());
}

TOstrelApplication::TOstrelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

bool TOstrelApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (const std::exception &e) {
        if (MainForm)
            MainForm->OnException(e);
        else
            __err("EXCEPTION %s with message:\r\n%s", ExceptionClassName(e), ExceptionText(e));
    } catch (...) {
        if (MainForm)
            MainForm->OnUnknownException();
    }
    return false;
}

// --- client state ----------------------------------------------------------------------------

void TMainForm::OnOstrelStateChanged(TQorClient *, TQorClientState AState, const QString &ADetails)
{
    ConnectionStatus->setText(Format("Ostrel Status: %s", TQorClientState_::GetName(AState)));
    if (AState == STATE_APP_READY)
        OSTREL_PROFILE->SetActiveApp(FOstrel->GetActiveAppID());
    const TOstrelState ts = ClientStateToOstrelState(AState);
    const QString userName = FOstrel->UserName();
    const QString exitLine
        = __trace_enter("MainForm.OnOstrelStateChanged: state = %d %s, username = %s", int(ts),
            TOstrelState_::GetName(ts), userName);
    struct TExit
    {
        ~TExit() { __trace_exit("TMainForm.OnOstrelStateChanged"); }
    } exit;
    (void)exitLine;

    const bool userActions = ts >= Ostrel_State_Usr_Connected;
    _DoLogoutUser->setEnabled(userActions);
    _DoChangeUserPassword->setEnabled(userActions);
    _DoRefreshApp->setEnabled(ts >= Ostrel_State_App_Active);
    _DoLogoutUser->setText(ts < Ostrel_State_Usr_Connecting ? QStringLiteral("Logout")
                                                            : QStringLiteral("Logout ") + userName);
    LoginStatus->setText(
        userActions ? Format("Active User: %s", userName) : QStringLiteral("(none)"));
    ShowStateLayout(ts);

    switch (ts) {
    case Ostrel_State_Disconnected:
    case Ostrel_State_Sys_Connecting:
    case Ostrel_State_Sys_Connected:
    case Ostrel_State_Usr_Connecting:
        HandleLoginState(AState, ts, ADetails);
        if (ts == Ostrel_State_Disconnected || ts == Ostrel_State_Sys_Connected)
            SetReady();
        else
            SetBusy();
        break;
    case Ostrel_State_Usr_LoggingIn:
        __trace("invalid form state: %d %s", int(ts), TOstrelState_::GetName(ts));
        return;
    case Ostrel_State_Usr_Connected:
        HandleUserConnected();
        return;
    case Ostrel_State_App_Active:
        HandleAppActive();
        SetReady();
        break;
    case Ostrel_State_Update:
        FillAppList();
        break;
    }
    ProcessPendingEvents();
}

void TMainForm::ShowStateLayout(TOstrelState ATS)
{
    const bool userRange = ATS >= Ostrel_State_Usr_Connected && ATS <= Ostrel_State_Update;
    const bool listShown = OSTREL_DEVICE->Type_() == TDeviceType::Desktop
        ? userRange
        : ATS == Ostrel_State_Usr_Connected || ATS == Ostrel_State_Update;
    AppListLayout->setVisible(listShown);
    AppBoxLayout->setVisible(userRange);
    AppBoxProxy->setVisible(userRange);
    LoginGridLayout->setVisible(ATS < Ostrel_State_Usr_LoggingIn);
}

void TMainForm::HandleLoginState(TQorClientState AState, TOstrelState ATS, const QString &ADetails)
{
    const bool refused = AState == STATE_CLIENT_LOGIN_ERROR;
    LoginErrorMessage->setText(refused ? ADetails : FOstrel->LastErrorMessage());
    LoginBox->setEnabled(true);
    LoginBox->show();
    if (refused || !FOstrel->LastErrorMessage().isEmpty()) {
        LockReady();
        return;
    }
    if (ATS != Ostrel_State_Sys_Connected)
        return;
    if (!edtUserName->text().isEmpty() && !edtPassword->text().isEmpty()) {
        cmdLoginClick();
        return;
    }
    LockReady();
    if (!edtUserName->text().isEmpty())
        edtPassword->setFocus();
    else
        edtUserName->setFocus();
}

void TMainForm::HandleUserConnected()
{
    FillAppList();
    cmdSelectAppClick();
    AppStatus->setText(Format("Current application: %s", QStringLiteral("(none)")));
    AppListBox->setEnabled(true);
    AppListBox->show();
    AppList->setFocus();
    ProcessPendingEvents();
    if (!OSTREL_PROFILE->ActiveApp().isEmpty())
        UiSelectApp(OSTREL_PROFILE->ActiveApp());
    else
        LockReady();
}

void TMainForm::HandleAppActive()
{
    AppStatus->setText(Format("Current application: %s", FOstrel->GetActiveAppID()));
    ApplicationBox->setEnabled(true);
    ApplicationBox->show();
    ProcessPendingEvents();
    LockReady();
}

void TMainForm::FillAppList()
{
    ProcessPendingEvents();
    AppList->clear();
    AppList->addItems(FOstrel->KosherApps());
    __trace("applications: %s", FOstrel->KosherApps().join(QStringLiteral(", ")));
    AppList->setCurrentRow(int(FOstrel->KosherApps().indexOf(OSTREL_PROFILE->ActiveApp())));
}

// --- login and applications ------------------------------------------------------------------

void TMainForm::cmdLoginClick()
{
    cmdLogin->setFocus();
    OSTREL_PROFILE->SetUserName(edtUserName->text().trimmed());
    OSTREL_PROFILE->SetPassword(edtPassword->text().trimmed());
    RUX_USER_NAME.Set(OSTREL_PROFILE->UserName());
    TryToLogin(OSTREL_PROFILE->UserName(), OSTREL_PROFILE->Password());
}

void TMainForm::TryToLogin(const QString &AUserName, const QString &APassword)
{
    __trace("logging in %s", AUserName);
    if (AUserName.isEmpty() || APassword.isEmpty()) {
        const QString message
            = QStringLiteral("Cannot login: the credentials provided are invalid");
        LoginErrorMessage->setText(message);
        RaiseOstrelError(message);
    }
    FOstrel->Login(AUserName, APassword);
}

void TMainForm::cmdSelectAppClick()
{
    if (QListWidgetItem *item = AppList->currentItem(); item && item->isSelected())
        DoSelectApp(item->text());
}

void TMainForm::DoSelectApp(const QString &AName)
{
    SetBusy();
    struct TReady
    {
        TMainForm *Form;
        ~TReady() { Form->SetReady(); }
    } ready {this};
    __trace_performance("starting app");
    FOstrel->SelectApp(AName);
    RUX_APP_NAME.Set(AName);
    if (OSTREL_DEVICE->Type_() == TDeviceType::Phone)
        AppListLayout->hide();
}

void TMainForm::UiSelectApp(const QString &AName)
{
    const QList<QListWidgetItem *> found = AppList->findItems(AName, Qt::MatchExactly);
    if (found.isEmpty())
        return;
    SetBusy();
    struct TReady
    {
        TMainForm *Form;
        ~TReady() { Form->SetReady(); }
    } ready {this};
    AppList->setCurrentItem(found.first());
    cmdSelectAppClick();
}

void TMainForm::DoRefreshApp()
{
    ReleaseMenuButton();
    SetBusy();
    struct TReady
    {
        TMainForm *Form;
        ~TReady() { Form->SetReady(); }
    } ready {this};
    if (FOstrel)
        FOstrel->RefreshUI();
}

void TMainForm::DoLogoutUser()
{
    ReleaseMenuButton();
    SetBusy();
    edtUserName->clear();
    edtPassword->clear();
    if (FOstrel)
        FOstrel->Logout();
}

void TMainForm::LogoutAndClose()
{
    edtPassword->clear();
    OSTREL_PROFILE->SetPassword(QString());
    if (FOstrel)
        FOstrel->Logout();
    close();
}

void TMainForm::DoTest()
{
    if (!FOstrel)
        return;
    TJSONObject message;
    message.Values(QStringLiteral("ver")).SetAsInteger(2);
    message.Values(QStringLiteral("message")).SetAsString(QStringLiteral("ui-test"));
    message.Values(QStringLiteral("sample")).SetAsString(QStringLiteral("xxx"));
    FOstrel->Echo(message.GetJsonString());
}

void TMainForm::ReleaseMenuButton()
{
    MenuButton->setChecked(false);
}

void TMainForm::ViewOutput(bool AVisible)
{
    uiOutput->setVisible(AVisible);
    if (AVisible) {
        uiOutput->raise();
        if (!FOutputLogger) {
            FOutputLogger = TOutputViewLogger::Create(OutputView);
            LOG->AddLogger(FOutputLogger, TSeverityLevel::debug);
        }
    } else if (FOutputLogger) {
        LOG->RemoveLogger(FOutputLogger);
        FOutputLogger.reset();
    }
}

void TMainForm::ClearCache()
{
    Zel::MessageDialog(
        QStringLiteral("Are you sure you want to clear the cache? This will delete all the cached "
                       "files and QOR Ostrel will have to download them again..."),
        mtWarning, {mbOK, mbCancel}, mbCancel, [](TModalResult AResult) {
            if (AResult != mrOk)
                return;
            QDir cache(OSTREL_IO->Cache());
            if (cache.exists())
                cache.removeRecursively();
        });
}

void TMainForm::ShowSizeInfo()
{
    const QTransform transform = AppBoxLayout->transform();
    const QRect outer = AppBoxLayout->geometry();
    const QRect inner = ApplicationBox->geometry();
    Zel::ShowMessage(Format(
        "=== AppBoxLayout ===\r\nalign = %d\r\norigin = %f x %f\r\nsize = %f x %f\r\nscale = %f x "
        "%f\r\n== ApplicationBox ==\r\nalign = %d\r\norigin = %f x %f\r\nsize = %f x %f\r\nscale = "
        "%f x %f",
        0, double(outer.x()), double(outer.y()), double(outer.width()), double(outer.height()),
        transform.m11(), transform.m22(), 0, double(inner.x()), double(inner.y()),
        double(inner.width()), double(inner.height()), 1.0, 1.0));
}

// --- unit start ------------------------------------------------------------------------------

void InitUIMain()
{
    LOG->SetMaxSeverityLevel(TSeverityLevel::debug);
    __trace("loading config...");
    const TLogOptions options = OSTREL_PROFILE->LogOptions();
    if (options.Contains(TLogOption::Debug))
        LOG->AddLogger(TDebugLogger::Create(), LOG->MaxSeverityLevel());
    if (options.Contains(TLogOption::Std))
        LOG->AddLogger(
            TFileLogger::Create(OSTREL_IO->LogOf(QStringLiteral("ostrel @ <timestamp>.log"))),
            LOG->MaxSeverityLevel());
    if (OSTREL_PROFILE->Debug() >= 0) {
        auto logger = TQorLogger::Create();
        logger->SetFilter(OSTREL_PROFILE->DebugFilter());
        LOG->AddLogger(logger, TSeverityLevel(OSTREL_PROFILE->Debug()));
    }
}
