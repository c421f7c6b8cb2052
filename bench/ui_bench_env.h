// What the window benchmarks share: a private offscreen environment, the program-wide state
// put back between runs, and a failure for any message box that appeared.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "frame/app_state.h"
#include "link/link.h"
#include "platform/message_box.h"
#include "platform/serial_handle.h"

// Private runtime and configuration directories and the offscreen platform, set before the
// application is created; the platform's size-hint warning, which says nothing here, is hidden.
class OffscreenBenchEnvironment {
 public:
  OffscreenBenchEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    previous() = qInstallMessageHandler(&Quiet);
  }

 private:
  static QtMessageHandler& previous() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void Quiet(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    if (previous()) {
      previous()(type, context, text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(text));
    }
  }

  QTemporaryDir runtime_;
  QTemporaryDir config_;
};

// A benchmark whose run showed a message box failed: the box says why.
inline int MessageBoxFailures(const char* name, const MessageBoxRecorder& boxes) {
  for (const QString& text : boxes.texts()) {
    std::fprintf(stderr, "%s: message box: %s\n", name, qPrintable(text));
  }
  return boxes.texts().isEmpty() ? 0 : 1;
}
