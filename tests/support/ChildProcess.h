#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A helper program for a test (an FTP server), started with posix_spawn. Its stdout is a pipe
// read by ReadLine; stdin is /dev/null and stderr is the test's. The child is killed (SIGKILL)
// and reaped by the destructor, and killed by the system if the thread that started it ends
// first (for instance when the test program crashes), so it never outlives the test.
class CChildProcess {
public:
    // arrArgs[0] is the program's full path. Throws std::runtime_error when it cannot start.
    explicit CChildProcess(const std::vector<std::string>& arrArgs);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Reads one line of the child's stdout (without its line end). False when no whole line
    // came within the time-out or the child closed its stdout.
    bool ReadLine(std::string& strLine, std::chrono::milliseconds timeout);
    // False once the child has ended (it is then reaped).
    bool IsRunning();

private:
    pid_t m_pid = -1;
    int m_fdOut = -1;
    std::string m_strPending; // read but not yet returned by ReadLine
};
