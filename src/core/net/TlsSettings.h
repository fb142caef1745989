#pragma once
#include <string>

// How a connection to a server is protected: plain, or TLS with the server's certificate and
// name checked against the system's store (or strCaFile) unless bVerify is false.
struct CTlsSettings {
    enum class Mode { None, Explicit, Implicit };
    Mode mode = Mode::None; // Explicit: upgraded by a command of the protocol (FTP's AUTH TLS);
                            // Implicit: TLS from the first byte
    bool bVerify = true;
    std::string strCaFile; // when not empty, the certificates trusted instead of the system's
};
