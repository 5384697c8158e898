/*
 * Drives the main window from staged start to shutdown and turns client states into what the user
 * sees. Showing the window builds the UI, and its first activation creates the client, whose state
 * changes then arrive in OnOstrelStateChanged. That method picks the visible panels and moves on
 * to login, the application list or the running application. A timer pumps the client, while a
 * work counter and a busy flag track pending work. Many steps process pending events, so handlers
 * here can be entered again while another is still running.
 */
#include "UI.Main.h"
#include "UI.BusyIndicator.h"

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

#include <cmath>

// Becomes null by itself when the window is destroyed, which is what notify tests before using it.
QPointer<TMainForm> MainForm;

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
        // Logging may happen on another thread, and widgets may be touched on the UI thread alone,
        // so the line is posted to the view's event loop. Posted lines keep their order.
        QMetaObject::invokeMethod(
            view,
            [view, S] {
                // The view can be deleted between posting and running, so the pointer is tested
                // again.
                if (!view)
                    return;
                view->appendPlainText(S);
                // Keeps the newest line in sight.
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QPlainTextEdit> FView;
};

namespace {

QString ExceptionText(const std::exception &AException)
{
    // The program's own exceptions carry their text as a QString; for others what() is read as
    // UTF-8.
    if (const auto *own = dynamic_cast<const Exception *>(&AException))
        return own->Message();
    return QString::fromUtf8(AException.what());
}

} // namespace

TMainForm::~TMainForm()
{
    // Teardown order matters: no timer tick may reach the client once it is being destroyed, and
    // the output sink leaves the shared log while this window still exists.
    MqttTimer->stop();
    if (FOutputLogger && LOG)
        LOG->RemoveLogger(FOutputLogger);
    // Style propagation is cut before the client goes, because PropagateStyle uses it.
    SetStylePropagation(nullptr);
    FOstrel.reset();
    __trace("OSTREL CLOSED");
}

// --- stages ----------------------------------------------------------------------------------

void TMainForm::PerformInit(TAppInitStep AStep)
{
    // Once the last stage has cleared this flag, further show and activation events fall through
    // here without effect.
    if (!FAppState.Contains(TAppState::Initializing))
        return;
    // Repeating the core stage is an error, but the later stages are requested by window events
    // that recur, so their repeats are ignored.
    if (FPassedInitSteps.Contains(AStep)) {
        if (AStep == TAppInitStep::Init_Core)
            RaiseOstrelError("Initialization stage #%d was already passed", {int(AStep)});
        return;
    }
    // Stages run strictly in order. If activation arrives before the UI stage has passed, the
    // client stage is skipped but not recorded, so a later activation can still run it.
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
    // Recorded after the work, so a stage that throws does not count as passed and can be tried
    // again.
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
    // The profile's style is picked by name after the list of styles has been handed over.
    SetAvailableStyles(QList<TStyleBook *>(StyleBooks.begin(), StyleBooks.end()));
    SetActiveStyle(OSTREL_PROFILE->StyleName());

    const bool phone = OSTREL_DEVICE->Type_() == TDeviceType::Phone;
    // A phone has no width to spare, so the 24 pixel gap after each status label is dropped there.
    for (QLabel *label : {ConnectionStatus, LoginStatus, AppStatus})
        label->setContentsMargins(0, 0, phone ? 0 : 24, 0);

    // Both panels start hidden: ViewOutput brings back the first, ShowStateLayout or a swipe the
    // second.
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
    // The box keeps the nominal size of its screen type for good; FormResize fits it to the window
    // by scaling the view, not by laying it out again.
    ApplicationBox->setFixedSize(
        TQorScreenType_::GetWidth(screenType), TQorScreenType_::GetHeight(screenType));
    // The scene rectangle is taken from the proxy after the box has its size, and the scale is
    // computed after that.
    AppBoxScene->setSceneRect(AppBoxProxy->geometry());
    FormResize();

    setWindowTitle(Format("Ostrel [Screen: %s]", TQorScreenType_::GetName(screenType)));
    AppVersion->setText(Format("ver.%s.%s", APP_VERSION_STR, APP_BUILD_STR));

    __trace("last user name: %s", OSTREL_PROFILE->UserName());
    // Filling both fields also arms the automatic login: HandleLoginState submits them as soon as
    // the system connection is up.
    edtUserName->setText(OSTREL_PROFILE->UserName());
    edtPassword->setText(OSTREL_PROFILE->Password());
    // The window stays busy until the first client state is handled.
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
    // Sizes in this trace are written height first, then width.
    __trace("UI details:\r\nScreen size  = %d x %d\r\nDesktop size = %d x %d\r\nDetected screen: "
            "%s, %d x %d\r\nForm size    = %d x %d (%d)",
        screen.y(), screen.x(), desktop.height(), desktop.width(),
        TQorScreenType_::GetName(AScreenType), nominal.height(), nominal.width(),
        placement.Size.height(), placement.Size.width(), int(placement.FullScreen));
    resize(placement.Size);
    // Adds to the current state flags, so others that are set survive.
    if (placement.FullScreen)
        setWindowState(windowState() | Qt::WindowFullScreen | Qt::WindowMaximized);
}

void TMainForm::InitOstrel()
{
    const TQorScreenType screenType = OSTREL_PROFILE->ScreenType();
    // A factory, when one is set, supplies the client in place of the standard TQorOstrel.
    FOstrel = FClientFactory
        ? FClientFactory(this, ApplicationHighlighter, screenType)
        : std::make_unique<TQorOstrel>(this, ApplicationHighlighter, screenType);
    // Handlers are attached before Start so that no early state or log line is lost.
    FOstrel->SetOnStateChange(
        [this](TQorClient *ASender, TQorClientState AState, const QString &ADetails) {
            OnOstrelStateChanged(ASender, AState, ADetails);
        });
    FOstrel->SetOnLog([](TQorClient *, const QString &AMessage) { __trace(AMessage); });
    FOstrel->SetLogWanted([] { return __trace_writes(); });
    UiSelectApp(OSTREL_PROFILE->ActiveApp());
    // Passes a disconnected state through the normal handler, so panels, actions and the login box
    // are consistent before the client reports anything itself.
    OnOstrelStateChanged(FOstrel.get(), STATE_DISCONNECTED, QString());
    ConnectionStatus->setText(Format(
        "Ostrel Status: %s", QString::fromLatin1(CONN_STATUS[FOstrel->Connected() ? 1 : 0])));
    FOstrel->Start();
    MqttTimer->start();
    // Holds the busy indicator while connecting; the state handlers release it through SetReady or
    // LockReady.
    SetBusy();
}

void TMainForm::ShutOstrel()
{
    // The timer stops first so that no tick drives a client being stopped. The object itself lives
    // on until the destructor.
    MqttTimer->stop();
    if (FOstrel)
        FOstrel->Stop();
}

void TMainForm::MqttTimerTimer()
{
    // State handlers process pending events, so the timer can fire inside its own tick; the nested
    // tick must not enter ProcessState again.
    if (FTimerIsActive || !FOstrel)
        return;
    FTimerIsActive = true;
    try {
        FOstrel->ProcessState();
        ShowLinkState();
    } catch (const std::exception &e) {
        // Cleared before the error is reported, as a flag left set would make all later ticks
        // return at once.
        FTimerIsActive = false;
        OnException(e);
        return;
    }
    FTimerIsActive = false;
}

void TMainForm::ShowLinkState()
{
    const bool lost = FOstrel->LinkLost();
    // With no loss now and none on display, the text belongs to OnOstrelStateChanged and stays
    // untouched. After a recovery one more pass gets through and restores the last reported state.
    if (!lost && !FLinkLostShown)
        return;
    FLinkLostShown = lost;
    const QString text = lost
        ? Format("Ostrel Status: connection lost (%s)",
            TQorClientState_::GetDescription(FOstrel->ClientState()))
        : Format("Ostrel Status: %s", TQorClientState_::GetName(FReportedState));
    // This runs on each tick, so an unchanged text is not set again.
    if (ConnectionStatus->text() != text)
        ConnectionStatus->setText(text);
}

// --- window events ---------------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    // Fires on each show; PerformInit lets the stage run once.
    Guarded([this] { PerformInit(TAppInitStep::Init_UI); });
    // Ask for activation: the second stage starts on the first activation.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Posted, so it runs after the show event is done. A window that is already active may
            // get no further activation event, so the stage starts here; otherwise changeEvent
            // starts it.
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
    // The client is stopped before the close is accepted, while the window's widgets still exist
    // for its last state changes.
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
        // A swipe is consumed in all its phases, but acted on once, when finished and with a
        // horizontal direction. Other gestures go to the base class.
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
    // The area changes size with the window and when the list beside it comes or goes.
    if (AWatched == AppBoxLayout && AEvent->type() == QEvent::Resize) {
        FormResize();
    } else if (AWatched == AppList->viewport()) {
        if (AEvent->type() == QEvent::MouseButtonPress)
            FMouseSource = static_cast<QMouseEvent *>(AEvent)->position();
        else if (AEvent->type() == QEvent::MouseButtonRelease
            && IsClickDistance(FMouseSource, static_cast<QMouseEvent *>(AEvent)->position())) {
            // The filter sees the release before the list does. Posting lets the list settle its
            // current item first, so the handler reads the row just clicked. A release far from
            // the press is a drag and selects nothing.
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
        // The row is -1 when nothing is current. Returning true keeps the list from handling the
        // key as well.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && AppList->currentRow() >= 0) {
            cmdSelectApp->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TMainForm::FormResize()
{
    // Resize events can arrive before the widgets have been created.
    if (!AppBoxLayout || !ApplicationBox)
        return;
    const double factor = AppBoxScaleFor(AppBoxLayout->size(), ApplicationBox->size());
    // Sets the whole transform and does not multiply the old one, so repeated resizes do not add
    // up. An area of 640 x 400 with a box of 1280 x 720 gives min(0.556, 0.5, 1.0) = 0.5.
    AppBoxLayout->setTransform(QTransform::fromScale(factor, factor));
    // The last one raised ends on top: the busy layer covers the application list, which covers
    // the footer.
    FooterLayout->raise();
    AppListLayout->raise();
    StatusGridLayout->raise();
}

void TMainForm::FormGesture(QObject *ASender, bool ASwipeLeft)
{
    __trace("FormGesture from %s (%d)", QString::fromLatin1(ASender->metaObject()->className()), 0);
    // On a desktop ShowStateLayout keeps the list beside the application, so swipes do not toggle
    // it.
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
    // isHidden looks at the panel's own flag, so the answer holds even while the window itself is
    // not on screen.
    return !StatusGridLayout->isHidden() && BusyIndicator->Animate();
}

void TMainForm::LockBusy()
{
    // Sets a flag apart from the work counter, which is left as it is.
    FAppState.Include(TAppState::Busy);
    ShowBusy(true);
}

void TMainForm::LockReady()
{
    FAppState.Exclude(TAppState::Busy);
    // Drops all outstanding SetBusy calls at once. Their SetReady calls may still follow and are
    // harmless, since the counter stops at zero.
    FWorkCounter = 0;
    ShowBusy(false);
}

void TMainForm::SetBusy()
{
    // SetReady never goes below zero, so a negative count means the bookkeeping itself is damaged.
    if (FWorkCounter < 0)
        throw EQorAssertion("Work counter is broken.", __FILE__, __LINE__);
    ++FWorkCounter;
    ShowBusy(true);
    // Lets the indicator paint before the caller starts work that blocks the UI thread. Other
    // handlers may run in here, so callers must not count on unchanged state afterwards.
    ProcessPendingEvents();
}

void TMainForm::SetReady()
{
    if (FWorkCounter > 0)
        --FWorkCounter;
    // Calls nest: after two SetBusy the first SetReady leaves 1 and the indicator stays, the
    // second hides it. The Busy flag is not consulted.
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
    if (FStyleBook) {
        TMSFNCComboBox1->setProperty("styleName", FStyleBook->StyleName());
        // The warning colour depends on the window background, so it is chosen anew for each
        // style.
        LoginErrorMessage->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(WarningColorOn(FStyleBook->Palette().color(QPalette::Window)).name()));
    }
    // A style can be set before the client or its application exists; then just the window's own
    // parts are updated.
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
    // Without an exception object there is no type or text to show, so this case is logged with no
    // dialog.
    __err("EXCEPTION %s with message:\r\n%s", QStringLiteral("(unknown)"), QString());
}

TOstrelApplication::TOstrelApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

bool TOstrelApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    // Exceptions must not travel through Qt's event loop, so they end here and the event counts as
    // not handled. Before the window exists or after it is gone, a standard exception can only be
    // logged.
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
    // Kept so that ShowLinkState can restore this text after a lost link comes back.
    FReportedState = AState;
    ConnectionStatus->setText(Format("Ostrel Status: %s", TQorClientState_::GetName(AState)));
    // Remembers the running application, which HandleUserConnected selects again after a later
    // login.
    if (AState == STATE_APP_READY)
        OSTREL_PROFILE->SetActiveApp(FOstrel->GetActiveAppID());
    // The client's detailed states are reduced to a coarser set; the comparisons below rely on the
    // order of that enum.
    const TOstrelState ts = ClientStateToOstrelState(AState);
    const QString userName = FOstrel->UserName();
    const QString exitLine
        = __trace_enter("MainForm.OnOstrelStateChanged: state = %d %s, username = %s", int(ts),
            TOstrelState_::GetName(ts), userName);
    // A local object writes the exit trace on all ways out, early returns and exceptions included.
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
        // Disconnected and system-connected are resting points where the user may act, so a hold
        // is released; the two connecting states take one.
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
        // Returns without the closing event pass because HandleUserConnected does its own and also
        // settles the busy state.
        return;
    case Ostrel_State_App_Active:
        HandleAppActive();
        SetReady();
        break;
    case Ostrel_State_Update:
        // An update refills the list and leaves the running application and the busy state alone.
        FillAppList();
        break;
    }
    ProcessPendingEvents();
}

void TMainForm::ShowStateLayout(TOstrelState ATS)
{
    // A range test on the enum order: adding or moving a state inside it changes which panels
    // appear.
    const bool userRange = ATS >= Ostrel_State_Usr_Connected && ATS <= Ostrel_State_Update;
    // A desktop shows the list throughout the user range. Other devices show it while there is
    // something to choose and hide it once an application is active.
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
    // A refused login, or a link that cannot be made (no broker configured), says why.
    const bool refused = AState == STATE_CLIENT_LOGIN_ERROR
        || (AState == STATE_DISCONNECTED && !ADetails.isEmpty());
    // With no refusal the client's last error is shown; when that is empty, this clears an old
    // message.
    LoginErrorMessage->setText(refused ? ADetails : FOstrel->LastErrorMessage());
    LoginBox->setEnabled(true);
    LoginBox->show();
    // Leaving here keeps the automatic login below from sending the same refused credentials again
    // and again.
    if (refused || !FOstrel->LastErrorMessage().isEmpty()) {
        LockReady();
        return;
    }
    if (ATS != Ostrel_State_Sys_Connected)
        return;
    // Both fields filled, from the profile or by the user, means login goes ahead without a click.
    if (!edtUserName->text().isEmpty() && !edtPassword->text().isEmpty()) {
        cmdLoginClick();
        return;
    }
    LockReady();
    // Puts the cursor in the first field that still needs input.
    if (!edtUserName->text().isEmpty())
        edtPassword->setFocus();
    else
        edtUserName->setFocus();
}

void TMainForm::HandleUserConnected()
{
    FillAppList();
    // FillAppList has just made the profile's application current if it is in the list, so this
    // starts it when it is selected.
    cmdSelectAppClick();
    AppStatus->setText(Format("Current application: %s", QStringLiteral("(none)")));
    AppListBox->setEnabled(true);
    AppListBox->show();
    AppList->setFocus();
    ProcessPendingEvents();
    // With a remembered application the busy state is left for HandleAppActive to end; with none,
    // the user has to choose, so it ends here.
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
    // Clears the holds still open from starting the application; the SetReady that the caller
    // makes next then finds zero.
    LockReady();
}

void TMainForm::FillAppList()
{
    // Pending events are handled before the list is emptied, not while it is half filled.
    ProcessPendingEvents();
    AppList->clear();
    AppList->addItems(FOstrel->KosherApps());
    __trace("applications: %s", FOstrel->KosherApps().join(QStringLiteral(", ")));
    // An application that is not in the list gives -1, which leaves no row current.
    AppList->setCurrentRow(int(FOstrel->KosherApps().indexOf(OSTREL_PROFILE->ActiveApp())));
}

// --- login and applications ------------------------------------------------------------------

void TMainForm::cmdLoginClick()
{
    cmdLogin->setFocus();
    // The profile receives the trimmed values before the attempt and the login reads them back
    // from there, so both use the same text.
    OSTREL_PROFILE->SetUserName(edtUserName->text().trimmed());
    OSTREL_PROFILE->SetPassword(edtPassword->text().trimmed());
    RUX_USER_NAME.Set(OSTREL_PROFILE->UserName());
    TryToLogin(OSTREL_PROFILE->UserName(), OSTREL_PROFILE->Password());
}

void TMainForm::TryToLogin(const QString &AUserName, const QString &APassword)
{
    __trace("logging in %s", AUserName);
    // The message is put into the form first because the raised error leaves this method before
    // Login is reached.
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
    // A current item can be unselected, and then nothing is started.
    if (QListWidgetItem *item = AppList->currentItem(); item && item->isSelected())
        DoSelectApp(item->text());
}

void TMainForm::DoSelectApp(const QString &AName)
{
    SetBusy();
    // The destructor gives the hold back even when SelectApp throws; otherwise the indicator would
    // spin on.
    struct TReady
    {
        TMainForm *Form;
        ~TReady() { Form->SetReady(); }
    } ready {this};
    __trace_performance("starting app");
    FOstrel->SelectApp(AName);
    RUX_APP_NAME.Set(AName);
    // On a phone the list gives up its room to the application.
    if (OSTREL_DEVICE->Type_() == TDeviceType::Phone)
        AppListLayout->hide();
}

void TMainForm::UiSelectApp(const QString &AName)
{
    // An unknown name ends here, before any hold is taken. A known one nests two: this method
    // raises the counter by one, DoSelectApp by another, and each gives back its own.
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
    // No release here: the hold outlasts this method until the state handler sees the session
    // return to a resting state.
    SetBusy();
    // Emptied before Logout, because falling back to the system-connected state with both fields
    // filled would log the user straight in again.
    edtUserName->clear();
    edtPassword->clear();
    if (FOstrel)
        FOstrel->Logout();
}

void TMainForm::LogoutAndClose()
{
    // An empty password field is enough to stop the automatic login after Logout; the user name is
    // kept in the profile, the password is not.
    edtPassword->clear();
    OSTREL_PROFILE->SetPassword(QString());
    if (FOstrel)
        FOstrel->Logout();
    // Closing goes through closeEvent, which stops the client.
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
        // The sink exists only while the panel is shown, so lines logged while it is hidden do not
        // appear later. The test keeps a repeated call from adding a second sink, which would
        // double each line.
        if (!FOutputLogger) {
            FOutputLogger = TOutputViewLogger::Create(OutputView);
            LOG->AddLogger(FOutputLogger, TSeverityLevel::debug);
        }
    } else if (FOutputLogger) {
        // Taken out of the log before this window drops its own reference.
        LOG->RemoveLogger(FOutputLogger);
        FOutputLogger.reset();
    }
}

void TMainForm::ClearCache()
{
    // Cancel is the default button, and the deletion happens in the callback after OK, not when
    // this method returns.
    Zel::MessageDialog(
        QStringLiteral("Are you sure you want to clear the cache? This will delete all the cached "
                       "files and QOR Ostrel will have to download them again..."),
        mtWarning, {mbOK, mbCancel}, mbCancel, [](TModalResult AResult) {
            if (AResult != mrOk)
                return;
            QDir cache(OSTREL_IO->Cache());
            // Removes the cache directory itself along with its contents.
            if (cache.exists())
                cache.removeRecursively();
        });
}

void TMainForm::ShowSizeInfo()
{
    // The box reports its unscaled size; multiplied by the view's scale it gives the size on
    // screen, so 1000 wide at 0.5 shows as 500.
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
    // Set first because the sinks below take their own level from it.
    LOG->SetMaxSeverityLevel(TSeverityLevel::debug);
    __trace("loading config...");
    const TLogOptions options = OSTREL_PROFILE->LogOptions();
    if (options.Contains(TLogOption::Debug))
        LOG->AddLogger(TDebugLogger::Create(), LOG->MaxSeverityLevel());
    if (options.Contains(TLogOption::Std))
        LOG->AddLogger(
            TFileLogger::Create(OSTREL_IO->LogOf(QStringLiteral("ostrel @ <timestamp>.log"))),
            LOG->MaxSeverityLevel());
    // A negative level leaves this sink out; zero and above is used directly as its severity.
    if (OSTREL_PROFILE->Debug() >= 0) {
        auto logger = TQorLogger::Create();
        // The filter is in place before the sink joins the log, so no line reaches it unfiltered.
        logger->SetFilter(OSTREL_PROFILE->DebugFilter());
        LOG->AddLogger(logger, TSeverityLevel(OSTREL_PROFILE->Debug()));
    }
    // The sinks come from the profile, so the environment's lines wait until they exist.
    LogOstrelEnvironment();
}
