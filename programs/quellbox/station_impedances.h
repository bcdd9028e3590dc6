#pragma once

class TGanzForm;
class TSimulatedStation;

// On the simulated station the patient's electrodes have impedances of a
// few kOhm, and the engineer plugs in the test load that "Set Zero (0k)" or
// "Set Gain (10k)" measures with, and takes it out again afterwards.
void ConnectSimulatedImpedances(TGanzForm& form, TSimulatedStation& station);
