#pragma once

#include <QString>

// A table, column or procedure name of the program's own, checked before
// it is put into SQL text: letters, digits, "_" and "$", starting with a
// letter. Returns it in capitals; anything else raises ETAMRIXERROR.
QString CheckedIdentifier(const QString& name);
