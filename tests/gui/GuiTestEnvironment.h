#pragma once
#include <QTemporaryDir>
#include <QtGlobal>

// Gives a GUI test program its own HOME and configuration folder, so that settings written by
// the window never touch the user's and every run starts from nothing, and a session bus that
// does not exist, so that the window tells the user's desktop nothing. Construct it first in
// main() (before QApplication), keep it alive for the whole run.
class CGuiTestEnvironment {
public:
    CGuiTestEnvironment() {
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/.local/share").toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                ("unix:path=" + m_home.path() + "/no-bus").toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QString Home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

// QTEST_MAIN with the environment above.
#define TRAWLEX_GUI_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char** argv) {                                                              \
        CGuiTestEnvironment environment;                                                           \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
