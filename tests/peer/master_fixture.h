// MainLink pointed at a pseudo-terminal served by PtyPeer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "devicecodec/devicecodec.h"
#include "frame/main_link.h"
#include "modbuslib/modbuslib.h"
#include "platform/serial_handle.h"
#include "portlib/portlib.h"
#include "pty_peer.h"

class MasterOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.ok());
    SetLinkPortName(MainLink, peer.slavePath());
    MainLink.baud = 9600;
    MainLink.speedCode = 2;
    MainLink.address = 1;
    MainLink.parity = 0;
    MainLink.stopBits = 1;
    MainLink.dataBits = 8;
    ComputeTimeouts(2, 32, MainLink.timeouts);
    MainLink.lastRequest = LastRequestRec{};
    std::memset(&Image, 0, sizeof Image);
    // Replies come as fast as the machine allows; a loaded one must not turn them into silence.
    SetReplyLatencyAllowance(2000);
  }
  void TearDown() override {
    CloseLink();
    SetReplyLatencyAllowance(0);
    peer.Stop();
  }
  void Open() { ASSERT_EQ(OpenLink(), 0u) << err_initPort(OpenLink()); }

  static double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  }

  TempRuntimeDir runtime;
  PtyPeer peer;
};
