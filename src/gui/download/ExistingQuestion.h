#pragma once
#include <QString>
#include <functional>

#include "transfer/PartFile.h"

class QWidget;

// A file being downloaded meets a different file of its name.
struct CExistingQuestion {
    QString strPath; // the file that is there
};

struct CExistingAnswer {
    EExisting existing = EExisting::Rename; // Rename (keep both), Overwrite or Skip
    bool bForAll = false;                   // the same for the rest of the download
};

// Asks "Keep Both" (the default), "Overwrite" or "Skip" (also Escape), with "Do the same for
// the other files of this download". UI thread only.
CExistingAnswer AskAboutExisting(QWidget* pParent, const CExistingQuestion& question);

// Tests: while a handler is set, it answers instead of the box; an empty function restores it.
using ExistingQuestionHandler = std::function<CExistingAnswer(const CExistingQuestion&)>;
void SetExistingQuestionHandler(ExistingQuestionHandler handler);
