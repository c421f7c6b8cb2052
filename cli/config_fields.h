// The configuration's fields, as the CLI names them: they live in the core's configuration
// library, shared with the window.
#pragma once

#include "config/fields.h"

namespace cli {

using config::ConfigField;
using config::ConfigFields;
using config::FieldGroup;
using config::FieldKind;
using config::FieldMeaning;
using config::FieldName;
using config::FieldNumber;
using config::FieldRangeError;
using config::FieldRegisterCount;
using config::FieldValue;
using config::FindField;
using config::IsCalibrationField;
using config::IsDutyField;
using config::RegisterName;

}  // namespace cli
