/*
 * Starts a test server on a loopback port and waits until it serves. FreePort binds port 0, reads
 * back the port the kernel chose and closes the socket again. The caller's start function then
 * builds a command line for that port, and readiness is polled every 20 ms. Each attempt lasts up
 * to 30 s, or less if the process ends. Up to five ports are tried, each on a new process.
 */
#include "LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"

namespace {

// Generous: a server may start slowly on a loaded machine or under a sanitizer.
constexpr std::chrono::seconds kStartTimeout(30);
// The server gives no signal when it listens, so readiness is probed at this interval.
constexpr std::chrono::milliseconds kPollInterval(20);
// Each attempt uses a new port, so this is also the number of ports tried.
constexpr int kAttempts = 5;

sockaddr_in Loopback(int nPort) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A port nobody listens on right now.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, and getsockname reports which one it chose.
    sockaddr_in addr = Loopback(0);
    socklen_t nLen = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("no free loopback port");
    }
    // The socket is closed before the port is returned, so the port is free at that moment but not
    // reserved.
    close(fd);
    return ntohs(addr.sin_port);
}

bool Accepts(int nPort) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(nPort);
    // connect succeeds only when something is listening on the port.
    bool bOk = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        close(fd);
    return bOk;
}

} // namespace

std::unique_ptr<CChildProcess>
StartOnFreeLoopbackPort(const std::function<std::vector<std::string>(int nPort)>& start, int& nPort,
                        const std::function<bool()>& isListening) {
    for (int nAttempt = 0; nAttempt < kAttempts; ++nAttempt) {
        nPort = FreePort();
        // A CChildProcess that cannot start throws, and the exception leaves this function without
        // trying again.
        auto pProcess = std::make_unique<CChildProcess>(start(nPort));
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        // The loop stops early when the process ends; the unique_ptr then frees it on the next
        // attempt or on return.
        while (std::chrono::steady_clock::now() < deadline && pProcess->IsRunning()) {
            if (isListening ? isListening() : Accepts(nPort))
                return pProcess;
            std::this_thread::sleep_for(kPollInterval); // the server tells nobody when it listens
        }
    }
    return nullptr;
}
