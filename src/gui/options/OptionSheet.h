#pragma once
#include <QTabWidget>

class CSearchCriteria;

// The tabbed panel in the upper left of the main window: what to search for and where. Its
// pages hold their values from construction; ExchangeCriteria copies them to and from the main
// window's criteria record. UI thread only.
class COptionSheet : public QTabWidget {
    Q_OBJECT
public:
    explicit COptionSheet(QWidget* pParent = nullptr);

    // Load (bSave false): the pages show the record. Save (bSave true): the record takes the
    // pages' values; a number field that fails its check shows "Please enter a positive
    // integer.", brings its page to the front, focuses the field and returns false with the
    // record unchanged.
    bool ExchangeCriteria(CSearchCriteria& criteria, bool bSave);
    // New Search: the first page in front, the name box emptied, the log cleared.
    void ResetSheet();
    // Brings the Log page to the front (an FTP search starts).
    void ShowLogPage();
};
