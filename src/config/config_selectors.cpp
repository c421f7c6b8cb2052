// The selectors of the page "конфигурирование": each change the user makes is written to the
// device at once; one the device does not take puts the selector back to the device's value.
#include <QLabel>
#include <QToolButton>

#include "config/config_page.h"
#include "config/pending_settings.h"
#include "device/register_map.h"
#include "device/register_table.h"
#include "frame/app_state.h"
#include "frame/connection.h"
#include "frame/device_write.h"
#include "frame/frame.h"
#include "frame/page_parts.h"
#include "widgets/statusbar.h"

namespace {

// Writes reg = value for the selector's new item; deviceItem is the item that the device's
// current value shows, taken before the write.
bool WriteSelector(ConfigPage& w, RadioGroup* group, uint16_t reg, uint16_t value, int deviceItem,
                   bool showPacket = true) {
  WriteRequest request;
  request.start = reg;
  request.values[0] = value;
  request.showPacket = showPacket;
  const WriteResult result = WriteRegisters(w.frame, request);
  if (result.confirmed()) return true;
  w.frame.ShowDeviceItem(group, deviceItem);
  return false;
}

// HR 1: the voltage ranges' codes come first, then the current ranges'.
constexpr int kFirstCurrent = regtable::kFirstCurrentRange;

int VoltageItem(const DeviceImage& image) {
  return image.inp_range < kFirstCurrent ? image.inp_range : -1;
}
int CurrentItem(const DeviceImage& image) {
  const int last = static_cast<int>(regtable::FieldOf(reg::HR_inp_range).max);
  return image.inp_range >= kFirstCurrent && image.inp_range <= last
             ? image.inp_range - kFirstCurrent
             : -1;
}

// The selector's own item as a register value, for the handlers that write the index.
void WriteIndex(ConfigPage& w, RadioGroup* group, uint16_t reg, uint8_t deviceValue,
                bool showPacket = true) {
  if (w.frame.WritesArmed != 1) return;
  const int index = group->itemIndex();
  if (index < 0) return;
  WriteSelector(w, group, reg, SelectorValue(reg, index), SelectorItem(reg, deviceValue),
                showPacket);
}

}  // namespace

void ConfigPage::RGtyp_transformerClick() {
  if (frame.WritesArmed != 1) return;
  const int index = RGtyp_transformer->itemIndex();
  if (index < 0) return;
  const uint16_t value = SelectorValue(reg::HR_typ_transformer, index);
  if (value == frame.connection().Image.typ_transformer) return;  // the device has it already
  const int deviceItem =
      SelectorItem(reg::HR_typ_transformer, frame.connection().Image.typ_transformer);
  // The device must never hold an input kind with a range of the other kind: when its range
  // does not fit the new kind, the kind goes together with the range its group shows (its
  // first range when it shows none), and the confirmation names both.
  const bool current = value != 0;
  const bool rangeFits = current == (frame.connection().Image.inp_range >= kFirstCurrent);
  if (rangeFits) {
    if (!WriteSelector(*this, RGtyp_transformer, reg::HR_typ_transformer, value, deviceItem))
      return;
  } else {
    const int item = (current ? RGinp_current : RGinp_voltage)->itemIndex();
    const uint16_t range =
        static_cast<uint16_t>((item < 0 ? 0 : item) + (current ? kFirstCurrent : 0));
    WriteRequest request;
    request.start = reg::HR_typ_transformer;
    request.count = 2;
    request.values[0] = value;
    request.values[1] = range;
    if (!WriteRegisters(frame, request).confirmed()) {
      frame.ShowDeviceItem(RGtyp_transformer, deviceItem);
      return;
    }
  }
  // Only the matching range group can be chosen from.
  RGinp_voltage->setEnabled(index == 0);
  RGinp_current->setEnabled(index != 0);
}

void ConfigPage::RGinp_voltageClick() {
  if (frame.WritesArmed != 1) return;
  const int index = RGinp_voltage->itemIndex();
  if (index < 0) return;
  WriteSelector(*this, RGinp_voltage, reg::HR_inp_range, static_cast<uint16_t>(index),
                VoltageItem(frame.connection().Image));
}

void ConfigPage::RGinp_currentClick() {
  if (frame.WritesArmed != 1) return;
  const int index = RGinp_current->itemIndex();
  if (index < 0) return;
  WriteSelector(*this, RGinp_current, reg::HR_inp_range,
                static_cast<uint16_t>(index + kFirstCurrent),
                CurrentItem(frame.connection().Image));
}

void ConfigPage::RGtyp_output1Click() {
  WriteIndex(*this, RGtyp_output1, reg::HR_typ_output1, frame.connection().Image.typ_output1);
}

void ConfigPage::RGtyp_output2Click() {
  WriteIndex(*this, RGtyp_output2, reg::HR_typ_output2, frame.connection().Image.typ_output2);
}

void ConfigPage::RG_varDiapFreqClick() {
  WriteIndex(*this, RG_varDiapFreq, reg::HR_varDiapFreq, frame.connection().Image.varDiapFreq);
}

void ConfigPage::RG_varCalcFreqClick() {
  if (frame.WritesArmed != 1) return;
  const int index = RG_varCalcFreq->itemIndex();
  if (index < 0) return;
  // The packet view keeps the exchange before this one.
  if (!WriteSelector(
          *this, RG_varCalcFreq, reg::HR_varCalcFreq, SelectorValue(reg::HR_varCalcFreq, index),
          SelectorItem(reg::HR_varCalcFreq, frame.connection().Image.varCalcFreq), false)) {
    return;
  }
  // The reject count matters only with the noise filter.
  UpDown_kol_rejectbits->setVisible(index == 2);
  Ekol_rejectbits->setVisible(!UpDown_kol_rejectbits->isHidden());
  Lkol_rejectbits->setVisible(!Ekol_rejectbits->isHidden());
  SBwr_kol_rejectbits->setVisible(!UpDown_kol_rejectbits->isHidden());
}

void ConfigPage::RG_vartFreqUpdateClick() {
  WriteIndex(*this, RG_vartFreqUpdate, reg::HR_vartFreqUpdate,
             frame.connection().Image.vartFreqUpdate, false);
}

void ConfigPage::RGfAverPWMClick() {
  WriteIndex(*this, RGfAverPWM, reg::HR_fAverPWM, frame.connection().Image.fAverPWM);
}
