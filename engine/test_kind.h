#pragma once

class TTESTCLASS;

// True for a test of the EOG kind of the test-method module (the last call
// came through its EOG entry). An EOG records one eye on each channel.
bool IsEogKind(const TTESTCLASS& test);
