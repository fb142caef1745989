#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

// Permissions do not bind the superuser, and the tests often run as root. These run a piece of
// a test as an ordinary user instead.

// The user id (and group id) that AsOrdinaryUser runs as when the test runs as root.
constexpr uid_t kOrdinaryUser = 65534;

// Runs 'action' as an ordinary user: directly when the test is not root, else in a child process
// that has dropped the superuser's rights. Returns the action's result (0..97); 98 when the child
// ended otherwise, 99 when it could not drop the rights.
int AsOrdinaryUser(const std::function<int()>& action);

// Why another user cannot enter path (a folder) or run it (a program): names the first folder on
// the way, or path itself, that others may not enter or run; empty when all are open to them.
std::string WhyOthersCannotReach(const std::filesystem::path& path);

// Gives strPath (and, for a folder, everything below it) to kOrdinaryUser when the test runs as
// root, so that AsOrdinaryUser may use it; nothing otherwise. False when that fails.
bool GiveToOrdinaryUser(const std::string& strPath);
