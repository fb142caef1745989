#include "common/Settings.h"

#include <algorithm>

#include "search/RunValues.h"

namespace {
const QString kConnectionsKey = QStringLiteral("Search/ConnectionsPerServer");
const QString kInsecureKey = QStringLiteral("Search/Insecure");
} // namespace

QSettings OpenSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("trawlex"));
}

int ReadConnectionsPerServer() {
    const int nConnections = OpenSettings().value(kConnectionsKey, kDefaultFtpConnections).toInt();
    return std::clamp(nConnections, 1, kMaxFtpConnections);
}

void WriteConnectionsPerServer(int nConnections) {
    OpenSettings().setValue(kConnectionsKey, nConnections);
}

bool ReadFtpInsecure() {
    return OpenSettings().value(kInsecureKey, false).toBool();
}
