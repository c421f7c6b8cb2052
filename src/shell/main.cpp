// Program start: the four windows in their fixed order, then the message loop.
#include <QApplication>

#include "frame/app_state.h"
#include "frame/tfmsg.h"
#include "platform/message_box.h"
#include "platform/qt_translations.h"
#include "shell/tfabout.h"
#include "shell/tfmain.h"
#include "shell/tfmsetup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("r740tm"));
  QApplication::setApplicationDisplayName(QStringLiteral("R740ТМ"));
  InstallQtTranslations(app);  // without the catalogue Qt's dialogs stay in English

  TFmain mainWindow;  // its creation lists the ports and sets the defaults
  TFabout about(&mainWindow);
  Fabout = &about;
  TFmsg wait(&mainWindow);
  Fmsg = &wait;
  TFMsetup setup(mainWindow);  // opens or creates the settings file and loads it
  if (!setup.ok()) return 1;

  mainWindow.show();
  mainWindow.activateWindow();  // also without a window manager, e.g. under xvfb-run
  const int code = app.exec();
  Fabout = nullptr;
  Fmsg = nullptr;
  return code;
}
