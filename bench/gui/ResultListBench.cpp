// The result list in the real window, offscreen, with 1,000,000 results (realistic names from
// RealisticNames.h, on the level a finished search leaves): a header click with the
// re-selection, Select All with its summary, Invert Selection, Find Next from the top to the
// last row, and scrolling from the top to the bottom with every frame painted. Each figure is
// the median of the repetitions (wall clock, on the UI thread, events processed).
#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "RealisticNames.h"
#include "common/MessageBox.h"
#include "mainwnd/DaroVizaDlg.h"

namespace {

constexpr int kResults = 1000000;
constexpr int kRepetitions = 5;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the step and the events it posted; milliseconds.
template <typename Step> double TimeMs(Step step) {
    QElapsedTimer timer;
    timer.start();
    step();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

void Report(const char* pszWhat, const std::vector<double>& times, double fTarget) {
    const double fMedian = Median(times);
    std::printf("| %s | %.1f ms | %.1f ms | < %.0f ms | %s |\n", pszWhat, fMedian,
                *std::max_element(times.begin(), times.end()), fTarget,
                fMedian < fTarget ? "yes" : "no");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetMessageHandler([](const CMessageRequest&) { return QMessageBox::Ok; });

    CDaroVizaDlg window;
    window.resize(1000, 800);
    window.show();
    QCoreApplication::processEvents();
    auto* pList = window.findChild<QTableView*>(QStringLiteral("resultList"));

    CResultStream stream(7, "/home/user");
    CResultItem item;
    for (int i = 0; i < kResults; ++i) {
        stream.Next(item);
        if (i == kResults - 1)
            item.m_strName = "the very last result.bin";
        window.Engine().AddResult(item);
    }
    const double fShowMs = TimeMs([&] { window.FinishSearch(); });
    std::printf("%d results shown in %.0f ms\n\n", pList->model()->rowCount(), fShowMs);
    std::printf("| what | median | slowest | target | met? |\n|---|---|---|---|---|\n");

    // The find text, typed into the Find dialog once. It matches only the last row (the view is
    // in the order found, not sorted yet).
    QTimer::singleShot(0, [] {
        QWidget* pDialog = QApplication::activeModalWidget();
        pDialog->findChild<QLineEdit*>()->setText(QStringLiteral("the very last*"));
        qobject_cast<QDialog*>(pDialog)->accept();
    });
    window.Action(ECommand::Find)->trigger();
    std::vector<double> find;
    for (int nRep = 0; nRep < kRepetitions; ++nRep) {
        pList->clearSelection();
        find.push_back(TimeMs([&] { window.Action(ECommand::FindNext)->trigger(); }));
        if (pList->selectionModel()->selectedRows().value(0).row() != kResults - 1)
            std::printf("Find Next did not reach the last row\n");
    }

    std::vector<double> sort, selectAll, invert;
    for (int nRep = 0; nRep < kRepetitions; ++nRep) {
        pList->selectRow(kResults / 3);
        // Name, folder, size, type, modified, each a first click; the selection is put back.
        sort.push_back(
            TimeMs([&] { Q_EMIT pList->horizontalHeader()->sectionClicked((nRep + 1) % 5); }));
        selectAll.push_back(TimeMs([&] { window.Action(ECommand::SelectAll)->trigger(); }));
        // A selection of a few scattered runs, as left by clicks, turned inside out.
        pList->clearSelection();
        for (int nRow : {10, 5000, 400000, 999990})
            pList->selectionModel()->select(pList->model()->index(nRow, 0),
                                            QItemSelectionModel::Select |
                                                QItemSelectionModel::Rows);
        invert.push_back(TimeMs([&] { window.Action(ECommand::InvertSelection)->trigger(); }));
    }
    Report("header click: sort and re-selection", sort, 1500);
    Report("Select All with its summary", selectAll, 100);
    Report("Invert Selection (four runs selected)", invert, 200);
    Report("Find Next from the top to the last row", find, 100);

    // Scrolling: a page at a time from the top to the bottom would be 40,000 frames; instead
    // 2,000 frames spread evenly over the whole list, each painted before the next.
    pList->clearSelection();
    QScrollBar* pBar = pList->verticalScrollBar();
    std::vector<double> frames;
    constexpr int kFrames = 2000;
    for (int nFrame = 0; nFrame <= kFrames; ++nFrame) {
        frames.push_back(TimeMs([&] {
            pBar->setValue(int(int64_t(pBar->maximum()) * nFrame / kFrames));
            pList->viewport()->repaint();
        }));
    }
    std::sort(frames.begin(), frames.end());
    std::printf("| scrolling, %d frames top to bottom: median %.2f ms, 99th percentile %.2f ms, "
                "slowest | %.2f ms | | < 16 ms | %s |\n",
                kFrames, frames[frames.size() / 2], frames[frames.size() * 99 / 100], frames.back(),
                frames.back() < 16 ? "yes" : "no");
    SetMessageHandler({});
    return 0;
}
