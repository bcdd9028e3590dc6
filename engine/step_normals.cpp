#include "engine/test_model.h"

// The normal limits of a step's markers come from the normal values of the
// database (subject, eye, pupil size and the step's stimulus). Until the
// protocol services look them up here, markers keep the limits they have
// and their "normals found" flag stays as it is.
void TSTEPCLASS::LoadNormals() {}
