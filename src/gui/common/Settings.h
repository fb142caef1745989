#pragma once
#include <QSettings>

class CSearchEngine;

// The user's trawlex.ini (INI format, in the user's configuration folder). UI thread only.
QSettings OpenSettings();

// Hands the engine the search settings of trawlex.ini, section "Search": ConnectionsPerServer
// (connections to each FTP server at once, 1..16, default 4) and Insecure (true: FTP over TLS
// does not check the server's certificate; default false).
void ApplySearchSettings(CSearchEngine& engine);
