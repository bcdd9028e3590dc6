#pragma once

#include "core/tamrix_error.h"

// The mathematical error: bad arguments to a numeric routine or a singular
// system. Callers that only want the message catch ETAMRIXERROR.
class EMathError : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};
