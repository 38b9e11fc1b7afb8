#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

// Every modal dialog and native file picker of the app goes through here, so
// tests can answer them without a user:
//     DialogSeam::setDialogHandler([](QDialog* d) { /* fill d, then */ return int(QDialog::Accepted); });
//     DialogSeam::setFilePickerHandler([](const DialogSeam::FileRequest&) { return QStringList{path}; });
//     ... run the flow ...
//     DialogSeam::reset();
// Without a handler the real dialog runs.
namespace DialogSeam {

// exec()s `dialog` modally, centred on the main window and sized to fit inside it (placed
// again should its content make it grow out of the window); returns its result
// (QDialog::Accepted / Rejected).
int execDialog(QDialog* dialog);

// What execDialog does before showing: the dialog's size (its size hint, no larger
// than the main window allows) and its position, centred on the main window.
void placeDialog(QDialog* dialog);
// The main window's geometry a dialog must fit in (else the screen's).
QRect hostArea(const QWidget* dialog);

enum class FileKind { OpenFiles, SaveFile, Folder };
struct FileRequest {
    FileKind kind;
    QString caption;
    QString directory; // start folder, or the suggested path for SaveFile
    QString filter;    // e.g. "PDF files (*.pdf)"; empty for Folder
};

// The chosen PDFs (several allowed); empty when cancelled.
QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& directory, const QString& filter);
// The chosen target file; empty when cancelled. With a `defaultSuffix` ("csv"), a file name
// typed without an extension gets ".csv" added. Should that name an existing file the
// picker did not ask about, the user is asked whether to replace it; declining opens the
// picker again.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath, const QString& filter,
                        const QString& defaultSuffix = {});
// The chosen folder; empty when cancelled.
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& directory = {});

// Test hooks. A file handler returns the picked paths (at most the first is
// used for SaveFile and Folder; empty means cancelled).
void setDialogHandler(std::function<int(QDialog*)> handler);
void setFilePickerHandler(std::function<QStringList(const FileRequest&)> handler);
void reset();

} // namespace DialogSeam
