/*
 * Loads Qt's own "qtbase" catalogue for the Russian locale, from the given directory or from Qt's
 * translations directory when it is empty, and installs it on the application, which owns the
 * translator.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtTranslations(QCoreApplication& app, const QString& directory) {
  const QString path =
      directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : directory;
  // The program speaks Russian whatever the desktop's language.
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  auto* translator = new QTranslator(&app);
  if (translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), path) &&
      app.installTranslator(translator)) {
    return true;
  }
  // Loading or installing failed, so the translator, still parented to the application, is deleted
  // here rather than left unused among its children.
  delete translator;
  return false;
}
