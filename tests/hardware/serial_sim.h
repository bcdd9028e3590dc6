#pragma once

#include "simulators/serial_sim.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QString>

// A test on the near end of a socat pair, mapped to the port name `comName`,
// with the far end served by a simulated instrument and a fast clock.
// Skipped when socat is missing.
class SerialSimTest : public ::testing::Test {
protected:
    explicit SerialSimTest(const char* comName) : comName_(comName) {}
    void SetUp() override;
    void TearDown() override;
    void Serve(InstrumentSim::Handler handler) { ASSERT_TRUE(sim_.Start(pair_.FarPath(), std::move(handler))); }

    TestFolder folder_;
    PtyPair pair_;
    InstrumentSim sim_;

private:
    const char* comName_;
};

