// The window program's command line: what it reads, what the program answers without a display,
// and the file it opens.
#include <QProcess>
#include <filesystem>

#include "GuiTestEnvironment.h"
#include "TrawlexVersion.h"
#include "WindowTestSupport.h"
#include "startup/WindowCommandLine.h"

namespace {

using EAction = CWindowCommandLine::EAction;

// Converts Qt's argument list, in order, to the std::string vector the parser takes; toStdString
// encodes each string as UTF-8.
std::vector<std::string> ToStd(const QStringList& list) {
    std::vector<std::string> arr;
    for (const QString& str : list)
        arr.push_back(str.toStdString());
    return arr;
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void Parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        // A null QString means no file is expected, which is kept apart from an empty name by the
        // isNull check in Parse.
        QTest::addColumn<QString>("file"); // null: none
        QTest::addColumn<QString>("error");
        const QString none;
        // The action goes in as an int to match its int column, and Parse compares it the same
        // way.
        auto row = [](const char* pszName, QStringList args, EAction action, QString file,
                      QString error) {
            QTest::newRow(pszName) << args << int(action) << file << error;
        };
        row("nothing", {}, EAction::OpenWindow, none, {});
        row("a file", {"Search.opt"}, EAction::OpenWindow, "Search.opt", {});
        row("--help", {"--help"}, EAction::ShowHelp, none, {});
        row("-h", {"-h"}, EAction::ShowHelp, none, {});
        // --version wins even after a file, and the file is not kept.
        row("--version after a file", {"a.sr", "--version"}, EAction::ShowVersion, none, {});
        row("unknown long option", {"--bogus"}, EAction::Refuse, none, "unknown option '--bogus'");
        // Single-dash names count as unknown options too, so -platform is refused, not passed on.
        row("unknown short option", {"-platform", "xcb"}, EAction::Refuse, none,
            "unknown option '-platform'");
        row("--help with a value", {"--help=all"}, EAction::Refuse, none,
            "unknown option '--help=all'");
        // The first error decides; a later --help does not turn the refusal into help.
        row("the first mistake decides", {"--bogus", "--help"}, EAction::Refuse, none,
            "unknown option '--bogus'");
        // Only one file is allowed, and the error names the first extra one.
        row("two files", {"a.opt", "b.sr"}, EAction::Refuse, none,
            "one file at a time: 'b.sr' is one too many");
        // After --, every argument is a file name, even one that starts with a dash or spells an
        // option.
        row("a file after --", {"--", "-odd.opt"}, EAction::OpenWindow, "-odd.opt", {});
        row("--help after --", {"--", "--help"}, EAction::OpenWindow, "--help", {});
    }

    void Parse() {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, file);
        QFETCH(QString, error);
        const CWindowCommandLine commandLine = ParseWindowCommandLine(ToStd(args));
        QCOMPARE(int(commandLine.action), action);
        // Whether a file came back must match whether one was expected; only then is its text
        // compared.
        QCOMPARE(commandLine.strFile.has_value(), !file.isNull());
        if (commandLine.strFile)
            QCOMPARE(QString::fromStdString(*commandLine.strFile), file);
        QCOMPARE(QString::fromStdString(commandLine.strError), error);
    }

    void ProgramAnswersWithoutADisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("nStatus");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Help and version go to stdout with status 0; a refused option goes to stderr with status
        // 2 and a pointer to --help.
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << QString::fromStdString(WindowHelpText()) << QString();
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << QStringLiteral("trawlex %1\n").arg(kTrawlexVersion)
            << QString();
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2 << QString()
            << QStringLiteral("trawlex: unknown option '--bogus' (see --help)\n");
    }

    // The real program, where no window system can be reached: the answers come before Qt
    // would look for one.
    void ProgramAnswersWithoutADisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, nStatus);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With both display variables removed and the xcb platform forced, any attempt to start
        // the window system would fail, so a pass shows the answers come first.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TRAWLEX_WINDOW_PATH), args);
        // Waits up to 60 s, so a hang fails here instead of blocking the suite.
        QVERIFY(program.waitForFinished(60'000));
        // Checked first so a crash is not misread through its exit code.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), err);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), out);
        QCOMPARE(program.exitCode(), nStatus);
    }

    // A name ending in .sr, in any case, opens as a result; any other as a configuration.
    void OpensTheFileByItsName() {
        CTempDir dir;
        CModalRecorder modal;
        const std::string strResult = WriteLocalResultFile(dir);
        // The upper-case copy checks that the .sr match ignores case.
        std::filesystem::copy_file(strResult, dir / "LOCAL.SR");
        CSearchCriteria saved;
        saved.m_nTarget = TARGET_FTP;
        saved.m_strNames = "*.iso";
        // A distinctive name pattern lets the sheet's criteria show afterwards whether this file
        // was loaded.
        saved.SaveLoadFile(true, dir / "Search.opt", 310);

        for (const std::string& strName : {std::string("Local.sr"), std::string("LOCAL.SR")}) {
            CDaroVizaDlg window;
            QVERIFY(OpenCommandLineFile(window, QString::fromStdString(dir / strName)));
            // Both spellings load the same four-file result.
            QCOMPARE(ListOf(window)->model()->rowCount(), 4);
            QCOMPARE(window.StatusText(1), QStringLiteral("4 file(s) found"));
        }

        CDaroVizaDlg window;
        QVERIFY(OpenCommandLineFile(window, QString::fromStdString(dir / "Search.opt")));
        CSearchCriteria shown;
        // The criteria read back from the sheet carry the saved pattern, and the list stays empty
        // because a configuration holds no results.
        QVERIFY(SheetOf(window)->ExchangeCriteria(shown, true));
        QCOMPARE(shown.m_strNames, std::string("*.iso"));
        QCOMPARE(ListOf(window)->model()->rowCount(), 0);
        // None of the three opens raised a modal message.
        QVERIFY(modal.m_arrMessages.empty());
    }
};

TRAWLEX_GUI_TEST_MAIN(CommandLineTest)

#include "CommandLineTest.moc"
