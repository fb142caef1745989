/*
 * Reads and writes the user's INI settings, opening a new QSettings for each call and supplying
 * defaults for missing keys.
 */
#include "common/Settings.h"

#include <QStandardPaths>
#include <algorithm>

#include "search/RunValues.h"

namespace {
const QString kConnectionsKey = QStringLiteral("Search/ConnectionsPerServer");
const QString kInsecureKey = QStringLiteral("Search/Insecure");
const QString kDownloadFolderKey = QStringLiteral("Download/Folder");
} // namespace

QSettings OpenSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("trawlex"));
}

int ReadConnectionsPerServer() {
    const int nConnections = OpenSettings().value(kConnectionsKey, kDefaultFtpConnections).toInt();
    // Values are clamped when read, not when written: a stored 0 reads as 1, and a value above
    // kMaxFtpConnections reads as that maximum.
    return std::clamp(nConnections, 1, kMaxFtpConnections);
}

void WriteConnectionsPerServer(int nConnections) {
    OpenSettings().setValue(kConnectionsKey, nConnections);
}

bool ReadFtpInsecure() {
    return OpenSettings().value(kInsecureKey, false).toBool();
}

QString ReadDownloadFolder() {
    return OpenSettings()
        .value(kDownloadFolderKey,
               QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
        .toString();
}

void WriteDownloadFolder(const QString& strFolder) {
    OpenSettings().setValue(kDownloadFolderKey, strFolder);
}
