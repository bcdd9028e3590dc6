#pragma once

#include "database/data_module_support.h"

#include <initializer_list>
#include <span>

class TRECORDCLASS;

// The fields of a record read from a transfer file, checked against the
// columns they are stored in before anything is stored, as this program
// writes them: an integer is a whole decimal number within 32 bits (empty
// reads as 0); the record's own number and the records it must refer to
// (`positive`) are above 0, references that may be empty (`optional`) 0 or
// above; DELETED is 0 or a hide level of "Delete Records" (1 to 3); a date
// is a day number of a date the program can hold (0 or empty for none); a
// text holds no control character but tabs and line breaks. Raises
// ETAMRIXERROR naming the column and the value when a field fails.
void CheckIncomingFields(const TRECORDCLASS& record, std::span<const TFieldColumn> columns,
                         std::initializer_list<const char*> positive, std::initializer_list<const char*> optional = {});
