/*
 * Marks a test as EOG kind when the engine state's VEP/ERG entry flag is false.
 */
#include "engine/test_kind.h"

#include "engine/engine_context.h"
#include "engine/test_model.h"

bool IsEogKind(const TTESTCLASS& test) { return !test.Context().State().VepErgKind; }
