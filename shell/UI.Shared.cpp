#include "UI.Shared.h"

#include "QOR.h"
#include "UI.Setup.h"
#include "widgets/Zel.FMX.Styles.h"

#include <QApplication>
#include <QFile>
#include <QMetaEnum>

QList<QPointer<TStyleBook>> AVAILABLE_STYLES;

namespace {

QPointer<TStyleBook> &ActiveBook()
{
    static QPointer<TStyleBook> book;
    return book;
}

TStylePropagation &Propagation()
{
    static TStylePropagation handler;
    return handler;
}

QString ReadResource(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        RaiseQorError("Cannot read style resource %s", {APath});
    return QString::fromUtf8(file.readAll());
}

} // namespace

QPalette ParsePaletteDefinition(const QString &AText)
{
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    QPalette palette;
    const QStringList lines = AText.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString line = lines[index].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        bool known = false;
        const int role
            = equals > 0 ? roles.keyToValue(line.left(equals).trimmed().toLatin1(), &known) : -1;
        const QColor colour
            = equals > 0 ? QColor::fromString(line.mid(equals + 1).trimmed()) : QColor();
        if (!known || !colour.isValid())
            RaiseQorError("Invalid palette line %d: %s", {int(index + 1), line});
        palette.setColor(QPalette::ColorRole(role), colour);
    }
    return palette;
}

TStyleBook::TStyleBook(const QString &AObjectName, const QString &AStyleName,
    const QString &AResourceBase, QObject *AParent)
    : QObject(AParent)
    , FStyleName(AStyleName)
{
    setObjectName(AObjectName);
    const QString base = QStringLiteral(":/styles/") + AResourceBase;
    FPalette = ParsePaletteDefinition(ReadResource(base + QStringLiteral(".palette")));
    FStyleSheet = ReadResource(QStringLiteral(":/styles/base.qss")) + QLatin1Char('\n')
        + ReadResource(base + QStringLiteral(".qss"));
}

void SetAvailableStyles(const QList<TStyleBook *> &AStyles)
{
    AVAILABLE_STYLES.clear();
    for (TStyleBook *book : AStyles)
        AVAILABLE_STYLES.append(book);
    if (SetupForm)
        SetupForm->FillStyles(AStyles, ActiveBook());
}

bool SetActiveStyle(const QString &AStyleName)
{
    if (AVAILABLE_STYLES.isEmpty())
        throw EQorAssertion("Available styles are not set yet.", __FILE__, __LINE__);
    for (const QPointer<TStyleBook> &book : AVAILABLE_STYLES) {
        if (!book || book->StyleName() != AStyleName)
            continue;
        ApplyStyleBook(book);
        if (SetupForm)
            SetupForm->SetStyleBook(book);
        if (Propagation())
            Propagation()(book);
        return true;
    }
    return false;
}

TStyleBook *ActiveStyleBook()
{
    return ActiveBook().data();
}

void ApplyStyleBook(TStyleBook *ABook)
{
    if (!ABook || ABook == ActiveBook())
        return;
    ActiveBook() = ABook;
    SetActiveStyleBook(ABook);
    QApplication::setPalette(ABook->Palette());
    qApp->setStyleSheet(ABook->StyleSheet());
}

void SetStylePropagation(TStylePropagation AHandler)
{
    Propagation() = std::move(AHandler);
}

void InitUIShared()
{
    Q_INIT_RESOURCE(Styles);
}

void DoneUIShared()
{
    AVAILABLE_STYLES.clear();
    ActiveBook() = nullptr;
    SetActiveStyleBook(nullptr);
    Propagation() = nullptr;
}
