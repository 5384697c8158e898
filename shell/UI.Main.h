// The station's main window: it brings the station up in numbered stages, lays itself out for
// the screen type, creates the station client with its application area as the container of
// every server-driven control, drives the client from a 100 ms timer and shows what it
// reports: connection status, the login box with its error line, the user, the applications
// usable on this screen type, the running application and a busy indicator.
#pragma once

#include "Ostrel.Client.h"
#include "Ostrel.Environment.h"
#include "rtl/Sets.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <exception>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class TBusyIndicator;
class TOutputViewLogger;
class TStyleBook;

enum class TAppState : int32_t { Initializing = 0, Busy = 1, Debug = 2, DevMode = 3 };
using TAppStates = TSet<TAppState>;
enum class TAppInitStep : int32_t { Init_Core = 0, Init_UI = 1, Init_Ostrel = 2 };
using TAppInitSteps = TSet<TAppInitStep>;
enum class TAppShutStep : int32_t { Shut_Ostrel = 0, Shut_UI = 1, Shut_Core = 2 };

inline constexpr std::array<const char *, 2> CONN_STATUS = {"Disconnected", "Connected"};

// The window for a screen type of nominal size ANominal on a screen of AScreen: each side the
// smaller of the two (the screen's rounded to whole pixels); full screen when that is the
// whole screen.
struct TWindowPlacement
{
    QSize Size;
    bool FullScreen = false;
};
TWindowPlacement WindowPlacementFor(QSize ANominal, QSizeF AScreen);

// The factor that fits ABox into AArea, never above 1.
double AppBoxScaleFor(QSizeF AArea, QSizeF ABox);

// The contrast ratio of two colours (1 to 21), by their relative luminance.
double ContrastRatio(const QColor &A, const QColor &B);
// The colour of the login error on a window of AWindow: yellow where it reads (a contrast of
// at least 4.5:1), else the lightest amber that does.
QColor WarningColorOn(const QColor &AWindow);

// A button release counts as a click when it is less than 5 pixels away from where the button
// went down, in each direction.
bool IsClickDistance(QPointF ADown, QPointF AUp);

// The program's command line with the values of the "pass" and "code" switches hidden.
QString MaskedCommandLine(const QStringList &AArgs);

// The class name of an exception, as the log shows it.
QString ExceptionClassName(const std::exception &AException);

class TMainForm : public QMainWindow, public IOstrelHost
{
    Q_OBJECT

public:
    // Makes the window the global MainForm; stage 0 runs here.
    explicit TMainForm(QWidget *AParent = nullptr);
    ~TMainForm() override;

    // Stages and busy handling.
    void PerformInit(TAppInitStep AStep);
    void PerformShut(TAppShutStep AStep);
    TAppInitSteps PassedInitSteps() const { return FPassedInitSteps; }
    TAppStates AppState() const { return FAppState; }
    int WorkCounter() const { return FWorkCounter; }
    void LockBusy();
    void LockReady();
    void SetBusy();
    void SetReady();
    bool BusyShown() const;

    // IOstrelHost.
    void BringToFront() override;
    void SetUIBusy() override;
    void SetUIReady() override;

    // Styles: the book the window uses, and its propagation to the running application.
    TStyleBook *StyleBook() const { return FStyleBook; }
    void SetStyleBook(TStyleBook *ABook) { FStyleBook = ABook; }
    void PropagateStyle();

    // The unhandled-exception handler: logs and goes on.
    void OnException(const std::exception &AException);
    void OnUnknownException();

    // What the client reports.
    void OnOstrelStateChanged(TQorClient *ASender, TQorClientState AState, const QString &ADetails);
    void MqttTimerTimer();
    void cmdLoginClick();
    void cmdSelectAppClick();
    void DoSelectApp(const QString &AName);
    void UiSelectApp(const QString &AName);
    void FormResize();
    void ClearCache();
    void ViewOutput(bool AVisible);

    TQorOstrel *Ostrel() const { return FOstrel.get(); }
    // Builds the station client in stage 2; tests give one with a scripted connection.
    using TClientFactory = std::function<std::unique_ptr<TQorOstrel>(
        IOstrelHost *AHost, QWidget *AUIContainer, TQorScreenType AScreenType)>;
    void SetClientFactory(TClientFactory AFactory) { FClientFactory = std::move(AFactory); }

    // The form's components.
    QWidget *HeaderLayout = nullptr;
    QFrame *ConnectionControls = nullptr;
    QFrame *DisplayControls = nullptr;
    QPushButton *btnLogout = nullptr;
    QPushButton *btnSizeInfo = nullptr;
    QComboBox *TMSFNCComboBox1 = nullptr;
    QGroupBox *uiOutput = nullptr;
    QPlainTextEdit *OutputView = nullptr;
    QToolButton *MenuButton = nullptr;
    QSplitter *uiOutputSplitter = nullptr;
    QTimer *MqttTimer = nullptr;
    QMenu *PopupMenu = nullptr;
    QWidget *FooterLayout = nullptr;
    QLabel *ConnectionStatus = nullptr;
    QLabel *LoginStatus = nullptr;
    QLabel *AppStatus = nullptr;
    QLabel *AppVersion = nullptr;
    QLabel *DebugStatus = nullptr;
    QWidget *StatusGridLayout = nullptr;
    TBusyIndicator *BusyIndicator = nullptr;
    QWidget *ClientLayout = nullptr;
    QGraphicsView *AppBoxLayout = nullptr;
    QGraphicsScene *AppBoxScene = nullptr;
    QGraphicsProxyWidget *AppBoxProxy = nullptr;
    QFrame *ApplicationBox = nullptr;
    QWidget *ApplicationHighlighter = nullptr;
    QWidget *AppListLayout = nullptr;
    QFrame *AppListBox = nullptr;
    QListWidget *AppList = nullptr;
    QPushButton *btnDoReloadApp = nullptr;
    QPushButton *btnDoSetup = nullptr;
    QPushButton *btnDoClearCache = nullptr;
    QPushButton *btnDoLogout = nullptr;
    QPushButton *btnDoExit = nullptr;
    QPushButton *cmdSelectApp = nullptr;
    QPushButton *cmdAddNewApp = nullptr;
    QWidget *LoginGridLayout = nullptr;
    QWidget *LoginBoxLayout = nullptr;
    QFrame *LoginBox = nullptr;
    QLineEdit *edtUserName = nullptr;
    QLineEdit *edtPassword = nullptr;
    QPushButton *cmdLogin = nullptr;
    QLabel *LoginErrorMessage = nullptr;
    QAction *_DoRefreshApp = nullptr;
    QAction *_DoViewOutput = nullptr;
    QAction *_DoLogoutUser = nullptr;
    QAction *_DoChangeUserPassword = nullptr;
    QAction *_DoExit = nullptr;
    QAction *_DoBringToFront = nullptr;
    QAction *_DoTest = nullptr;
    std::array<TStyleBook *, 7> StyleBooks {};

protected:
    void showEvent(QShowEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BuildHeader(QWidget *AParent);
    void BuildFooter(QWidget *AParent);
    void BuildClient(QWidget *AParent);
    void BuildAppBox();
    void BuildAppList();
    void BuildLogin();
    void BuildActions();
    void BindKeys();
    // Runs AHandler; an exception goes to the unhandled-exception handler.
    template<typename F>
    void Guarded(F &&AHandler);

    void InitCore();
    void InitUI();
    void InitOstrel();
    void ShutOstrel();
    void ApplyWindowPlacement(TQorScreenType AScreenType);
    void TryToLogin(const QString &AUserName, const QString &APassword);
    void FillAppList();
    void ShowStateLayout(TOstrelState ATS);
    void HandleLoginState(TQorClientState AState, TOstrelState ATS, const QString &ADetails);
    void HandleUserConnected();
    void HandleAppActive();
    // The status line says so while the broker connection is lost, and shows the last
    // reported state again once a connection is made.
    void ShowLinkState();
    void ShowBusy(bool AShown);
    void ShowSizeInfo();
    void FormGesture(QObject *ASender, bool ASwipeLeft);
    void DoRefreshApp();
    void DoLogoutUser();
    void DoTest();
    void LogoutAndClose();
    void ReleaseMenuButton();
    void ProcessPendingEvents();

    std::unique_ptr<TQorOstrel> FOstrel;
    TClientFactory FClientFactory;
    bool FTimerIsActive = false;
    bool FPainted = false;
    TQorClientState FReportedState = STATE_DISCONNECTED;
    bool FLinkLostShown = false;
    QPointF FMouseSource;
    TAppStates FAppState;
    TAppInitSteps FPassedInitSteps;
    int FWorkCounter = 0;
    QPointer<TStyleBook> FStyleBook;
    std::shared_ptr<TOutputViewLogger> FOutputLogger;
};

// The process's main window.
extern QPointer<TMainForm> MainForm;

// The application object of the station: every exception that escapes a handler reaches the
// main window's handler of unhandled exceptions instead of the event loop.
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

class TOstrelApplication : public QApplication
{
public:
    TOstrelApplication(int &argc, char **argv);
    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};

// Unit start: the log at level debug and the sinks that the profile asks for (after the
// environment has started). Nothing to finalise: the log drops its sinks when it goes.
void InitUIMain();
