/*
 * Starts a helper program behind setpriv and hands back the read end of a pipe that is the child's
 * stdout. ReadLine splits that pipe into lines under a deadline, keeping any partial line in
 * m_strPending for the next call. IsRunning checks for an exit without blocking and reaps the
 * child. The destructor kills and reaps a child still recorded in m_pid, then closes the pipe, so
 * a child already reaped by IsRunning is never signalled again.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Passed to posix_spawn so that the child gets the test's own environment.
extern char** environ;

namespace {

// setpriv (util-linux) asks the kernel to kill the child when its parent thread ends.
const char kSetpriv[] = "/usr/bin/setpriv";

} // namespace

CChildProcess::CChildProcess(const std::vector<std::string>& arrArgs) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of other programs; dup2 onto fd 1 gives the child a
    // copy without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    // The spawned process is setpriv itself, and it then runs arrArgs, so the child's arguments
    // come after setpriv's own.
    std::vector<std::string> arrAll = {kSetpriv, "--pdeathsig", "KILL"};
    arrAll.insert(arrAll.end(), arrArgs.begin(), arrArgs.end());
    std::vector<char*> argv;
    // argv points into the strings of arrAll, which must stay alive and unchanged until
    // posix_spawn has returned.
    for (std::string& s : arrAll)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdin and stdout are set up; stderr is inherited from the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    int rc = posix_spawn(&m_pid, kSetpriv, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end at once, so a read returns 0 once the child closes its
    // stdout, which ReadLine reports as false.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        // posix_spawn returns the error number itself instead of setting errno.
        throw std::runtime_error("cannot start " + arrArgs.at(0) + ": " + std::strerror(rc));
    }
    m_fdOut = fds[0];
}

CChildProcess::~CChildProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Retried on EINTR so that the child is always reaped and not left as a zombie.
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_fdOut >= 0)
        close(m_fdOut);
}

bool CChildProcess::ReadLine(std::string& strLine, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A line already buffered by an earlier read is returned without polling again.
        std::size_t nl = m_strPending.find('\n');
        if (nl != std::string::npos) {
            strLine = m_strPending.substr(0, nl);
            m_strPending.erase(0, nl + 1);
            return true;
        }
        // The time left is worked out again on each pass, so several partial reads share one
        // deadline; for example, 1000 ms with 300 ms spent leaves 700 ms for the next poll.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{m_fdOut, POLLIN, 0};
        int n = poll(&pfd, 1, int(left.count()));
        // An interrupted poll starts over with whatever time is left.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        char buf[512];
        ssize_t got = read(m_fdOut, buf, sizeof buf);
        // 0 means end of file and a negative value means an error; any partial line without a line
        // feed stays in m_strPending and is not returned.
        if (got <= 0)
            return false;
        m_strPending.append(buf, std::size_t(got));
    }
}

bool CChildProcess::IsRunning() {
    if (m_pid <= 0)
        return false;
    // WNOHANG gives 0 while the child still runs; any other result means it ended or cannot be
    // waited on, so m_pid is cleared and the destructor will not kill a reused pid.
    if (waitpid(m_pid, nullptr, WNOHANG) == 0)
        return true;
    m_pid = -1;
    return false;
}
