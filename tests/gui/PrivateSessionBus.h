#pragma once
#include <QStandardPaths>
#include <QtGlobal>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

// A D-Bus session bus of the test's own (dbus-daemon), which starts no service on demand: the
// test sees exactly the services it registers. Points DBUS_SESSION_BUS_ADDRESS at it; construct
// it before QApplication and before anything uses the session bus, keep it for the whole run.
class CPrivateSessionBus {
public:
    CPrivateSessionBus() : m_daemon(DaemonArguments(m_dir)) {
        std::string strAddress;
        if (!m_daemon.ReadLine(strAddress, std::chrono::seconds(30)))
            throw std::runtime_error("dbus-daemon did not say where it listens");
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(strAddress));
    }

private:
    static std::vector<std::string> DaemonArguments(const CTempDir& dir) {
        const std::string strDaemon =
            QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).toStdString();
        if (strDaemon.empty())
            throw std::runtime_error("dbus-daemon is not installed");
        const std::string strConfig = dir.WriteFile(
            "session.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir=" +
                dir.Path().string() +
                "</listen>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
        return {strDaemon, "--config-file=" + strConfig, "--nofork", "--print-address=1"};
    }

    CTempDir m_dir; // the configuration and the socket
    CChildProcess m_daemon;
};
