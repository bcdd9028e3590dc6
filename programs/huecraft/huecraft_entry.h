#pragma once

class THuecraftForm;
class TSimulatedStation;

// Huecraft, the colour calibration program: the program folder as working
// folder, the main window and the message loop. With "--simulate" it runs
// on the simulated station, whose IL1700 answers on COM1 and COM2.
int HuecraftEntry(int argc, char** argv);

// On the simulated station the operator obeys the run's set-up boxes: each
// one confirmed sets the station's meter up for it.
void ConnectSimulatedMeter(THuecraftForm& form, TSimulatedStation& station);
