#pragma once

#include <QMap>
#include <QString>

// Serial ports are named "COM1", "COM2", ... as in the settings. Each name
// maps to a device path: "COM1".."COM4" to /dev/ttyS0../dev/ttyS3 and
// "COM5" upwards to /dev/ttyUSB0, /dev/ttyUSB1, ... unless the table of
// overrides (name -> device path, names compared without regard to case)
// says otherwise. An empty result means the name is not a port name.
using ComPortMap = QMap<QString, QString>;

QString ComPortDevicePath(const QString& portName, const ComPortMap& overrides);

// The program-wide override table that every port opened from now on uses.
void SetComPortMap(const ComPortMap& overrides);
ComPortMap ComPortMapTable();
