/*
 * Asks the user what to do with a file already on disk that differs from the one being downloaded,
 * or lets a test handler answer instead. The three buttons map to Rename, Overwrite and Skip, and
 * the check box becomes bForAll.
 */
#include "download/ExistingQuestion.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

// One handler, created on first use and empty at start, is shared by both functions, so the box is
// shown until a test sets a handler.
ExistingQuestionHandler& Handler() {
    static ExistingQuestionHandler handler;
    return handler;
}

} // namespace

CExistingAnswer AskAboutExisting(QWidget* pParent, const CExistingQuestion& question) {
    if (Handler())
        return Handler()(question);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trawlex"),
                    QStringLiteral("%1\nis already there and differs from the file being "
                                   "downloaded.\n\nKeep both (the new one numbered), overwrite "
                                   "it, or skip the new one?")
                        .arg(question.strPath),
                    QMessageBox::NoButton, pParent);
    QPushButton* pKeep = box.addButton(QStringLiteral("&Keep Both"), QMessageBox::AcceptRole);
    QPushButton* pOverwrite = box.addButton(QStringLiteral("&Overwrite"), QMessageBox::AcceptRole);
    QPushButton* pSkip = box.addButton(QStringLiteral("&Skip"), QMessageBox::RejectRole);
    box.setDefaultButton(pKeep);
    box.setEscapeButton(pSkip);
    box.setCheckBox(
        new QCheckBox(QStringLiteral("Do the same for the other files of this download")));
    box.exec();
    CExistingAnswer answer;
    // Anything other than Keep Both or Overwrite counts as Skip, including Escape, which presses
    // the escape button pSkip.
    answer.existing = box.clickedButton() == pOverwrite ? EExisting::Overwrite
                      : box.clickedButton() == pKeep    ? EExisting::Rename
                                                        : EExisting::Skip;
    answer.bForAll = box.checkBox()->isChecked();
    return answer;
}

void SetExistingQuestionHandler(ExistingQuestionHandler handler) {
    Handler() = std::move(handler);
}
