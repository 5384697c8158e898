// The kanban board with 1000 cards in 10 columns (100 each, chained): from a "data-init"
// message arriving as text to the board painted, and one card dragged with the mouse to another
// column with its "onMove" event; against a plain Qt program that builds the same cards from
// the same text (a frame with a bold title label and a word-wrapped text label per card, a
// scrolling column of them per column) and moves one card widget between two columns. Each
// benchmark runs in repetitions; the median, minimum and maximum are reported side by side.
#include "BenchSupport.h"
#include "ORV.Readers.JSON.h"
#include "Ostrel.h"
#include "RUX.Applications.h"
#include "RUX.Controls.h"
#include "RUX.Kanban.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Both the generated message and the two completeness checks are computed from this pair, 10 * 100
// = 1000 cards. The closing table's "1000 cards" label in main is fixed text and does not follow a
// change here.
constexpr int ColumnCount = 10;
constexpr int CardsPerColumn = 100;
constexpr int Width = 1920;
constexpr int Height = 1000;

// Gives "Column 1;Column 2;...;Column 10", the form in which the board's "columns" property takes
// its list. The numbers start at 1, as do the "itemCol" values written by DataInitText.
QString ColumnNames()
{
    QStringList names;
    for (int c = 0; c < ColumnCount; ++c)
        names.append(QString("Column %1").arg(c + 1));
    return names.join(';');
}

// Card n of column c has record number c * 100 + n + 1 and links to the next one.
QString DataInitText()
{
    QStringList rows;
    for (int c = 0; c < ColumnCount; ++c) {
        for (int n = 0; n < CardsPerColumn; ++n) {
            // For c = 2 the records run from 201 (n = 0, next 202) to 300 (n = 99). There n + 1 is
            // no longer below 100, so next is 0 and the chain ends inside its column instead of
            // running on into record 301.
            const int recno = c * CardsPerColumn + n + 1;
            const int next = n + 1 < CardsPerColumn ? recno + 1 : 0;
            // One arg call fills every place where %1 stands, so the record number lands in the
            // key, the title and the text. Link and column are quoted too, which is why the plain
            // side reads its column cell with toString().toInt().
            rows.append(QString(
                R"("%1": ["Task %1", "Text of task %1: what is to be done, by whom and until when.", "%2", "%3"])")
                            .arg(recno)
                            .arg(next)
                            .arg(c + 1));
        }
    }
    // The field list fixes the order of the cells in each row. TPlainBoard ignores the names and
    // takes cells 0, 1 and 3 by position, so a field inserted here shifts what it reads.
    return QString(
        R"({"message": "data-init", "datasource": "tasks", "fields": [{"name": "itemTitle"}, {"name": "itemText"}, {"name": "itemNext"}, {"name": "itemCol"}], "data": {%1}})")
        .arg(rows.join(','));
}

// Counts the events it is given.
class TCountingIO : public IQorIO
{
public:
    void SendEvent(const QString &, const QString &, const TQorPairs &, const TQorPairs &,
        const TQorPairs &, const TQorPairs &) override
    { }
    void PostEvent(const QString &AEventID, const QString &, const TQorPairs &, const TQorPairs &,
        const TQorPairs &, const TQorPairs &) override
    {
        // The identifier must equal the one bound to "onMove" in TStationBoard's board layout.
        // Events with another identifier pass without being counted, so they cannot hide a missing
        // move.
        if (AEventID == "board.onMove")
            ++Moves;
    }
    int Moves = 0;
};

// Benchmark functions receive nothing but their state, so the counter reaches them through this
// pointer. It refers to a local of main and is valid only while the benchmarks run.
TCountingIO *BenchIO = nullptr;

// The station's side: an application with one kanban board filling the window.
class TStationBoard
{
public:
    TStationBoard()
        : FApp(&FHost, "bench", {Screen_Desktop}, &FContainer)
    {
        FContainer.resize(Width, Height);
        FContainer.show();
        const QString layout
            = QString(R"({"name": "main", "properties": {"x": 0, "y": 0, "w": %1, "h": %2}})")
                  .arg(Width)
                  .arg(Height);
        // The form goes in before the board, whose layout names "main" as the form it belongs to.
        bench::LoadItem(FApp, layout, "form");
        // The "dataSource" given here ties the board to the "tasks" dataset, the name used both by
        // the generated message and by Clear.
        bench::LoadItem(FApp,
            QString(
                R"({"name": "board", "form": "main", "properties": {"x": 0, "y": 0, "w": %1, "h": %2, "dataSource": "tasks", "columns": "%3"}, "events": {"onMove": "board.onMove"}})")
                .arg(Width)
                .arg(Height)
                .arg(ColumnNames()),
            "kanban");
        FApp.Activate();
        // Events queued by showing and activating are worked off here, so that they do not fall
        // into the first timed iteration.
        QCoreApplication::processEvents();
    }

    // The station client's handling of a "data-init": the old dataset goes, the new one comes.
    void DataInit(const QString &AText) { bench::DataInit(FApp, AText); }
    // Replaces "tasks" by a dataset with the same four fields and no rows. The board and its form
    // stay, so a repeated DataInit measures the filling of a board and not its creation.
    void Clear()
    {
        TJSONObject message;
        message.Parse(
            R"({"fields": ["itemTitle", "itemText", "itemNext", "itemCol"], "data": []})");
        FApp.data_SET("tasks", message.TryGetList("fields"), message.TryGetList("data"), 0);
    }
    TNyvKanbanBoard &Board()
    {
        TRuxControl *control = nullptr;
        FApp.FindControl("board", control);
        // The cast rests on "board" having been loaded as a "kanban" item in the constructor; the
        // lookup itself yields only the base control type.
        return static_cast<TRuxKanban *>(control)->View();
    }
    QWidget &Container() { return FContainer; }

private:
    // The application receives the addresses of the container and the host, so both are declared
    // ahead of it: they are constructed first and destroyed after it.
    QWidget FContainer;
    bench::TBenchHost FHost;
    TQorDataAwareApplication FApp;
};

// Drags the first card of column AFrom onto the free part of column ATo with the mouse.
void DragFirstCard(TNyvKanbanBoard &ABoard, int AFrom, int ATo)
{
    // Column AFrom must hold at least one card, since the start point is the middle of its item 0.
    TNyvKanbanColumnView &from = ABoard.ColumnView(AFrom);
    QWidget *viewport = from.viewport();
    const QPoint start = from.ItemRect(from.Column().Items(0)).center();
    QWidget *target = ABoard.ColumnView(ATo).viewport();
    // All mouse events are sent to the viewport that got the press, so the end point is converted
    // from the target column to global and then to source coordinates. It may well lie outside the
    // source viewport.
    const QPoint end = viewport->mapFromGlobal(
        target->mapToGlobal(QPoint(target->width() / 2, target->height() - 4)));
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    // The first move stays 20 pixels below the press point; the jump to the other column follows
    // as a separate move.
    QTest::mouseMove(viewport, start + QPoint(0, 20));
    QTest::mouseMove(viewport, end);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
}

void BM_StationDataInitToPaintedBoard(benchmark::State &AState)
{
    TStationBoard station;
    const QString text = DataInitText();
    for (auto _ : AState) {
        station.DataInit(text);
        QCoreApplication::processEvents();
        bench::PaintOnce(station.Container());
        AState.PauseTiming();
        // The check stands in the paused part, so counting the items costs no measured time. A
        // board with fewer or more than 1000 items ends the run with an error instead of giving a
        // misleading time.
        if (station.Board().Model().ItemCount() != ColumnCount * CardsPerColumn)
            AState.SkipWithError("the board is incomplete");
        station.Clear();
        // Work queued by the clearing is done while the clock stands still; otherwise the next
        // iteration would pay for it.
        QCoreApplication::processEvents();
        AState.ResumeTiming();
    }
}

void BM_StationCardMoveWithEvent(benchmark::State &AState)
{
    TStationBoard station;
    // The board is filled and painted once ahead of the loop, so the iterations measure moves on a
    // full, already painted board.
    station.DataInit(DataInitText());
    QCoreApplication::processEvents();
    bench::PaintOnce(station.Container());
    TNyvKanbanBoard &board = station.Board();
    int forth = 0;
    for (auto _ : AState) {
        const int moves = BenchIO->Moves;
        // The direction alternates: 0 to 1 when forth is 0, 1 to 0 when it is 1. The two columns
        // thus swing between 100/100 and 99/101 cards, and neither runs empty however many
        // iterations are made.
        DragFirstCard(board, forth % 2, (forth + 1) % 2);
        QCoreApplication::processEvents();
        bench::PaintOnce(station.Container());
        ++forth;
        // Exactly one more event is demanded, so a drag that moved nothing and one that reported
        // twice both fail. The event loop has run by now, which also covers an event posted late.
        if (BenchIO->Moves != moves + 1)
            AState.SkipWithError("the move sent no event");
    }
}

// The plain Qt peer: the same cards as widgets, built from the same text.
class TPlainBoard
{
public:
    TPlainBoard()
    {
        FWindow.resize(Width, Height);
        auto *row = new QHBoxLayout(&FWindow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        for (int c = 0; c < ColumnCount; ++c) {
            auto *column = new QWidget;
            auto *columnLayout = new QVBoxLayout(column);
            columnLayout->setContentsMargins(0, 0, 0, 0);
            auto *header = new QLabel(QString("Column %1").arg(c + 1));
            header->setAlignment(Qt::AlignCenter);
            header->setFixedHeight(30);
            header->setAutoFillBackground(true);
            columnLayout->addWidget(header);
            auto *scroll = new QScrollArea;
            // The list follows the width of the viewport, which lets the word-wrapped labels break
            // at the column's edge while the list grows only downwards.
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            columnLayout->addWidget(scroll);
            row->addWidget(column, 1);
            FScrolls.push_back(scroll);
        }
        FWindow.show();
        Reset();
    }

    // Fresh, empty card lists in every column.
    void Reset()
    {
        // These layouts belong to the list widgets deleted below, so the pointers to them are
        // dropped first.
        FCards.clear();
        for (QScrollArea *scroll : FScrolls) {
            auto *list = new QWidget;
            auto *layout = new QVBoxLayout(list);
            layout->setContentsMargins(4, 4, 4, 4);
            layout->setSpacing(4);
            // The stretch pushes the cards to the top and stays the last item of the layout. Build
            // and Move insert at count() - 1, just before it, and CardCount subtracts it.
            layout->addStretch(1);
            // takeWidget hands over ownership, and deleting the old list deletes its cards with
            // it. On the first call there is no list yet, and deleting a null pointer does
            // nothing.
            delete scroll->takeWidget();
            scroll->setWidget(list);
            FCards.push_back(layout);
        }
        QCoreApplication::processEvents();
    }

    void Build(const QString &AText)
    {
        const QJsonObject message = QJsonDocument::fromJson(AText.toUtf8()).object();
        const QJsonObject data = message["data"].toObject();
        std::vector<std::vector<std::pair<int, QJsonArray>>> columns(ColumnCount);
        // QJsonObject iterates its keys as strings, so "10" comes before "2". The record number is
        // therefore kept as an integer beside the cells for the numeric sort below. Column cell
        // "3" goes to index 2.
        for (auto it = data.begin(); it != data.end(); ++it) {
            const QJsonArray cells = it.value().toArray();
            columns[static_cast<size_t>(cells[3].toString().toInt() - 1)].emplace_back(
                it.key().toInt(), cells);
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            // Record order is the chain order of these rows.
            std::sort(columns[c].begin(), columns[c].end(),
                [](const auto &A, const auto &B) { return A.first < B.first; });
            for (const auto &[recno, cells] : columns[c])
                FCards[c]->insertWidget(FCards[c]->count() - 1, Card(cells));
        }
    }

    void Move(int AFrom, int ATo)
    {
        // takeAt gives up the layout item but not the widget in it, so the item is deleted and the
        // card lives on. The column must hold a card: in an empty one, item 0 is the stretch,
        // which has no widget.
        QLayoutItem *item = FCards[static_cast<size_t>(AFrom)]->takeAt(0);
        QWidget *card = item->widget();
        delete item;
        card->setParent(nullptr);
        FCards[static_cast<size_t>(ATo)]->insertWidget(
            FCards[static_cast<size_t>(ATo)]->count() - 1, card);
        // Changing the parent with setParent hides a widget, so the card has to be shown again in
        // its new list.
        card->show();
    }

    int CardCount() const
    {
        int count = 0;
        for (const QVBoxLayout *layout : FCards)
            count += layout->count() - 1;
        return count;
    }
    QWidget &Window() { return FWindow; }

private:
    // The card is returned without a parent; insertWidget in Build makes it a child of the list,
    // which then owns it.
    static QWidget *Card(const QJsonArray &ACells)
    {
        auto *card = new QFrame;
        card->setFrameShape(QFrame::StyledPanel);
        card->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(0);
        auto *title = new QLabel(ACells[0].toString());
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *text = new QLabel(ACells[1].toString());
        text->setWordWrap(true);
        layout->addWidget(title);
        layout->addWidget(text);
        return card;
    }

    QWidget FWindow;
    std::vector<QScrollArea *> FScrolls;
    std::vector<QVBoxLayout *> FCards;
};

void BM_PlainQtBuildToPaintedBoard(benchmark::State &AState)
{
    TPlainBoard plain;
    const QString text = DataInitText();
    for (auto _ : AState) {
        plain.Build(text);
        QCoreApplication::processEvents();
        bench::PaintOnce(plain.Window());
        AState.PauseTiming();
        if (plain.CardCount() != ColumnCount * CardsPerColumn)
            AState.SkipWithError("the board is incomplete");
        // The card lists are thrown away and renewed in the paused part, so each iteration builds
        // into empty columns, as the station does after Clear.
        plain.Reset();
        AState.ResumeTiming();
    }
}

void BM_PlainQtCardMove(benchmark::State &AState)
{
    TPlainBoard plain;
    plain.Build(DataInitText());
    QCoreApplication::processEvents();
    bench::PaintOnce(plain.Window());
    int forth = 0;
    for (auto _ : AState) {
        plain.Move(forth % 2, (forth + 1) % 2);
        QCoreApplication::processEvents();
        bench::PaintOnce(plain.Window());
        ++forth;
    }
}

// The two sides of a comparison get the same template numbers, so that their medians rest on
// equally many runs.
BENCHMARK(BM_StationDataInitToPaintedBoard)->Apply(bench::Repeated<3, 7>);
BENCHMARK(BM_PlainQtBuildToPaintedBoard)->Apply(bench::Repeated<3, 7>);
BENCHMARK(BM_StationCardMoveWithEvent)->Apply(bench::Repeated<20, 7>);
BENCHMARK(BM_PlainQtCardMove)->Apply(bench::Repeated<20, 7>);

// One row of the closing table: the station's and the plain program's median (min-max).
void Row(bench::TAggregateReporter &AReporter, const char *AWhat, const std::string &AOurs,
    const std::string &APlain)
{
    // Results are looked up by the registered function name, so renaming a benchmark means
    // changing the strings in main as well.
    auto &ours = AReporter.Times[AOurs];
    auto &plain = AReporter.Times[APlain];
    std::printf("%-34s %8.2f (%.2f-%.2f) ms   %8.2f (%.2f-%.2f) ms\n", AWhat, ours["median"],
        ours["min"], ours["max"], plain["median"], plain["min"], plain["max"]);
}

} // namespace

int main(int argc, char **argv)
{
    // Runs without a display by default, while a platform chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    benchmark::Initialize(&argc, argv);

    {
        // This inner block makes the station environment, the event counter and the reporter go
        // away while the QApplication still exists and before the benchmark library is shut down.
        bench::TStationEnvironment station(Width);
        RegisterAllControls();
        TCountingIO io;
        BenchIO = &io;
        QOR_IO = &io;

        bench::TAggregateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\n%-34s %-27s   %s\n", "median (min-max)", "station", "plain Qt");
        Row(reporter, "1000 cards, data-init to painted", "BM_StationDataInitToPaintedBoard",
            "BM_PlainQtBuildToPaintedBoard");
        Row(reporter, "one card move (with its event)", "BM_StationCardMoveWithEvent",
            "BM_PlainQtCardMove");

        // Both globals point at the local io, so they are cleared before the block ends and io is
        // destroyed.
        QOR_IO = nullptr;
        BenchIO = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
