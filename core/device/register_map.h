// The transducer's register numbers (holding registers HR, input registers IR).
#pragma once

#include <cstdint>

namespace reg {

constexpr uint8_t kReadHolding = 3;
constexpr uint8_t kReadInput = 4;
constexpr uint8_t kWriteSingle = 6;
constexpr uint8_t kWriteMultiple = 16;

// Holding registers.
constexpr uint16_t HR_typ_transformer = 0;  // input kind: 0 voltage, 1 current
constexpr uint16_t HR_inp_range = 1;        // 0..7 voltage ranges, 8..11 current ranges
constexpr uint16_t HR_typ_output1 = 2;      // 0..3
constexpr uint16_t HR_typ_output2 = 3;      // 0..3
constexpr uint16_t HR_nominalI_for75mB = 4;
constexpr uint16_t HR_varDiapFreq = 5;      // 0..1
constexpr uint16_t HR_st_main = 6;          // operating mode 0..8
constexpr uint16_t HR_eprom_cmd = 7;        // 85 stores the PWM calibration
constexpr uint16_t HR_varCalcFreq = 8;      // 0..2
constexpr uint16_t HR_vartFreqUpdate = 9;   // counting interval 0..6
constexpr uint16_t HR_enableUart2 = 10;     // 0..1
constexpr uint16_t HR_kol_rejectbits = 11;  // 0..10
constexpr uint16_t HR_MinFreq = 12;         // 12-13, uint32
constexpr uint16_t HR_MaxFreq = 14;         // 14-15, uint32
constexpr uint16_t HR_PWML1 = 16;           // channel c: 16 + 6(c-1) lower duty
constexpr uint16_t HR_minPWM1L = 17;
constexpr uint16_t HR_maxPWM1L = 18;
constexpr uint16_t HR_PWMH1 = 19;  // channel c: 19 + 6(c-1) upper duty
constexpr uint16_t HR_minPWM1H = 20;
constexpr uint16_t HR_maxPWM1H = 21;
constexpr uint16_t HR_PWML2 = 22;
constexpr uint16_t HR_minPWM2L = 23;
constexpr uint16_t HR_maxPWM2L = 24;
constexpr uint16_t HR_PWMH2 = 25;
constexpr uint16_t HR_minPWM2H = 26;
constexpr uint16_t HR_maxPWM2H = 27;
constexpr uint16_t HR_minSCL = 28;       // 28-29, float
constexpr uint16_t HR_maxSCL = 30;       // 30-31, float
constexpr uint16_t HR_fAverPWM = 47;     // 0..1
constexpr uint16_t HR_Uart2Packet = 48;  // receiver kind * 256 + packet kind
constexpr uint16_t HR_num_parMI_forInput = 49;
constexpr uint16_t HR_num_parMI_forOutput1 = 50;
constexpr uint16_t HR_num_parMI_forOutput2 = 51;
constexpr uint16_t HR_kTransI = 52;
constexpr uint16_t HR_kTransU = 53;
constexpr uint16_t HR_ResI = 54;
constexpr uint16_t HR_ResU = 55;
constexpr uint16_t HR_int_sysnum = 2048;   // RS-485 address (regtable::kFirstAddress..)
constexpr uint16_t HR_int_scor = 2049;     // RS-485 speed code 1..6
constexpr uint16_t HR_int_parity = 2050;   // 0..2
constexpr uint16_t HR_int_stopbit = 2051;  // 1..2
constexpr uint16_t HR_uart2_sysnum = 2052;
constexpr uint16_t HR_uart2_scor = 2053;
constexpr uint16_t HR_uart2_parity = 2054;
constexpr uint16_t HR_uart2_stopbit = 2055;
constexpr uint16_t HR_uart2_tUart = 2056;  // pause between packets, ms

constexpr uint16_t kEepromStoreCommand = 85;

// Input registers.
constexpr uint16_t IR_izm_imp = 0;   // 0-1, uint32
constexpr uint16_t IR_freq = 2;      // 2-3, float
constexpr uint16_t IR_voltage = 6;   // 6-7, float
constexpr uint16_t IR_current = 10;  // 10-11, float
constexpr uint16_t IR_OCR1A = 14;
constexpr uint16_t IR_OCR1B = 15;
constexpr uint16_t IR_ICR1 = 16;
constexpr uint16_t IR_outputI_1 = 21;   // 21-22, float
constexpr uint16_t IR_outputI_2 = 23;   // 23-24, float
constexpr uint16_t IR_kFreq_proc = 25;  // 25-26, float
constexpr uint16_t IR_freqCounts = 28;  // 28-41, 7 x uint32
constexpr uint16_t IR_izm_znSCL = 44;   // 44-45, float
constexpr uint16_t IR_name = 512;       // 512-516, text
constexpr uint16_t IR_version = 522;    // 522-526, text
constexpr uint16_t kTextRegisters = 5;

}  // namespace reg
