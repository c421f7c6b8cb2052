/*
 * Carries a register write through the main link and reports it in the status bar in the user's
 * words. It also checks typed integers and numbers before a handler sends them. WriteRegisters
 * reads the touched fields' old values from the device image, opens the link, writes, notes the
 * exchange, stores the values on confirmation, closes the link and refreshes the controls. On bad
 * input the Typed functions show a message box and return nothing.
 */
#include "frame/device_write.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "device/register_map.h"
#include "device/register_table.h"
#include "device/speed_table.h"
#include "devicecodec/devicecodec.h"
#include "frame/connection.h"
#include "frame/frame.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "widgets/boxes.h"
#include "widgets/statusbar.h"

namespace {

// The message panel of the status bar.
constexpr int kMessagePanel = 5;

// The fields a write touches, in register order.
std::vector<const regtable::Field*> FieldsOf(uint16_t start, uint16_t count) {
  // A two-register field covers two consecutive registers but is listed once; registers with no
  // field are skipped.
  std::vector<const regtable::Field*> fields;
  for (uint16_t r = start; r < start + count; ++r) {
    const regtable::Field* field = regtable::FieldForRegister(r);
    if (field && (fields.empty() || fields.back() != field)) fields.push_back(field);
  }
  return fields;
}

// A field's value as the device image keeps it.
uint32_t ImageValue(const DeviceImage& image, const regtable::Field& field) {
  // offset counts bytes from the start of the image; multi-byte values are copied out with memcpy
  // rather than read through a cast pointer.
  const uint8_t* at = reinterpret_cast<const uint8_t*>(&image) + field.offset;
  switch (field.kind) {
    case regtable::FieldKind::Code:
      return *at;
    case regtable::FieldKind::Word: {
      uint16_t value = 0;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    case regtable::FieldKind::Long:
    case regtable::FieldKind::Float: {
      uint32_t value = 0;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    case regtable::FieldKind::Receiver:
      break;
  }
  // A Receiver field is two bytes read with the first as the high one: bytes 0x12, 0x34 give
  // 0x1234.
  return at[0] * 256u + at[1];
}

// A value in the user's words: a selector's item, a speed's baud, a number with its unit.
QString ValueText(const regtable::Field& field, uint32_t value) {
  const QString unit =
      *field.unit ? QStringLiteral(" ") + QString::fromUtf8(field.unit) : QString();
  if (field.kind == regtable::FieldKind::Float) {
    float number = 0;
    // The 32 bits are reinterpreted as a float and shown with up to 7 significant digits.
    std::memcpy(&number, &value, sizeof number);
    return QString::number(number, 'g', 7) + unit;
  }
  // The two speed registers hold codes, so they are shown as the code's baud, with no unit.
  if (field.reg == reg::HR_int_scor || field.reg == reg::HR_uart2_scor)
    return QString::number(BaudOfCode(value));
  if (const regtable::Item* item = regtable::FindItem(field, value))
    return QString::fromUtf8(item->text).trimmed();
  return QString::number(value) + unit;
}

QString Label(const regtable::Field& field) { return QString::fromUtf8(field.label); }

// "вход: напряжение → ток; диапазон: 0...250В → 0...5мА"; a command is named only.
QString Changes(const std::vector<const regtable::Field*>& fields,
                const std::vector<uint32_t>& before, const DeviceImage& after) {
  QStringList parts;
  for (size_t i = 0; i < fields.size(); ++i) {
    const regtable::Field& field = *fields[i];
    // A command shows only its label, since it has no value before or after.
    if (field.group == regtable::FieldGroup::Command) {
      parts << Label(field);
    } else {
      parts << QStringLiteral("%1: %2 → %3")
                   .arg(Label(field), ValueText(field, before[i]),
                        ValueText(field, ImageValue(after, field)));
    }
  }
  return parts.join(QStringLiteral("; "));
}

QString Wanted(const std::vector<const regtable::Field*>& fields, const WriteRequest& request) {
  QStringList parts;
  for (const regtable::Field* field : fields) {
    // A two-register field can start one register before the request, which makes at equal to -1;
    // its value then reads as 0.
    const int at = field->reg - request.start;
    uint32_t value = at >= 0 && at < request.count ? request.values[at] : 0;
    // High word first: values 0x0001, 0x0002 give 0x00010002, that is 65538.
    if (regtable::RegisterCount(*field) == 2 && at >= 0 && at + 1 < request.count)
      value = (value << 16) | request.values[at + 1];
    parts << QStringLiteral("%1: %2").arg(Label(*field), ValueText(*field, value));
  }
  return parts.join(QStringLiteral("; "));
}

}  // namespace

WriteResult WriteRegisters(Frame& window, const WriteRequest& request) {
  WriteResult result;
  // Any count other than 2 is taken as 1.
  const uint16_t count = request.count == 2 ? 2 : 1;
  const std::vector<const regtable::Field*> fields = FieldsOf(request.start, count);
  // The old values are taken before the write, so that the confirmation can show each change from
  // old to new.
  std::vector<uint32_t> before;
  for (const regtable::Field* field : fields)
    before.push_back(ImageValue(window.connection().Image, *field));
  const uint32_t code = window.connection().OpenLink();
  if (code != 0) {
    // Nothing was sent; the user must not take the silence for a write.
    window.ListBox1->show();
    window.ListBox1->addLine(QString::fromUtf8(err_initPort(code)));
    window.StatusBar1->setPanelText(
        kMessagePanel,
        QStringLiteral("не записано: %1: порт не открылся").arg(Wanted(fields, request)));
    return result;
  }
  result.opened = true;
  // The request is recorded before it is sent.
  if (request.noteLastRequest)
    window.connection().MainLink.lastRequest = LastRequestRec{reg::kWriteMultiple, request.start};
  result.status = window.connection().MainLink.write(
      request.start, request.values, count,
      request.secondExport ? WriteExport::SecondExport : WriteExport::Register);
  // This is noted before the packet view and status bar change, so every sent write updates the
  // last address whether or not it was confirmed.
  window.connection().NoteExchange(window.connection().MainLink.address, result.status);
  if (request.showPacket) window.ShowPacket();
  if (result.status == 0) {
    // On confirmation the image takes the written words; Changes then reads the new values back
    // from it.
    for (uint16_t i = 0; i < count; ++i) {
      StoreHoldingRegister(window.connection().Image, static_cast<uint16_t>(request.start + i),
                           request.values[i]);
    }
    window.StatusBar1->setPanelText(kMessagePanel,
                                    QStringLiteral("записано: %1, прибор подтвердил")
                                        .arg(Changes(fields, before, window.connection().Image)));
  } else {
    const QString line = QString::fromStdString(window.connection().StatusText(result.status));
    if (request.statusLine) window.ListBox1->addLine(line);
    // The status in words only; the packet's bytes are in the information list.
    QString reason = QString::fromStdString(CodecStatusText(result.status)).trimmed();
    // A status the codec has no words for falls back to the full status line.
    if (reason.isEmpty()) reason = line.trimmed();
    window.StatusBar1->setPanelText(kMessagePanel,
                                    QStringLiteral("не записано: %1, прибор не подтвердил (%2)")
                                        .arg(Wanted(fields, request), reason));
  }
  // This is reached on both outcomes, so every opened write closes the link.
  window.connection().CloseLink();
  // Every control that shows what was written shows what the device now holds.
  if (result.status == 0) window.ShowWritten(request.start, count);
  return result;
}

WriteResult WriteRegister(Frame& window, uint16_t start, uint16_t value) {
  WriteRequest request;
  request.start = start;
  request.values[0] = value;
  // count stays 1 from WriteRequest's default, and the other flags keep their defaults too.
  return WriteRegisters(window, request);
}

namespace {

const char kEnterValue[] = "введите значение";
const char kConversionError[] = "ошибка преобразования значения";

bool EmptyRefused(const char* field, const QString& text, EmptyText empty) {
  // Blanks count as empty; the argument empty chooses which message is shown.
  if (!text.trimmed().isEmpty()) return false;
  ShowMessage(FieldMessage(
      field, QString::fromUtf8(empty == EmptyText::AskForValue ? kEnterValue : kConversionError)));
  return true;
}

}  // namespace

QString FieldMessage(const char* field, const QString& text) {
  QString name = QString::fromUtf8(field);
  // Only the first letter is raised to upper case; the rest of the label stays as it is.
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return name + QStringLiteral(": ") + text;
}

QString RangeMessage(const char* field, int64_t min, int64_t max) {
  return FieldMessage(field, QStringLiteral("значение должно быть от %1 до %2").arg(min).arg(max));
}

std::optional<int64_t> TypedInteger(const char* field, const QString& text, EmptyText empty,
                                    int64_t min, int64_t max) {
  if (EmptyRefused(field, text, empty)) return std::nullopt;
  bool ok = false;
  // Only base 10 is accepted, so "0x10" fails and goes to the check below.
  const qlonglong value = text.trimmed().toLongLong(&ok, 10);
  if (!ok) {
    // Digits that overflow 64 bits are still a number, only far out of range.
    const QString digits = text.trimmed();
    // An optional leading minus followed only by digits counts as a number. So
    // "99999999999999999999" gets the range message, while "12a" or a lone "-" gets the conversion
    // error.
    const bool number = !digits.isEmpty() &&
                        std::all_of(digits.begin() + (digits[0] == QLatin1Char('-') ? 1 : 0),
                                    digits.end(), [](QChar c) { return c.isDigit(); }) &&
                        digits != QStringLiteral("-");
    ShowMessage(number ? RangeMessage(field, min, max)
                       : FieldMessage(field, QString::fromUtf8(kConversionError)));
    return std::nullopt;
  }
  if (value < min || value > max) {
    ShowMessage(RangeMessage(field, min, max));
    return std::nullopt;
  }
  return value;
}

std::optional<double> TypedNumber(const char* field, const QString& text, EmptyText empty) {
  if (EmptyRefused(field, text, empty)) return std::nullopt;
  QString normal = text.trimmed();
  // The user's decimal separator and any comma both become a point, and the C locale then parses
  // the text: "1,5" reads as 1.5 wherever the program runs.
  const QString point = QLocale::system().decimalPoint();
  if (point != QStringLiteral(".")) normal.replace(point, QStringLiteral("."));
  normal.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = QLocale::c().toDouble(normal, &ok);
  if (!ok || !std::isfinite(value)) {
    ShowMessage(FieldMessage(field, QString::fromUtf8(kConversionError)));
    return std::nullopt;
  }
  return value;
}
