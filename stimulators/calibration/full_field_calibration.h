#pragma once

// Makes the full-field module show this library's calibration screens: the
// background luminance calibration before a test and the calibration
// screen of Calibrate mode 1. Call once at start-up, after the module's
// entries are registered.
void RegisterFullFieldCalibration();
