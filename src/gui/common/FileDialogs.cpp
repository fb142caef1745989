/*
 * Shows one file dialog per request, set up by its kind, or hands the request to a test handler
 * instead. Open accepts only an existing file, Save accepts any name, and Folder shows directories
 * only.
 */
#include "common/FileDialogs.h"

#include <QFileDialog>

namespace {
FileDialogHandler& Handler() {
    static FileDialogHandler handler;
    return handler;
}
} // namespace

QString AskForFile(QWidget* pParent, const CFileDialogRequest& request) {
    if (Handler())
        return Handler()(request);
    QFileDialog dialog(pParent, request.strCaption, request.strSuggested, request.strFilter);
    switch (request.kind) {
    case CFileDialogRequest::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case CFileDialogRequest::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case CFileDialogRequest::Folder:
        // Folder sets no accept mode, so the dialog keeps its default one.
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!request.strDefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.strDefaultSuffix);
    // Cancelling, or accepting with nothing selected, yields an empty string; otherwise only the
    // first selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void SetFileDialogHandler(FileDialogHandler handler) {
    Handler() = std::move(handler);
}
