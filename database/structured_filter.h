#pragma once

#include "database/sql_conditions.h"

#include <QList>
#include <QString>

// A column that the operator's structured filter may name: its name, the
// SQL text it stands for, and the kind of its values.
struct TFilterColumn {
    enum Kind { Text, Integer, Date };
    QString name;
    QString expression;
    Kind kind = Text;
};

// Reads the operator's own filter of a list, the text after "SQL:", into one
// condition. The filter is a small language, never SQL text:
//
//   filter    := part { AND part | OR part }      (AND binds first)
//   part      := "(" filter ")" | condition
//   condition := COLUMN op value
//              | COLUMN STARTING WITH text | COLUMN CONTAINING text
//              | COLUMN LIKE text | COLUMN IS NULL | COLUMN IS NOT NULL
//   op        := = | <> | < | <= | > | >=
//   value     := 'text' ('' for a quote) | number | date
//
// Words are read without regard to case. COLUMN is one of `columns`; a value
// must suit the column (a number of 32 bits for a whole-number column, a
// date in the short date form for a date column); the text operators take
// text columns only. Every value goes in as a bound value. False, with
// `problem` naming the part not understood, for anything else; `condition`
// is left alone then.
bool ParseStructuredFilter(const QString& text, const QList<TFilterColumn>& columns, TSqlConditions& condition,
                           QString& problem);
