// Opens a local document with the desktop's default viewer (never through a shell).
#pragma once

#include <QString>
#include <functional>

// Returns what the desktop reported: false when it has no opener to hand the document to.
bool OpenDocument(const QString& path);

// Replaces the opener (tests record the paths); an empty function restores the real one.
void SetDocumentOpener(std::function<bool(const QString&)> opener);
