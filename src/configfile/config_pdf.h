// A device's configuration as a PDF page, laid out as the accuracy protocol is: the device,
// its version and line, the date, and every field with its value, meaning and unit.
// Needs a QGuiApplication (the offscreen platform will do).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "config/configuration.h"

QByteArray ConfigurationPdf(const config::Configuration& device, const LineSettings& line,
                            const QDateTime& when);

// The heading of a field's group: "калибровка", "линия RS-485"…
QString FieldGroupTitle(config::FieldGroup group);
// A field's name as a person reads it, with its unit: "частота ПНЧ при 0%, Гц".
QString FieldTitle(const config::ConfigField& field);
// A value as a person reads it: the selector's item or the number ("4-20 мА", "0.1").
QString FieldShown(const config::ConfigField& field, uint32_t value);
