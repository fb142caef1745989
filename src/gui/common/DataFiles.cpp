/*
 * Locates data files by checking three folders in a fixed order and returning the first regular
 * file found. The installed folder is derived from the executable's location.
 */
#include "common/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString InstalledDataDir() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" TRAWLEX_DATA_FROM_BIN);
}

QString FindDataFile(const QString& strName) {
    const QString folders[] = {QDir::currentPath(), InstalledDataDir(),
                               QStringLiteral(TRAWLEX_SOURCE_DATA_DIR)};
    for (const QString& strFolder : folders) {
        const QFileInfo file(QDir(strFolder), strName);
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}
