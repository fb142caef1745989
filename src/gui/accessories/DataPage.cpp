#include "accessories/DataPage.h"

#include <QDesktopServices>
#include <QUrl>

#include "accessories/LinkLabel.h"
#include "common/ByteText.h"
#include "common/DataFiles.h"
#include "common/MessageBox.h"
#include "results/FileException.h"

bool OpenDataPage(QWidget* pParent, const QString& strName) {
    const QString strPath = FindDataFile(strName);
    if (strPath.isEmpty()) {
        const CFileException error(CFileException::fileNotFound,
                                   ToBytes(InstalledDataDir() + "/" + strName));
        ShowMessage(pParent, FromBytes(error.what()), QMessageBox::Critical);
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(strPath))) {
        CLinkLabel::ReportOpenError(pParent, CLinkLabel::kNoApplication);
        return false;
    }
    return true;
}
