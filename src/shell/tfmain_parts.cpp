/*
 * Draws the window's icons with QPainter on transparent square pixmaps and builds its widgets
 * through small factories, each handing the new widget to the given parent. The icon functions
 * share canvas for their transparent start, so only the painted pixels show. glyph paints the read
 * and write arrows that makeSpeedButton puts on its buttons. makeEdit keeps the edit's own width
 * unless a positive width is given.
 */
#include "shell/tfmain_parts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "widgets/dropdownlist.h"
#include "widgets/edit.h"
#include "widgets/radiogroup.h"

namespace {

// Filled with transparency because a new QPixmap's contents are undefined; without the fill the
// area outside the drawn shapes would show leftover pixels.
QPixmap canvas(int size) {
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
  // A right-pointing triangle in the 20-pixel square: its tip is at (18,10) and its base runs from
  // (5,2) to (5,18).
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

QIcon glyph(Glyph kind) {
  // None gives a null icon; makeSpeedButton also checks for None so that such a button gets no
  // icon at all.
  if (kind == Glyph::None) return QIcon();
  QPixmap pm = canvas(16);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Read: an arrow from the device down to the box; write: an arrow up into the device.
  const QColor color = kind == Glyph::Read ? QColor(0, 80, 170) : QColor(170, 60, 0);
  p.setPen(QPen(color, 2));
  p.drawLine(QPointF(2, 2), QPointF(14, 2));
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // Both kinds share the bar along the top. Read puts the shaft under it (y 4 to 9) with the
  // head's tip at the bottom (8,15); the other kind puts the shaft at the bottom (y 10 to 15) with
  // the tip at (8,4), just under the bar.
  if (kind == Glyph::Read) {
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
  p.drawRoundedRect(QRectF(3, 3, 42, 42), 6, 6);
  p.setPen(QPen(QColor(20, 40, 90), 3));
  p.drawLine(QPointF(10, 31), QPointF(38, 31));  // the direct-current sign
  QPen dashed(QColor(20, 40, 90), 3);
  // The dash pattern is in units of the pen width, so at width 3 this gives 6-pixel dashes with
  // 4.5-pixel gaps.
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
  // With text, the button shows text alone when there is no glyph and text beside the icon
  // otherwise; without text it gets a fixed 24x22 size that fits the icon alone.
  if (!text.isEmpty()) {
    b->setText(text);
    b->setToolButtonStyle(kind == Glyph::None ? Qt::ToolButtonTextOnly
                                              : Qt::ToolButtonTextBesideIcon);
  } else {
    b->setFixedSize(24, 22);
  }
  return b;
}

DropDownList* makeDropDown(const QStringList& items, QWidget* parent) {
  auto* cb = new DropDownList(parent);
  cb->addItems(items);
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
  // A width of 0 or less keeps the edit's own sizing.
  if (width > 0) e->setFixedWidth(width);
  return e;
}

// Baud rates from 4800 to 115200 in ascending order; each call returns a new list.
QStringList speedItems() {
  return {QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("19200"),
          QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")};
}
