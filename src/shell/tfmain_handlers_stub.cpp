// Empty handlers, replaced one by one by the subsystems' definitions.
#include "shell/tfmain.h"

// Each body does nothing, so any event or call reaching these members leaves the window and the
// link unchanged.
void TFmain::FormCreate() {}
void TFmain::FormActivate() {}
void TFmain::FormDeactivate() {}
void TFmain::FormClose() {}
void TFmain::CBportsChange() {}
void TFmain::CBscorChange() {}
void TFmain::CBparityChange() {}
void TFmain::CBstopbitChange() {}
void TFmain::EsysnumChange() {}
void TFmain::EsysnumKeyPress(QChar&) {}
// The bool reference is left as the caller set it, so a change of position is neither allowed nor
// refused here.
void TFmain::UpDown_adrChangingEx(bool&, int, int) {}
void TFmain::ToolButton_configClick() {}
void TFmain::N_configClick() {}
void TFmain::ToolButton_paramPortsClick() {}
void TFmain::N_paramPortsClick() {}
void TFmain::ToolButton_calibrClick() {}
void TFmain::N_closeClick() {}
void TFmain::N_close1Click() {}
void TFmain::N_spravkaClick() {}
void TFmain::N_aboutClick() {}
void TFmain::Ed_nameClick() {}
void TFmain::Ed_versionClick() {}
void TFmain::Timer_systemTimer() {}
void TFmain::ListBox1Click() {}
void TFmain::ListBox1DblClick() {}
void TFmain::LBsudaClick() {}
void TFmain::ShowPacket() {}
void TFmain::ReadDevice(bool) {}
void TFmain::ReadConfiguration() {}
// Returns 0 without any exchange with the device.
uint16_t TFmain::ReadCalibrationBlock() { return 0; }
// The int argument is ignored and 0 comes back for every value.
uint16_t TFmain::ReadPwmDuties(int) { return 0; }
void TFmain::BzaprosClick() {}
void TFmain::LEizm_impClick() {}
// No handler is connected to any frame signal here.
void TFmain::ConnectFrameHandlers() {}
