// The write transaction that every page's write handler makes, and the checks of a typed
// value before anything is sent.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class Frame;

struct WriteRequest {
  uint16_t start = 0;
  uint16_t values[2] = {0, 0};   // register order: a 32-bit quantity has its high word first
  uint16_t count = 1;            // 1 or 2
  bool showPacket = true;        // a few handlers keep the packet view on the exchange before
  bool noteLastRequest = false;  // put function 16 and the start into MainLink.lastRequest first
  bool secondExport = false;     // send through mbWrite_holding_register (HR 2055)
  bool statusLine = true;        // a refusal adds its StatusText line to ListBox1
};

struct WriteResult {
  bool opened = false;  // false: the port did not open and nothing was sent
  uint16_t status = 0;  // the codec's status when opened
  bool confirmed() const { return opened && status == 0; }
};

// Opens the main link, sends the write, shows the packet, lets the codec judge the reply,
// copies the written values into the device image on status 0 (or adds the status line),
// and closes the link whatever happened. A port that does not open is said in the
// information list, and nothing is sent.
WriteResult WriteRegisters(Frame& window, const WriteRequest& request);
// The same for one register.
WriteResult WriteRegister(Frame& window, uint16_t start, uint16_t value);

// How an empty text is taken: asked for ("введите значение") or a failed conversion
// ("ошибка преобразования значения").
enum class EmptyText { AskForValue, ConversionError };

// A typed decimal integer that must lie in min..max; anything else shows its message box and
// gives nothing, so that nothing is sent. Blanks around the number are allowed.
// field: the register table's label, which starts every message, so the user knows which
// of the page's boxes is meant.
std::optional<int64_t> TypedInteger(const char* field, const QString& text, EmptyText empty,
                                    int64_t min, int64_t max);
// A typed finite number; "," and the user's decimal separator both mark the decimals.
std::optional<double> TypedNumber(const char* field, const QString& text, EmptyText empty);

// A message about a typed value: "Заказанный диапазон, min: введите значение".
QString FieldMessage(const char* field, const QString& text);
// The message for a number outside its range.
QString RangeMessage(const char* field, int64_t min, int64_t max);
