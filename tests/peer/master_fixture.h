// MainLink pointed at a pseudo-terminal served by PtyPeer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "devicecodec/devicecodec.h"
#include "frame/connection.h"
#include "modbuslib/modbuslib.h"
#include "platform/serial_handle.h"
#include "portlib/portlib.h"
#include "pty_peer.h"

class MasterOnPty : public ::testing::Test {
 protected:
  Connection conn;  // the window\'s links, made afresh for each test

  void SetUp() override {
    ASSERT_TRUE(peer.ok());
    SetLinkPortName(conn.MainLink, peer.slavePath());
    conn.MainLink.baud = 9600;
    conn.MainLink.speedCode = 2;
    conn.MainLink.address = 1;
    conn.MainLink.parity = 0;
    conn.MainLink.stopBits = 1;
    conn.MainLink.dataBits = 8;
    ComputeTimeouts(2, 32, conn.MainLink.timeouts);
    conn.MainLink.lastRequest = LastRequestRec{};
    std::memset(&conn.Image, 0, sizeof conn.Image);
    // Replies come as fast as the machine allows; a loaded one must not turn them into silence.
    SetReplyLatencyAllowance(2000);
  }
  void TearDown() override {
    conn.CloseLink();
    SetReplyLatencyAllowance(0);
    peer.Stop();
  }
  void Open() { ASSERT_EQ(conn.OpenLink(), 0u) << err_initPort(conn.OpenLink()); }

  static double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  }

  TempRuntimeDir runtime;
  PtyPeer peer;
};
