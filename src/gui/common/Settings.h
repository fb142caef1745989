#pragma once
#include <QSettings>

// The user's trawlex.ini (INI format, in the user's configuration folder). UI thread only.
QSettings OpenSettings();

// The search settings of trawlex.ini, section "Search", which the criteria do not hold.
// ConnectionsPerServer: connections to each FTP server at once, kept within
// 1..kMaxFtpConnections (kDefaultFtpConnections when not set).
int ReadConnectionsPerServer();
void WriteConnectionsPerServer(int nConnections);
// Insecure: true when FTP over TLS does not check the server's certificate (default false).
bool ReadFtpInsecure();

// The download settings of trawlex.ini, section "Download". Folder: the target folder chosen
// last (the user's download folder when not set).
QString ReadDownloadFolder();
void WriteDownloadFolder(const QString& strFolder);
