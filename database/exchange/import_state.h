#pragma once

#include "database/exchange/record_placer.h"
#include "database/sql_base.h"

#include <QHash>

#include <memory>
#include <optional>

// The state of the import in progress (TSQLBASE::ImportFromFile).
struct TSQLBASE::TImportState {
    // Places the file's records (the one rule of record_placer.h), with the
    // shape of each kind's records as their data module maps its fields.
    std::unique_ptr<TRecordPlacer> placer;
    QHash<int, std::shared_ptr<TRecordPlacer::TShape>> shapes;
    // A save was refused because another station writes the same records.
    bool otherStation = false;
    // ... because another station's save held its row (or changed it since
    // the import began: then `heldAfresh`).
    std::optional<TRowKey> held;
    bool heldAfresh = false;
};
