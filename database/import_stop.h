#pragma once

#include "core/tamrix_error.h"

// Ends an import as a whole wherever it is met, also inside a save that
// would otherwise report a refusal of its own and let the import go on: a
// signal that asks the program to end, or a disk about to fill. The import
// rolls back and shows the message.
class EImportStop : public ETAMRIXERROR {
public:
    using ETAMRIXERROR::ETAMRIXERROR;
};

// Why an import stopped at a signal.
inline QString ImportSignalText(int signal) {
    return QStringLiteral("The import was stopped: the program was asked to end (signal %1)").arg(signal);
}
