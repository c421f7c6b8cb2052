/*
 * Fills the packet view from the main link, and sets selectors from device values without writing.
 */
#include "frame/frame.h"

#include <QString>

#include "frame/connection.h"
#include "widgets/boxes.h"
#include "widgets/radiogroup.h"

void Frame::ShowPacket() {
  LBtuda->clear();
  LBsuda->clear();
  LBtuda->addItem(QString::fromStdString(connection().PacketRequestLine()));
  LBtuda->repaint();
  LBsuda->addItem(QString::fromStdString(connection().PacketReplyLine()));
  LBsuda->repaint();
}

void Frame::ShowDeviceItem(RadioGroup* group, int item) {
  const uint8_t armed = WritesArmed;
  // Restoring the old value rather than 1 keeps writes held when the call comes while they already
  // are.
  WritesArmed = 0;
  group->setItemIndex(item);
  WritesArmed = armed;
}
