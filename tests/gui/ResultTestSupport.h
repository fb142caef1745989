#pragma once
#include <QItemSelection>
#include <QLineEdit>
#include <QUrl>
#include <QtTest>
#include <functional>

#include "WindowTestSupport.h"
#include "common/DesktopOpen.h"

// Receives what the window hands the desktop to open, instead of xdg-open, for the life of the
// object, and answers with m_nExitCode (0: opened).
class CUrlRecorder {
public:
    CUrlRecorder() {
        SetDesktopOpenHandler([this](const QString& strTarget) {
            m_urls << strTarget;
            return m_nExitCode;
        });
    }
    ~CUrlRecorder() { SetDesktopOpenHandler({}); }
    CUrlRecorder(const CUrlRecorder&) = delete;
    CUrlRecorder& operator=(const CUrlRecorder&) = delete;

    QStringList m_urls; // fully encoded
    int m_nExitCode = 0;
};

// Selects the rows (and nothing else) as the user would with Ctrl+click.
inline void SelectRows(CDaroVizaDlg& window, std::initializer_list<int> rows) {
    QTableView* pList = ListOf(window);
    pList->clearSelection();
    QItemSelection selection;
    for (int nRow : rows)
        selection.select(pList->model()->index(nRow, 0),
                         pList->model()->index(nRow, pList->model()->columnCount() - 1));
    pList->selectionModel()->select(selection, QItemSelectionModel::Select);
}

// The selected rows, top to bottom.
inline QList<int> SelectedRows(CDaroVizaDlg& window) {
    QList<int> rows;
    for (const QModelIndex& index : ListOf(window)->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Answers the next modal dialog as soon as it runs: act gets it, then it is accepted (or
// rejected when act returns false).
inline void AnswerNextModal(const std::function<bool(QWidget*)>& act) {
    QTimer::singleShot(0, [act] {
        QWidget* pModal = QApplication::activeModalWidget();
        QVERIFY(pModal);
        auto* pDialog = qobject_cast<QDialog*>(pModal);
        QVERIFY(pDialog);
        if (act(pDialog))
            pDialog->accept();
        else
            pDialog->reject();
    });
}
