#pragma once
#include <asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "ftp/ControlChannel.h"
#include "ftp/DataChannel.h"
#include "search/RemoteLimits.h"

// What a job on one control connection (a listing, a file's transfer) works with.
struct CFtpJobContext {
    asio::io_context& io;
    std::shared_ptr<CControlChannel> pChannel;
    const CRemoteLimits& limits;
    CDataChannel::Tls tls;
    asio::ip::address serverAddress; // the control connection's peer
    asio::ip::address localAddress;  // its own end
    std::string strTracePrefix;
    std::chrono::milliseconds probeWait{0}; // a listing's bProbeQueue: how long connecting may wait
};
