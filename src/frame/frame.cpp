#include "frame/frame.h"

#include <QString>

#include "link/main_link.h"
#include "widgets/boxes.h"

void Frame::ShowPacket() {
  LBtuda->clear();
  LBsuda->clear();
  LBtuda->addItem(QString::fromStdString(PacketRequestLine()));
  LBtuda->repaint();
  LBsuda->addItem(QString::fromStdString(PacketReplyLine()));
  LBsuda->repaint();
}
