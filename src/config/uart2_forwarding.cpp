// What the device forwards on UART2: transmission on or off, receiver and packet kind, and
// for a meter its parameter numbers, transformation ratios and resolutions.
#include <QToolButton>

#include "config/pending_settings.h"
#include "config/ports_page.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/page_parts.h"
#include "frame/read_registers.h"
#include "platform/message_box.h"
#include "widgets/statusbar.h"

namespace {

// List sizes taken once from the register table; they are passed to ItemOf as the number of items
// of each group.
const int kTabloPackets = static_cast<int>(regtable::Uart2Packets(regtable::kReceiverTablo).size());
const int kMeterPackets = static_cast<int>(regtable::Uart2Packets(regtable::kReceiverMeter).size());
const int kReceivers = static_cast<int>(regtable::Uart2Receivers().size());

// Maps the image's receiver value to an item of RGdeviceUart2 through ItemOf, bounded by the
// number of receivers.
int DeviceReceiverItem(const DeviceImage& image) { return ItemOf(image.deviceUart2, kReceivers); }
int DeviceTabloItem(const DeviceImage& image) {
  // The tablo list gets an item only while the device's receiver is 0, and the meter list only
  // while it is 1. For any other receiver both get -1.
  return image.deviceUart2 == 0 ? ItemOf(image.packetUart2, kTabloPackets) : -1;
}
int DeviceMeterItem(const DeviceImage& image) {
  return image.deviceUart2 == 1 ? ItemOf(image.packetUart2, kMeterPackets) : -1;
}

// The packet list of the receiver kind; the meter's groups go with the meter's list.
void ShowPacketLists(PortsPage& w, bool tablo, bool meter) {
  w.RGpacketUart2_Tablo->setVisible(tablo);
  w.RGpacketUart2_MI->setVisible(meter);
  // After setVisible(meter), isHidden is !meter. The transformation, resolution and
  // parameter-number groups therefore show exactly when the meter list does.
  const bool meterGroups = !w.RGpacketUart2_MI->isHidden();
  w.GBkTrans->setVisible(meterGroups);
  w.GBresolution->setVisible(meterGroups);
  w.GB_NUMparMI->setVisible(meterGroups);
}

// The receiver and both packet lists as the device has them.
void ShowDeviceForwarding(PortsPage& w) {
  // Receiver 0 shows the tablo list and receiver 1 shows the meter list. Any other value hides
  // both lists and RG_numCI_MI, while the receiver group still gets its item.
  w.frame.ShowDeviceItem(w.RGdeviceUart2, DeviceReceiverItem(w.frame.connection().Image));
  ShowPacketLists(w, w.frame.connection().Image.deviceUart2 == 0,
                  w.frame.connection().Image.deviceUart2 == 1);
  w.RG_numCI_MI->setVisible(w.frame.connection().Image.deviceUart2 == 1);
  w.frame.ShowDeviceItem(w.RGpacketUart2_Tablo, DeviceTabloItem(w.frame.connection().Image));
  w.frame.ShowDeviceItem(w.RGpacketUart2_MI, DeviceMeterItem(w.frame.connection().Image));
}

// Copies seven image values into their edits, so it shows whatever the last successful reads left
// in the image.
void ShowMeterValues(PortsPage& w) {
  w.Enum_parMI_forInput->setText(QString::number(w.frame.connection().Image.num_parMI_forInput));
  w.Enum_parMI_forOutput1->setText(
      QString::number(w.frame.connection().Image.num_parMI_forOutput1));
  w.Enum_parMI_forOutput2->setText(
      QString::number(w.frame.connection().Image.num_parMI_forOutput2));
  w.LEkTransU->setText(QString::number(w.frame.connection().Image.kTransU));
  w.LEkTransI->setText(QString::number(w.frame.connection().Image.kTransI));
  w.LEresU->setText(QString::number(w.frame.connection().Image.ResU));
  w.LEresI->setText(QString::number(w.frame.connection().Image.ResI));
}

void WritePacket(PortsPage& w, RadioGroup* list, int receiver, const char* wrongReceiver,
                 int deviceItem) {
  // WritesArmed is 0 while SB_read_parsUart2Click puts read values on the controls, so a packet
  // click then sends nothing.
  if (w.frame.WritesArmed != 1) return;
  const int packet = list->itemIndex();
  if (packet < 0) return;
  // A packet chosen while the receiver group shows another receiver is not written. The list goes
  // back to the packet the device has, and the message asks for the right receiver first.
  if (w.RGdeviceUart2->itemIndex() != receiver) {
    ShowMessage(wrongReceiver);
    w.frame.ShowDeviceItem(list, deviceItem);
    return;
  }
  // ReceiverValue packs the receiver and packet into the single value of HR_Uart2Packet. If the
  // write is not confirmed, the receiver and both lists return to the image's values.
  const uint16_t value = regtable::ReceiverValue(receiver, packet);
  // The image takes the receiver and the packet on a confirmed write.
  if (!WriteRegister(w.frame, reg::HR_Uart2Packet, value).confirmed()) ShowDeviceForwarding(w);
}

void WriteTypedValue(PortsPage& w, const QString& text, EmptyText empty, uint16_t reg) {
  const regtable::Field& field = regtable::FieldOf(reg);
  // Rejected or out-of-range text writes nothing. A value that passes the field's range is cast to
  // 16 bits for the register.
  const std::optional<int64_t> value = TypedInteger(field.label, text, empty, field.min, field.max);
  if (value) WriteRegister(w.frame, reg, static_cast<uint16_t>(*value));
}

}  // namespace

uint16_t PortsPage::ReadUart2Forwarding() {
  using namespace reg;
  // The first failure ends the reads, so no older value is shown as fresh.
  uint16_t status = ReadRegisters(frame, kReadHolding, HR_enableUart2, 1, false);
  // The second read takes HR_Uart2Packet and the three registers after it, and the third takes
  // HR_kTransI and the three after it. ShowMeterValues and ShowDeviceForwarding show what these
  // reads leave in the image.
  if (status == 0) status = ReadRegisters(frame, kReadHolding, HR_Uart2Packet, 4, false);
  if (status == 0) status = ReadRegisters(frame, kReadHolding, HR_kTransI, 4, false);
  return status;
}

void PortsPage::SB_read_parsUart2Click() {
  // Writes are disarmed while read values go onto the controls. They are rearmed at the end even
  // when the port does not open.
  frame.WritesArmed = 0;
  if (frame.connection().OpenLink() == 0) {
    const uint16_t status = ReadUart2Forwarding();
    frame.ShowPacket();
    if (status != 0) {
      // On a failed read the status text is logged and the controls keep what they showed.
      frame.ListBox1->addLine(QString::fromStdString(frame.connection().StatusText(status)));
    } else {
      // SelectorItem maps the image's register value back to a position of RG_enableUart2.
      RG_enableUart2->setItemIndex(
          SelectorItem(reg::HR_enableUart2, frame.connection().Image.enableUart2));
      ShowDeviceForwarding(*this);
      ShowMeterValues(*this);
    }
    frame.connection().CloseLink();
  }
  frame.WritesArmed = 1;
}

void PortsPage::GB_NUMparMIClick() {
  // Refreshes only the meter edits. A port that does not open ends the click without a message.
  if (frame.connection().OpenLink() != 0) return;
  const uint16_t status = ReadUart2Forwarding();
  frame.ShowPacket();
  if (status == 0) ShowMeterValues(*this);
  frame.connection().CloseLink();
}

void PortsPage::RG_enableUart2Click() {
  if (frame.WritesArmed != 1) return;
  const int index = RG_enableUart2->itemIndex();
  if (index < 0) return;
  // If the write is not confirmed, the group goes back to the value the image holds for the
  // device.
  if (!WriteRegister(frame, reg::HR_enableUart2, SelectorValue(reg::HR_enableUart2, index))
           .confirmed()) {
    frame.ShowDeviceItem(RG_enableUart2,
                         SelectorItem(reg::HR_enableUart2, frame.connection().Image.enableUart2));
  }
}

void PortsPage::RGdeviceUart2Click() {
  // Only what is shown changes; the receiver reaches the device with the next packet choice.
  const int receiver = RGdeviceUart2->itemIndex();
  RG_numCI_MI->setVisible(receiver == 1);
  // Any receiver other than 0 shows the meter list and its groups.
  ShowPacketLists(*this, receiver == 0, receiver != 0);
}

void PortsPage::RGpacketUart2_TabloClick() {
  WritePacket(*this, RGpacketUart2_Tablo, 0, " сначала выбрать Табло ",
              DeviceTabloItem(frame.connection().Image));
}

void PortsPage::RGpacketUart2_MIClick() {
  WritePacket(*this, RGpacketUart2_MI, 1, "сначала выберите МИ ",
              DeviceMeterItem(frame.connection().Image));
}

// The transformation ratios and resolutions ask for a value when the edit is empty.
void PortsPage::SB_write_kTransIClick() {
  WriteTypedValue(*this, LEkTransI->text(), EmptyText::AskForValue, reg::HR_kTransI);
}
void PortsPage::SB_write_kTransUClick() {
  WriteTypedValue(*this, LEkTransU->text(), EmptyText::AskForValue, reg::HR_kTransU);
}
void PortsPage::SB_writeResIClick() {
  WriteTypedValue(*this, LEresI->text(), EmptyText::AskForValue, reg::HR_ResI);
}
void PortsPage::SB_writeResUClick() {
  WriteTypedValue(*this, LEresU->text(), EmptyText::AskForValue, reg::HR_ResU);
}

// The meter parameter numbers treat an empty edit as a conversion error instead.
void PortsPage::SBwr_num_parMI_forInputClick() {
  WriteTypedValue(*this, Enum_parMI_forInput->text(), EmptyText::ConversionError,
                  reg::HR_num_parMI_forInput);
}
void PortsPage::SBwr_num_parMI_forOutput1Click() {
  WriteTypedValue(*this, Enum_parMI_forOutput1->text(), EmptyText::ConversionError,
                  reg::HR_num_parMI_forOutput1);
}
void PortsPage::SBwr_num_parMI_forOutput2Click() {
  WriteTypedValue(*this, Enum_parMI_forOutput2->text(), EmptyText::ConversionError,
                  reg::HR_num_parMI_forOutput2);
}
