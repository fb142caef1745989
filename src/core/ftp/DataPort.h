#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ftp/DataChannel.h"
#include "ftp/FtpJobContext.h"

// How a data connection comes: the server names a port (EPSV, PASV) or the client does (EPRT,
// PORT).
enum class EDataMode { Epsv, Pasv, Eprt, Port };

inline bool IsPassiveMode(EDataMode mode) {
    return mode == EDataMode::Epsv || mode == EDataMode::Pasv;
}

// The data port command of a passive mode ("EPSV", "PASV"), and the reply code that accepts
// the data port command of any mode (229, 227, 200).
const char* PassiveCommand(EDataMode mode);
int DataPortAcceptCode(EDataMode mode);
// Replies that say a command is not known or not taken here (rather than that it failed).
bool MeansNotImplemented(int nCode);

// Passive: a data channel connecting to the port the reply names, at the control connection's
// peer (never at an address the reply names). nullptr when the reply names no usable port.
std::shared_ptr<CDataChannel> ConnectPassive(const CFtpJobContext& context, EDataMode mode,
                                             const std::string& strReply,
                                             CDataChannel::Events events);
// Active: a data channel listening on the control connection's own address, and in strCommand
// the PORT or EPRT command that names it; nullptr with the reason in strCommand when it cannot.
std::shared_ptr<CDataChannel> ListenActive(const CFtpJobContext& context, EDataMode mode,
                                           CDataChannel::Events events, std::string& strCommand);
