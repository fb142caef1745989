#include "common/Settings.h"

#include "engine/SearchEngine.h"

namespace {
constexpr int kDefaultConnections = 4;
} // namespace

QSettings OpenSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("trawlex"));
}

void ApplySearchSettings(CSearchEngine& engine) {
    QSettings settings = OpenSettings();
    const int nConnections =
        settings.value(QStringLiteral("Search/ConnectionsPerServer"), kDefaultConnections).toInt();
    engine.SetFtpConnections(nConnections); // the engine keeps it within 1..16
    engine.SetFtpInsecure(settings.value(QStringLiteral("Search/Insecure"), false).toBool());
}
