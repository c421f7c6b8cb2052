// The file dialogs of the window's own files (configurations and their printouts), with a
// seam for tests: they answer in place of the user.
#pragma once

#include <QString>
#include <functional>

class QWidget;

enum class FileDialogKind { Open, Save };

// The path the user picked; empty when cancelled. filter as QFileDialog takes it.
QString AskFileName(QWidget* parent, FileDialogKind kind, const QString& title,
                    const QString& suggested, const QString& filter);

// Replaces the dialog (a test gives its path, or an empty one to cancel); an empty function
// restores the real one.
void SetFileDialogAnswer(
    std::function<QString(FileDialogKind kind, const QString& title, const QString& suggested)>
        answer);
