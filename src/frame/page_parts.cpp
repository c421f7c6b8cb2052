/*
 * Draws the program's icons in code and makes the widgets the pages are built from. It also maps
 * selector indexes to register values and back through the register table. Each picture is painted
 * on a transparent square canvas. The selector helpers read a field's items when it has them, else
 * count from its minimum.
 */
#include "frame/page_parts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "device/speed_table.h"
#include "widgets/dropdownlist.h"
#include "widgets/edit.h"
#include "widgets/radiogroup.h"
#include "widgets/updown.h"

namespace {

QPixmap canvas(int size) {
  // Filled transparent, so anything left unpainted shows the button behind it.
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  return pm;
}

}  // namespace

QIcon startPicture() {
  QPixmap pm = canvas(20);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 90, 0), 1));
  p.setBrush(QColor(40, 170, 40));
  p.drawPolygon(QPolygonF({QPointF(5, 2), QPointF(18, 10), QPointF(5, 18)}));
  return QIcon(pm);
}

QIcon stopPicture() {
  QPixmap pm = canvas(20);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 0, 0), 1));
  p.setBrush(QColor(210, 40, 40));
  p.drawRoundedRect(QRectF(3, 3, 14, 14), 2, 2);
  return QIcon(pm);
}

QIcon toolPicture(ToolPicture kind) {
  QPixmap pm = canvas(20);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(20, 40, 90);
  switch (kind) {
    case ToolPicture::Config:  // three sliders
      p.setPen(QPen(ink, 1.5));
      // The rails are at y 4, 10 and 16; the knobs below sit on them at different x.
      for (int i = 0; i < 3; ++i) p.drawLine(QPointF(3, 4 + 6 * i), QPointF(17, 4 + 6 * i));
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(166, 202, 240));
      for (const QPointF& knob : {QPointF(7, 4), QPointF(13, 10), QPointF(9, 16)}) {
        p.drawRect(QRectF(knob.x() - 2, knob.y() - 2.5, 4, 5));
      }
      break;
    case ToolPicture::Ports:  // a nine-pin connector
      p.setPen(QPen(ink, 1.5));
      p.setBrush(QColor(200, 200, 200));
      p.drawPolygon(QPolygonF({QPointF(1, 5), QPointF(19, 5), QPointF(16, 15), QPointF(4, 15)}));
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      // Five pins sit on the upper row and four on the lower, the lower ones shifted by about half
      // a pitch.
      for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(4.5 + 2.75 * i, 8.5), 1, 1);
      for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(5.9 + 2.75 * i, 12), 1, 1);
      break;
    case ToolPicture::Calibration: {  // a dial with its pointer
      p.setPen(QPen(ink, 1.5));
      p.setBrush(Qt::white);
      // Angles count in sixteenths of a degree, so 0 to 180*16 draws the upper half of the circle.
      p.drawPie(QRectF(1, 3, 18, 18), 0, 180 * 16);
      p.setPen(QPen(QColor(200, 30, 30), 1.5));
      // The pointer runs from the dial's centre up to the right.
      p.drawLine(QPointF(10, 12), QPointF(15, 6));
      break;
    }
    case ToolPicture::Help: {
      p.setPen(QPen(ink, 1.5));
      p.setBrush(QColor(166, 202, 240));
      p.drawEllipse(QRectF(1.5, 1.5, 17, 17));
      QFont f = p.font();
      f.setBold(true);
      f.setPixelSize(13);
      p.setFont(f);
      // The question mark is centred in the whole 20-pixel square, in the bold 13-pixel font.
      p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case ToolPicture::Exit:  // a door and an arrow out of it
      p.setPen(QPen(ink, 1.5));
      p.setBrush(QColor(230, 200, 150));
      p.drawRect(QRectF(2, 2, 9, 16));
      p.setPen(QPen(QColor(200, 30, 30), 2));
      // An arrow shaft runs from inside the door to the right edge, then its two head strokes meet
      // at (18, 10).
      p.drawLine(QPointF(8, 10), QPointF(18, 10));
      p.drawLine(QPointF(15, 7), QPointF(18, 10));
      p.drawLine(QPointF(15, 13), QPointF(18, 10));
      break;
  }
  return QIcon(pm);
}

QIcon glyph(Glyph kind) {
  if (kind == Glyph::None) return QIcon();
  QPixmap pm = canvas(16);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Read: an arrow from the device down to the box; write: an arrow up into the device.
  const QColor color = kind == Glyph::Read ? QColor(0, 80, 170) : QColor(170, 60, 0);
  p.setPen(QPen(color, 2));
  // Both glyphs share the bar along the top.
  p.drawLine(QPointF(2, 2), QPointF(14, 2));
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  if (kind == Glyph::Read) {
    // Read: the shaft is under the bar and the head points down. Write: the head points up under
    // the bar and the shaft is below it.
    p.drawRect(QRectF(6.5, 4, 3, 5));
    p.drawPolygon(QPolygonF({QPointF(3, 9), QPointF(13, 9), QPointF(8, 15)}));
  } else {
    p.drawRect(QRectF(6.5, 10, 3, 5));
    p.drawPolygon(QPolygonF({QPointF(3, 10), QPointF(13, 10), QPointF(8, 4)}));
  }
  return QIcon(pm);
}

QIcon programIcon() {
  QPixmap pm = canvas(48);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(20, 40, 90), 2));
  p.setBrush(QColor(166, 202, 240));
  // The label text fills the top of the square, and the two strokes under it are drawn next.
  p.drawRoundedRect(QRectF(3, 3, 42, 42), 6, 6);
  p.setPen(QPen(QColor(20, 40, 90), 3));
  p.drawLine(QPointF(10, 31), QPointF(38, 31));  // the direct-current sign
  QPen dashed(QColor(20, 40, 90), 3);
  dashed.setDashPattern({2.0, 1.5});
  p.setPen(dashed);
  p.drawLine(QPointF(10, 38), QPointF(38, 38));
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(14);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(3, 6, 42, 20), Qt::AlignCenter, QStringLiteral("R740"));
  return QIcon(pm);
}

QLabel* makeLabel(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

QToolButton* makeSpeedButton(Glyph kind, QWidget* parent, const QString& text) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(false);
  if (kind != Glyph::None) b->setIcon(glyph(kind));
  if (!text.isEmpty()) {
    b->setText(text);
    b->setToolButtonStyle(kind == Glyph::None ? Qt::ToolButtonTextOnly
                                              : Qt::ToolButtonTextBesideIcon);
  } else {
    // An icon-only button gets a fixed size; a text button sizes to its text.
    b->setFixedSize(24, 22);
  }
  return b;
}

DropDownList* makeDropDown(const QStringList& items, QWidget* parent) {
  auto* cb = new DropDownList(parent);
  cb->addItems(items);
  // No item is selected at first, so a page shows a blank until it sets one.
  cb->setItemIndex(-1);
  return cb;
}

RadioGroup* makeRadioGroup(const QString& caption, const QStringList& items, int columns,
                           QWidget* parent) {
  auto* rg = new RadioGroup(caption, parent);
  rg->setColumns(columns);
  rg->setItems(items);
  return rg;
}

Edit* makeEdit(const QString& text, QWidget* parent, int width) {
  auto* e = new Edit(text, parent);
  if (width > 0) e->setFixedWidth(width);
  return e;
}

void DigitKeyPress(QChar& key) {
  // Backspace and digits pass unchanged; any other key is replaced by a null QChar.
  if (key == QLatin1Char('\b') || (key >= QLatin1Char('0') && key <= QLatin1Char('9'))) return;
  key = QChar();
}

QStringList speedItems() {
  QStringList items;  // item index = speed code - 1
  const regtable::Field& speed = regtable::FieldOf(reg::HR_int_scor);
  // Items run from the field's min to its max code, each shown as that code's baud, so the item
  // index is the code minus min.
  for (unsigned code = speed.min; code <= speed.max; ++code) {
    items << QString::number(BaudOfCode(code));
  }
  return items;
}

QStringList itemTexts(regtable::List<regtable::Item> items) {
  QStringList texts;
  for (const regtable::Item& i : items) texts << QString::fromUtf8(i.text);
  return texts;
}

QStringList itemTexts(uint16_t reg, uint16_t first, uint16_t last) {
  QStringList texts;
  for (const regtable::Item& i : regtable::FieldOf(reg).items) {
    // first and last are inclusive and filter by item value, not by position.
    if (i.value >= first && i.value <= last) texts << QString::fromUtf8(i.text);
  }
  return texts;
}

void setTableRange(UpDown* updown, uint16_t reg) {
  const regtable::Field& field = regtable::FieldOf(reg);
  updown->setRange(static_cast<int>(regtable::OfferMin(field)),
                   static_cast<int>(regtable::OfferMax(field)));
  // A step of 1 leaves the UpDown's own increment untouched.
  if (field.step != 1) updown->setIncrement(static_cast<int>(field.step));
}

uint16_t SelectorValue(uint16_t reg, int index) {
  const regtable::Field& field = regtable::FieldOf(reg);
  // With items, index is a position in the item list; without them, it counts from min: min 1 and
  // index 2 give 3.
  if (field.items.size() != 0) return field.items[static_cast<size_t>(index)].value;
  return static_cast<uint16_t>(field.min + static_cast<uint32_t>(index));
}

int SelectorItem(uint16_t reg, uint32_t value) {
  const regtable::Field& field = regtable::FieldOf(reg);
  if (field.items.size() == 0) {
    // This is the inverse: min 1 and value 3 give index 2, and a value outside min..max gives -1.
    return value >= field.min && value <= field.max ? static_cast<int>(value - field.min) : -1;
  }
  for (size_t i = 0; i < field.items.size(); ++i) {
    if (field.items[i].value == value) return static_cast<int>(i);
  }
  // A value that no item has also gives -1.
  return -1;
}
