/*
 * Gives paths to the core in the file system's encoding, and turns file errors into a stop message
 * box instead of an exception.
 */
#include "options/FileCommand.h"

#include <QFile>

#include "common/ByteText.h"
#include "common/MessageBox.h"
#include "results/FileException.h"

std::string PathBytes(const QString& strPath) {
    return QFile::encodeName(strPath).toStdString();
}

bool RunFileCommand(QWidget* pParent, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const CFileException& error) {
        ShowMessage(pParent, FromBytes(error.what()), QMessageBox::Critical);
        return false;
    }
}
