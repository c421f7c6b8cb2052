// Opens a local document with the desktop's default viewer (never through a shell).
#pragma once

#include <QString>
#include <functional>

// Hands the document to the desktop's opener program. failed runs, at once or later from the
// event loop, when the opener cannot be started or reports that nothing opened the document
// (no viewer for its kind, no such file).
void OpenDocument(const QString& path, std::function<void()> failed);

// Replaces the opener (tests record the paths; false is a failure); an empty function
// restores the real one.
void SetDocumentOpener(std::function<bool(const QString&)> opener);

// The program the real opener runs, "xdg-open" unless set; an empty name restores it.
void SetDocumentOpenerProgram(const QString& program);
