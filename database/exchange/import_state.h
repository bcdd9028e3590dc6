#pragma once

#include "database/exchange/record_identity.h"
#include "database/sql_base.h"

#include <QHash>
#include <QSet>

// The state of the import in progress (TSQLBASE::ImportFromFile).
struct TSQLBASE::TImportState {
    TExchangeCounts counts;
    // The numbers here of the file's patients, protocols and tests that were
    // brought in or found here, by their numbers in the file.
    QHash<int32_t, int32_t> subjects;
    QHash<int32_t, int32_t> protocols;
    QHash<int32_t, int32_t> tests;
    // Patients of the file the operator left out.
    QSet<int32_t> leftOutSubjects;
    // A save was refused because another station writes the same records.
    bool otherStation = false;
};
