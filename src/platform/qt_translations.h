// Qt's own dialogs (file save, message box buttons) in Russian, like the rest of the window.
#pragma once

#include <QString>

class QCoreApplication;

// Installs Qt's Russian catalogue from directory (Qt's translations directory when empty).
// Returns false, and leaves the dialogs in English, when the catalogue is not installed.
bool InstallQtTranslations(QCoreApplication& app, const QString& directory = QString());
