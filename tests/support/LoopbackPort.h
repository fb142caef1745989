#pragma once

// Ports on 127.0.0.1 for test servers that need theirs named in a configuration.

// A port nobody listens on right now (the server may still lose it to another before it binds;
// callers try again). Throws std::runtime_error when there is none.
int FreeLoopbackPort();
// Whether something accepts connections on the port.
bool AcceptsOnLoopback(int nPort);
