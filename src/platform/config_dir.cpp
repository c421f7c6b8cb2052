/*
 * Picks the directory of the window's settings file, following XDG_CONFIG_HOME with ~/.config as
 * the fallback.
 */
#include "platform/config_dir.h"

#include <QDir>

QString ConfigDirectory() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::homePath() + QStringLiteral("/.config");
}

QString SettingsFilePath() { return ConfigDirectory() + QStringLiteral("/r740tm.ini"); }
