#pragma once

#include <QString>

// The captions that the database screens give the fields of a record (the
// labels of their detail fields), by table and column: the one source of
// those labels and of the messages that name a field. Empty for a column
// that no screen shows. The patient screen's captions are settings of their
// own (SubjectFieldCaption).
QString FieldCaption(const QString& table, const QString& column);
