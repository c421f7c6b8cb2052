#include "frame/device_write.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "device/register_map.h"
#include "devicecodec/devicecodec.h"
#include "frame/connection.h"
#include "frame/frame.h"
#include "platform/message_box.h"
#include "portlib/portlib.h"
#include "widgets/boxes.h"

WriteResult WriteRegisters(Frame& window, const WriteRequest& request) {
  WriteResult result;
  const uint32_t code = window.connection().OpenLink();
  if (code != 0) {
    // Nothing was sent; the user must not take the silence for a write.
    window.ListBox1->show();
    window.ListBox1->addLine(QString::fromUtf8(err_initPort(code)));
    return result;
  }
  result.opened = true;
  if (request.noteLastRequest)
    window.connection().MainLink.lastRequest = LastRequestRec{reg::kWriteMultiple, request.start};
  const uint16_t count = request.count == 2 ? 2 : 1;
  result.status = window.connection().MainLink.write(
      request.start, request.values, count,
      request.secondExport ? WriteExport::SecondExport : WriteExport::Register);
  if (request.showPacket) window.ShowPacket();
  if (result.status == 0) {
    for (uint16_t i = 0; i < count; ++i) {
      StoreHoldingRegister(window.connection().Image, static_cast<uint16_t>(request.start + i),
                           request.values[i]);
    }
  } else if (request.statusLine) {
    window.ListBox1->addLine(QString::fromStdString(window.connection().StatusText(result.status)));
  }
  window.connection().CloseLink();
  return result;
}

WriteResult WriteRegister(Frame& window, uint16_t start, uint16_t value) {
  WriteRequest request;
  request.start = start;
  request.values[0] = value;
  return WriteRegisters(window, request);
}

namespace {

const char kEnterValue[] = "введите значение";
const char kConversionError[] = "ошибка преобразования значения";

bool EmptyRefused(const char* field, const QString& text, EmptyText empty) {
  if (!text.trimmed().isEmpty()) return false;
  ShowMessage(FieldMessage(
      field, QString::fromUtf8(empty == EmptyText::AskForValue ? kEnterValue : kConversionError)));
  return true;
}

}  // namespace

QString FieldMessage(const char* field, const QString& text) {
  QString name = QString::fromUtf8(field);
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
  const qlonglong value = text.trimmed().toLongLong(&ok, 10);
  if (!ok) {
    // Digits that overflow 64 bits are still a number, only far out of range.
    const QString digits = text.trimmed();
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
