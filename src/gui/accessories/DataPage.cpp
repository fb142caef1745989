/*
 * Opens a named data file in the desktop's default application. A name that FindDataFile finds
 * becomes a file URI for OpenOrReport. A missing one shows a file-not-found error naming the
 * installed path.
 */
#include "accessories/DataPage.h"

#include "common/ByteText.h"
#include "common/DataFiles.h"
#include "common/DesktopOpen.h"
#include "common/FileCommand.h"
#include "common/MessageBox.h"
#include "engine/FileUri.h"
#include "results/FileException.h"

bool OpenDataPage(QWidget* pParent, const QString& strName) {
    const QString strPath = FindDataFile(strName);
    if (strPath.isEmpty()) {
        const CFileException error(CFileException::fileNotFound,
                                   ToBytes(InstalledDataDir() + "/" + strName));
        ShowMessage(pParent, FromBytes(error.what()), QMessageBox::Critical);
        return false;
    }
    OpenOrReport(pParent, QString::fromStdString(FileUriFromPath(PathBytes(strPath))));
    return true;
}
