// Takes the README's pictures of the real window: the Main page with the demo servers, the Log
// page while a search runs (a third server stalls it), the result list after a search, and that
// result narrowed to disk images, sorted by size (largest first) with a selection summed up, and
// that selection downloading in the transfers panel.
//
//   trawlex-screenshots OUTDIR WIDTHxHEIGHT CONFIG.opt STALLING_PORT
//
// Run it on a display of the given size (scripts/screenshots.sh starts Xvfb and the servers).
#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "download/DownloadDlg.h"
#include "download/TransferModel.h"
#include "engine/ResultColumn.h"
#include "mainwnd/DaroVizaDlg.h"
#include "options/OptionSheet.h"

namespace {

// Runs the event loop until the condition holds; false after a minute without.
bool WaitFor(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(60000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Lets the window finish painting what it just changed.
void Settle() {
    QDeadlineTimer deadline(300);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool Save(QWidget& window, const QString& strDir, const char* pszName, const QString& strSize) {
    Settle();
    const QString strPath =
        QStringLiteral("%1/%2-%3.png").arg(strDir, QLatin1String(pszName), strSize);
    if (!window.grab().save(strPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        return false;
    }
    std::printf("%s\n", qPrintable(strPath));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 5) {
        std::fprintf(stderr,
                     "usage: trawlex-screenshots OUTDIR WIDTHxHEIGHT CONFIG.opt STALLING_PORT\n");
        return 2;
    }
    const QString strDir = args[1];
    const QString strSize = args[2];
    const QStringList size = strSize.split(QLatin1Char('x'));
    const int nStallingPort = args[4].toInt();

    CDaroVizaDlg window;
    window.move(0, 0);
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    window.show();
    if (!window.OpenConfigurationFile(args[3]))
        return 2;
    auto* pSheet = window.findChild<COptionSheet*>();
    auto* pList = window.findChild<QTableView*>();
    auto* pSearchNow = window.findChild<QPushButton*>(QStringLiteral("searchNow"));
    CSearchCriteria demo;
    pSheet->ExchangeCriteria(demo, true);
    if (!Save(window, strDir, "main-page", strSize))
        return 1;

    // Mid-search: the demo servers and one that stalls on its first listing.
    CSearchCriteria stalled = demo;
    stalled.m_ftpServers.Append({"ftp://127.0.0.1/pub", "", "", 0, nStallingPort, 1});
    pSheet->ExchangeCriteria(stalled, false);
    pSearchNow->click();
    if (!WaitFor([&] { return pList->model()->rowCount() > 0; }))
        return 1;
    if (!Save(window, strDir, "log-page", strSize))
        return 1;
    window.OnStop();
    if (!WaitFor([&] { return !window.IsSearching(); }))
        return 1;

    // A whole search of the demo servers.
    pSheet->ExchangeCriteria(demo, false);
    pSearchNow->click();
    if (!WaitFor([&] { return !window.IsSearching(); }))
        return 1;
    pList->selectRow(1);
    pList->setFocus();
    if (!Save(window, strDir, "result-list", strSize))
        return 1;

    // The result narrowed to disk images, largest first, three rows selected.
    CSearchCriteria narrowed = demo;
    narrowed.m_nTarget = TARGET_LAST_RESULT;
    narrowed.m_strNames = "*.iso;*.img";
    pSheet->ExchangeCriteria(narrowed, false);
    pSearchNow->click();
    if (!WaitFor([&] { return !window.IsSearching(); }))
        return 1;
    QHeaderView* pHeader = pList->horizontalHeader();
    Q_EMIT pHeader->sectionClicked(COLUMN_SIZE);
    Q_EMIT pHeader->sectionClicked(COLUMN_SIZE); // the second click sorts descending
    const QAbstractItemModel* pModel = pList->model();
    const int nLast = std::min(2, pModel->rowCount() - 1);
    pList->selectionModel()->select(QItemSelection(pModel->index(0, 0), pModel->index(nLast, 0)),
                                    QItemSelectionModel::ClearAndSelect |
                                        QItemSelectionModel::Rows);
    pList->setFocus();
    if (!Save(window, strDir, "narrowed-result", strSize))
        return 1;

    // Those rows downloading, into a folder that goes away with the driver.
    QTemporaryDir target;
    SetDownloadChoiceHandler([&](CDownloadChoice& choice) {
        choice.strFolder = target.path();
        return true;
    });
    window.Action(ECommand::Download)->trigger();
    auto* pTransfers = window.findChild<QTableView*>(QStringLiteral("transferList"))->model();
    auto isMidway = [&] {
        for (int nRow = 0; nRow < pTransfers->rowCount(); ++nRow) {
            const int nPercent = pTransfers->index(nRow, CTransferModel::Progress).data().toInt();
            if (nPercent >= 5 && nPercent < 100)
                return true;
        }
        return false;
    };
    if (!WaitFor(isMidway))
        return 1;
    return Save(window, strDir, "transfers", strSize) ? 0 : 1;
}
