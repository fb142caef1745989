/*
 * Wraps file commands for the window: the command runs under a wait cursor, and any std::exception
 * it throws becomes a critical message box.
 */
#include "common/FileCommand.h"

#include <QApplication>
#include <QFile>
#include <exception>

#include "common/ByteText.h"
#include "common/MessageBox.h"

namespace {

// The wait cursor for the life of the object.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

std::string PathBytes(const QString& strPath) {
    return QFile::encodeName(strPath).toStdString();
}

bool RunFileCommand(QWidget* pParent, const std::function<void()>& command) {
    std::string strError;
    try {
        CWaitCursor wait;
        command();
        return true;
    } catch (const std::exception& error) {
        // Unwinding has already destroyed the wait cursor here. The message is copied out so the
        // box is shown after the catch block rather than inside it.
        strError = error.what();
    }
    ShowMessage(pParent, FromBytes(strError), QMessageBox::Critical);
    return false;
}
