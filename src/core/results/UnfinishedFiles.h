#pragma once

// The temporary files of saves in progress, so that a process that ends on a signal (a second
// Ctrl+C during a save) can remove them first instead of leaving them behind.
//
// Register and Unregister may be called from any thread; a registered path must stay valid and
// unchanged until it is unregistered. RemoveUnfinishedFiles is async-signal-safe. At most
// kMaxUnfinishedFiles paths are held at once; beyond that a path is simply not registered.
constexpr int kMaxUnfinishedFiles = 16;
void RegisterUnfinishedFile(const char* pszPath);
void UnregisterUnfinishedFile(const char* pszPath);
// Removes every registered file (the registration stays: the caller is about to end).
void RemoveUnfinishedFiles();
