// The in-memory image of the transducer's registers, filled by the reply codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#pragma pack(push, 1)
struct DeviceImage {
  uint8_t reserved0[2];
  uint8_t typ_transformer;    // HR 0
  uint8_t inp_range;          // HR 1
  uint8_t typ_output1;        // HR 2
  uint8_t typ_output2;        // HR 3
  uint16_t nominalI_for75mB;  // HR 4
  uint8_t varDiapFreq;        // HR 5
  uint8_t st_main;            // HR 6
  uint8_t eprom_cmd;          // HR 7
  uint8_t varCalcFreq;        // HR 8
  uint8_t vartFreqUpdate;     // HR 9
  uint8_t enableUart2;        // HR 10
  uint8_t kol_rejectbits;     // HR 11
  uint32_t MinFreq;           // HR 12-13
  uint32_t MaxFreq;           // HR 14-15
  uint8_t reserved23;
  uint16_t PWML1;                // HR 16
  uint16_t minPWM1L;             // HR 17
  uint16_t maxPWM1L;             // HR 18
  uint16_t PWMH1;                // HR 19
  uint16_t minPWM1H;             // HR 20
  uint16_t maxPWM1H;             // HR 21
  uint16_t PWML2;                // HR 22
  uint16_t minPWM2L;             // HR 23
  uint16_t maxPWM2L;             // HR 24
  uint16_t PWMH2;                // HR 25
  uint16_t minPWM2H;             // HR 26
  uint16_t maxPWM2H;             // HR 27
  float minSCL;                  // HR 28-29
  float maxSCL;                  // HR 30-31
  uint8_t fAverPWM;              // HR 47
  uint8_t deviceUart2;           // HR 48 high byte
  uint8_t packetUart2;           // HR 48 low byte
  uint8_t num_parMI_forInput;    // HR 49
  uint8_t num_parMI_forOutput1;  // HR 50
  uint8_t num_parMI_forOutput2;  // HR 51
  uint16_t kTransI;              // HR 52
  uint16_t kTransU;              // HR 53
  uint16_t ResI;                 // HR 54
  uint16_t ResU;                 // HR 55
  uint8_t reserved70[10];
  uint32_t int_baud;       // from HR 2049
  uint8_t int_scor;        // HR 2049
  uint8_t int_sysnum;      // HR 2048
  uint8_t int_parity;      // HR 2050
  uint8_t int_stopbit;     // HR 2051
  uint32_t uart2_baud;     // from HR 2053
  uint8_t uart2_sysnum;    // HR 2052
  uint8_t uart2_scor;      // HR 2053
  uint8_t uart2_parity;    // HR 2054
  uint8_t uart2_stopbit;   // HR 2055
  uint16_t uart2_tUart;    // HR 2056
  uint8_t name[21];        // IR 512-516: length byte, then Windows-1251 text
  uint8_t version[21];     // IR 522-526: same form
  uint32_t izm_imp;        // IR 0-1
  float freq;              // IR 2-3
  uint8_t reserved148[4];  // IR 4-5
  float voltage;           // IR 6-7
  uint8_t reserved156[4];  // IR 8-9
  float current;           // IR 10-11
  uint8_t reserved164[4];  // IR 12-13
  uint16_t OCR1A;          // IR 14
  uint16_t OCR1B;          // IR 15
  uint16_t ICR1;           // IR 16
  uint8_t reserved174[4];  // IR 17-20
  float outputI_1;         // IR 21-22
  float outputI_2;         // IR 23-24
  float kFreq_proc;        // IR 25-26
  uint32_t freqCounts[7];  // IR 28-41
  uint8_t reserved218[4];  // IR 42-43
  float izm_znSCL;         // IR 44-45
  uint8_t tail[70];        // the image is 296 bytes; nothing past offset 225 is used
};
#pragma pack(pop)

static_assert(sizeof(DeviceImage) == 296, "device image size");
static_assert(offsetof(DeviceImage, typ_transformer) == 2, "image layout");
static_assert(offsetof(DeviceImage, nominalI_for75mB) == 6, "image layout");
static_assert(offsetof(DeviceImage, kol_rejectbits) == 14, "image layout");
static_assert(offsetof(DeviceImage, MinFreq) == 15, "image layout");
static_assert(offsetof(DeviceImage, MaxFreq) == 19, "image layout");
static_assert(offsetof(DeviceImage, PWML1) == 24, "image layout");
static_assert(offsetof(DeviceImage, maxPWM2H) == 46, "image layout");
static_assert(offsetof(DeviceImage, minSCL) == 48, "image layout");
static_assert(offsetof(DeviceImage, maxSCL) == 52, "image layout");
static_assert(offsetof(DeviceImage, fAverPWM) == 56, "image layout");
static_assert(offsetof(DeviceImage, kTransI) == 62, "image layout");
static_assert(offsetof(DeviceImage, ResU) == 68, "image layout");
static_assert(offsetof(DeviceImage, int_baud) == 80, "image layout");
static_assert(offsetof(DeviceImage, int_scor) == 84, "image layout");
static_assert(offsetof(DeviceImage, int_stopbit) == 87, "image layout");
static_assert(offsetof(DeviceImage, uart2_baud) == 88, "image layout");
static_assert(offsetof(DeviceImage, uart2_tUart) == 96, "image layout");
static_assert(offsetof(DeviceImage, name) == 98, "image layout");
static_assert(offsetof(DeviceImage, version) == 119, "image layout");
static_assert(offsetof(DeviceImage, izm_imp) == 140, "image layout");
static_assert(offsetof(DeviceImage, freq) == 144, "image layout");
static_assert(offsetof(DeviceImage, voltage) == 152, "image layout");
static_assert(offsetof(DeviceImage, current) == 160, "image layout");
static_assert(offsetof(DeviceImage, OCR1A) == 168, "image layout");
static_assert(offsetof(DeviceImage, ICR1) == 172, "image layout");
static_assert(offsetof(DeviceImage, outputI_1) == 178, "image layout");
static_assert(offsetof(DeviceImage, outputI_2) == 182, "image layout");
static_assert(offsetof(DeviceImage, kFreq_proc) == 186, "image layout");
static_assert(offsetof(DeviceImage, freqCounts) == 190, "image layout");
static_assert(offsetof(DeviceImage, izm_znSCL) == 222, "image layout");

// 32-bit values in two registers, high word in the lower-numbered register.
inline uint32_t JoinWords(uint16_t high, uint16_t low) {
  return (static_cast<uint32_t>(high) << 16) | low;
}
inline uint16_t HighWord(uint32_t value) { return static_cast<uint16_t>(value >> 16); }
inline uint16_t LowWord(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline float BitsToFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline float WordsToFloat(uint16_t high, uint16_t low) { return BitsToFloat(JoinWords(high, low)); }

// The name or version field as UTF-8 text (the field holds Windows-1251 bytes).
std::string DeviceText(const uint8_t (&field)[21]);
