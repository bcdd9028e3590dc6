#pragma once

#include "database/exchange/record_placer.h"

#include <QString>

class QWidget;

// The question about a patient entered at the same moment as one in the
// named database whose names or date of birth differ (or, with candidates,
// about one of several patients there whom nothing tells apart), `action`
// what is being done ("added", "copied"), asked in a touch message box
// ("Yes to all" and "No to all" answer it for every such patient of the
// run; a "Yes to all" never picks one of several).
TRecordPlacer::TSamePatient AskSamePatient(QWidget* owner, const TRecordPlacer::TConflict& conflict,
                                           const QString& database, const QString& action, bool& forAll);
