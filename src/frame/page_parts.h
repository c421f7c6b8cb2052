// Small builders shared by the files that lay out the main window.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "device/register_table.h"

class DropDownList;
class Edit;
class QChar;
class QLabel;
class QToolButton;
class QWidget;
class RadioGroup;
class UpDown;

enum class Glyph { None, Read, Write };

// Pictures drawn at run time: the tool bar's buttons, the speed buttons' read and write
// glyphs, and the program's icon.
QIcon startPicture();
QIcon stopPicture();
enum class ToolPicture { Config, Ports, Calibration, Help, Exit };
QIcon toolPicture(ToolPicture kind);
QIcon glyph(Glyph kind);
QIcon programIcon();

// Gives the object its control name, so that it can be found by name as well.
template <class T>
T* named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}
#define NAMED(member, expr) member = named(expr, #member)

QLabel* makeLabel(const QString& text, QWidget* parent);
QToolButton* makeSpeedButton(Glyph kind, QWidget* parent, const QString& text = QString());
DropDownList* makeDropDown(const QStringList& items, QWidget* parent);
RadioGroup* makeRadioGroup(const QString& caption, const QStringList& items, int columns,
                           QWidget* parent);
Edit* makeEdit(const QString& text, QWidget* parent, int width = 0);

// The key filter of the numeric edits: digits and backspace pass, any other key is dropped.
void DigitKeyPress(QChar& key);

// The six line speeds as the selectors list them.
QStringList speedItems();

// The texts of the register table's items, in their order.
QStringList itemTexts(regtable::List<regtable::Item> items);
// The items of the field at reg whose values lie in first..last.
QStringList itemTexts(uint16_t reg, uint16_t first = 0, uint16_t last = 0xFFFF);
// The register value that item index of the selector of the field at reg stands for: the
// selector lists the field's items, or its numbers min..max when it has none.
uint16_t SelectorValue(uint16_t reg, int index);
// The item of that selector that stands for value; -1 for none.
int SelectorItem(uint16_t reg, uint32_t value);
// The span and step the table offers for the field at reg.
void setTableRange(UpDown* updown, uint16_t reg);
