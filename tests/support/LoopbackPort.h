#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CChildProcess;

// Test servers that must be told their port on 127.0.0.1 in a configuration, and tell nobody
// when they listen.

// Starts the server that start(nPort) makes (writing its configuration for the port and
// returning its command line) on a free port, and waits until it listens: until isListening()
// says so, or, without it, until the port accepts connections (which may be another program's
// that took the port first). A server that cannot bind its port ends: then again, on another
// port, a few times. Returns the running server with nPort set; nullptr when it never came up.
std::unique_ptr<CChildProcess>
StartOnFreeLoopbackPort(const std::function<std::vector<std::string>(int nPort)>& start, int& nPort,
                        const std::function<bool()>& isListening = {});
