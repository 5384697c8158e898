// The main window's pure helpers: window placement, scale, readable colours, click distance,
// the masked command line and exception class names.
#include "UI.Main.h"

#include "DAX.SysUtils.h"
#include "UI.Shared.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

// Each side is cut to the screen on its own, and full screen needs both sides to equal it. A
// nominal 1024 x 768 on an 800 x 600 screen gives 800 x 600 and FullScreen; on 1920 x 1080 it
// stays a window.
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
    // An empty box would divide by zero below, so it counts as unscaled.
    if (ABox.width() <= 0 || ABox.height() <= 0)
        return 1.0;
    // The tighter side decides and 1.0 caps it, so the box shrinks but never grows: area 500 x 400
    // with box 1000 x 500 gives min(0.8, 0.5, 1.0) = 0.5.
    return std::min({AArea.height() / ABox.height(), AArea.width() / ABox.width(), 1.0});
}

namespace {

double RelativeLuminance(const QColor &AColor)
{
    const auto linear = [](double AChannel) {
        // Undoes the sRGB curve, which is a straight line near black and a power above it; the
        // weights below need linear light.
        return AChannel <= 0.04045 ? AChannel / 12.92 : std::pow((AChannel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = AColor.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = RelativeLuminance(A);
    const double b = RelativeLuminance(B);
    // Lighter over darker makes the argument order irrelevant; the result runs from 1 for equal
    // colours to 21 for black on white.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor WarningColorOn(const QColor &AWindow)
{
    // The WCAG AA minimum for normal text.
    constexpr double Readable = 4.5;
    const QColor yellow(Qt::yellow);
    if (ContrastRatio(yellow, AWindow) >= Readable)
        return yellow;
    // Ambers from light to dark; black reads on any window that yellow does not.
    for (int lightness = 127; lightness >= 0; --lightness) {
        // Going down from the lightest, the first hit is the brightest amber that is still
        // readable.
        const QColor amber = QColor::fromHsl(45, 255, lightness);
        if (ContrastRatio(amber, AWindow) >= Readable)
            return amber.toRgb();
    }
    return QColor(Qt::black);
}

bool IsClickDistance(QPointF ADown, QPointF AUp)
{
    // Each axis is tested alone and 5 is already too far: (4, 4) is a click, (5, 0) is not.
    return std::abs(AUp.x() - ADown.x()) < 5 && std::abs(AUp.y() - ADown.y()) < 5;
}

QString MaskedCommandLine(const QStringList &AArgs)
{
    QStringList shown;
    for (const QString &arg : AArgs) {
        QString text = arg;
        for (const QLatin1String name : {QLatin1String("pass"), QLatin1String("code")}) {
            // The name is matched as a prefix, ignoring case, so "-password:abc" is caught too and
            // becomes "-password:***". Without a colon the cut follows the name: "-passabc"
            // becomes "-pass***".
            const bool isSwitch = arg.size() > name.size()
                && (arg.startsWith(QLatin1Char('-')) || arg.startsWith(QLatin1Char('/')))
                && SameText(arg.mid(1, name.size()), name);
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
    // If demangling fails, the raw name is still better than none.
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    // The demangler allocates with malloc, so the caller frees; name holds its own copy by now,
    // and free accepts null.
    std::free(demangled);
    return name;
}
