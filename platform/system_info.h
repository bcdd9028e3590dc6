#pragma once

#include <QString>
#include <cstdint>

// Facts about the computer for the system information list.

// The computer's host name.
QString SystemComputerName();

// The name of the logged-in user (from the password database, else $USER).
QString SystemUserName();

// The kernel version as "<major>.<minor> (<build>.<product name>)", for
// example "6.1 (0.Debian GNU/Linux 12 (bookworm))"; empty when it cannot be
// read.
QString SystemVersionText();

// Physical memory in bytes, 0 when it cannot be read.
uint64_t SystemTotalMemoryBytes();
