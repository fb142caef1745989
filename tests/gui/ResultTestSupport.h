#pragma once
#include <QDesktopServices>
#include <QItemSelection>
#include <QLineEdit>
#include <QUrl>
#include <QtTest>
#include <functional>

#include "WindowTestSupport.h"

// Receives the URLs the window asks the desktop to open (file and ftp), instead of the desktop,
// for the life of the object.
class CUrlRecorder : public QObject {
    Q_OBJECT
public:
    CUrlRecorder() {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("ftp"), this, "Open");
    }
    ~CUrlRecorder() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("ftp"));
    }
    // The opened URLs, fully encoded.
    QStringList m_urls;

public Q_SLOTS:
    void Open(const QUrl& url) { m_urls << QString::fromLatin1(url.toEncoded()); }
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
