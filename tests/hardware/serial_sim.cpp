/*
 * Starts a socat pair, skipping the test without it, maps the port name to its near end and speeds
 * the clock; TearDown undoes each step.
 */
#include "serial_sim.h"

#include "core/date_time.h"
#include "hardware/com_port_names.h"

void SerialSimTest::SetUp() {
    if (!pair_.Start(folder_.Path())) GTEST_SKIP() << "socat is not available";
    SetComPortMap({{QString::fromLatin1(comName_), pair_.NearPath()}});
    UseFastClock(4);
}

void SerialSimTest::TearDown() {
    sim_.Stop();
    pair_.Stop();
    SetComPortMap({});
    UseSystemClock();
}

