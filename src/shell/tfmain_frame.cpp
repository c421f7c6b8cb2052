// The main window's construction and its activation dispatch.
#include <QCloseEvent>
#include <QEvent>

#include "shell/tfmain.h"

TFmain::TFmain(QWidget* parent) : QMainWindow(parent) {
  ConnectFrameHandlers();
  FormCreate();
}

TFmain::~TFmain() = default;

bool TFmain::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) {
    FormActivate();
  } else if (e->type() == QEvent::WindowDeactivate) {
    FormDeactivate();
  }
  return QMainWindow::event(e);
}

void TFmain::closeEvent(QCloseEvent* e) {
  FormClose();
  QMainWindow::closeEvent(e);
}
