#pragma once

// Signals for the command line. The first SIGINT (Ctrl+C) asks the running search to stop (the
// way the Stop button does); a second one removes the temporary file of a save in progress and
// ends the process at once with status 130. SIGTERM and SIGHUP remove that file too, then end the
// process as those signals do.
void InstallStopHandler();
// True once a stop was asked for (by SIGINT or RequestCliStop).
bool IsCliStopRequested();
void RequestCliStop();
// Forgets an earlier request (before each run).
void ResetCliStop();
