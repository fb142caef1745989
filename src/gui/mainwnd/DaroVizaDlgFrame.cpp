// The main window's own events: the keys it keeps or leaves to the focused widget, and closing.
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include "common/MessageBox.h"
#include "download/Transfers.h"
#include "mainwnd/DaroVizaDlg.h"
#include "mainwnd/ResultList.h"

bool CDaroVizaDlg::CanClose() {
    if (!m_engine.IsRunning())
        return true;
    ShowMessage(this, QStringLiteral("Searching is in progress, please stop it at first."),
                QMessageBox::Information);
    return false;
}

bool CDaroVizaDlg::MayDiscardResults() {
    const int nUnsaved = m_engine.GetUnsavedResultCount();
    return nUnsaved == 0 ||
           AskYesNo(this, QStringLiteral("Discard the %1 unsaved results?").arg(nUnsaved));
}

bool CDaroVizaDlg::event(QEvent* pEvent) {
    // Menus and buttons write no prompts into the status bar: its panes are the window's own.
    if (pEvent->type() == QEvent::StatusTip)
        return true;
    // Claimed before the window's shortcuts see the key, which then goes to the focused widget.
    if (pEvent->type() == QEvent::ShortcutOverride &&
        FocusKeepsEditKey(*static_cast<QKeyEvent*>(pEvent))) {
        pEvent->accept();
        return true;
    }
    return QMainWindow::event(pEvent);
}

bool CDaroVizaDlg::FocusKeepsEditKey(const QKeyEvent& key) const {
    if (!key.matches(QKeySequence::SelectAll) && !key.matches(QKeySequence::Copy))
        return false;
    const QWidget* pFocus = focusWidget();
    if (!pFocus || pFocus == m_pList)
        return false;
    return qobject_cast<const QAbstractItemView*>(pFocus) ||
           qobject_cast<const QPlainTextEdit*>(pFocus) || qobject_cast<const QTextEdit*>(pFocus);
}

// Exit, the close box and the desktop's close key end here; Escape never does (one key must not
// throw a result away).
void CDaroVizaDlg::closeEvent(QCloseEvent* pEvent) {
    if (CanClose() && MayStopDownloads() && MayDiscardResults()) {
        m_pTransfers->PauseAll(); // what arrived stays in the ".part" files
        pEvent->accept();
    } else
        pEvent->ignore();
}

// Enter that no control took presses the default button, as in a dialog.
void CDaroVizaDlg::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->modifiers() == Qt::NoModifier || pEvent->modifiers() == Qt::KeypadModifier) {
        if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
            QPushButton* pDefault = m_pSearchNow->isDefault() ? m_pSearchNow
                                    : m_pStop->isDefault()    ? m_pStop
                                                              : nullptr;
            if (pDefault && pDefault->isEnabled())
                pDefault->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(pEvent);
}

// The toolbar stays where it is: no menu to hide it.
QMenu* CDaroVizaDlg::createPopupMenu() {
    return nullptr;
}
