#pragma once

#include "hardware/calibration_record.h"
#include "programs/huecraft/calibration_results.h"

class TCELLS;

// The tables of Huecraft's text files, one cell a value: the report of a
// calibration record and the raw readings of the last run. Reals have five
// significant digits, integers are plain, dates read DD/MM/YYYY hh:mm:ss.
void BuildReportTable(const TCalibrationRecord& r, TCELLS& cells);
// The LED section only with `ledRaw`, the xenon section only with
// `xenonRaw`.
void BuildRawDataTable(const TCalibrationRecord& r, const THuecraftTables& t, bool ledRaw, bool xenonRaw,
                       TCELLS& cells);
// Writes a table as a tab-separated text file, created anew.
void WriteTableFile(const TCELLS& cells, const QString& fileName);
