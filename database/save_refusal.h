#pragma once

#include "core/tamrix_error.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlError;

// What the engine said when it refused a statement: its SQL code, the codes
// of its status vector where this program's own call to the engine got
// them, its own words (for the program's log only), and whether the
// connection had stopped answering.
struct TEngineRefusal {
    int sqlCode = 0;
    QList<qint64> engineCodes;
    QString text;
    bool connectionLost = false;
};

// The refusal the SQL driver reports for a statement on the connection; the
// connection is asked whether it still answers.
TEngineRefusal RefusalOf(const QSqlDatabase& db, const QSqlError& error);

// What a refusal is, told by the engine's codes (never by its words): a key
// that another record holds already, a record it refers to that is gone, a
// value longer or larger than its column takes, another station's hold on
// or change of the row, the connection lost, or something else.
enum class TRefusalKind { KeyTaken, ReferenceGone, DoesNotFit, Conflict, ConnectionLost, Other };
TRefusalKind KindOf(const TEngineRefusal& refusal);

// A statement the engine refused, with the engine's words in its message
// (reads and procedures raise it); a save tells it with SaveRefused.
class EEngineRefused : public ETAMRIXERROR {
public:
    EEngineRefused(const QString& message, const TEngineRefusal& refusal)
        : ETAMRIXERROR(message), FRefusal(refusal) {}
    const TEngineRefusal& Refusal() const { return FRefusal; }

private:
    TEngineRefusal FRefusal;
};

// A save the engine refused, in the system's words; Kind() says why.
class ESaveRefused : public ETAMRIXERROR {
public:
    ESaveRefused(const QString& message, TRefusalKind kind) : ETAMRIXERROR(message), FKind(kind) {}
    TRefusalKind Kind() const { return FKind; }

private:
    TRefusalKind FKind;
};

// The engine's refusal of a save of the table's record ("Cannot save the
// changes" without a table), as the operator is told it: ESaveRefused, in
// the system's words; the engine's own text with its code goes to the
// program's log now. A value that does not fit its column names the field
// when `columns` (the text and number columns the save wrote) holds one,
// the fields when it holds a few; another station's hold on the record is
// BusyText; anything not known is "the database refused the record" with
// the engine's code.
ESaveRefused SaveRefused(const QString& table, const TEngineRefusal& refusal, const QStringList& columns = {});

// What the operator is told of a statement the engine refused outside a
// save (a read, a copy's write, a commit): the system's words by the kind
// of refusal, with the engine's SQL code; the engine's own text goes to the
// program's log now.
QString EngineRefusalText(const QSqlError& error);

// The words with the engine's SQL code after them ("... (error -902)"), or
// as they are when the engine gave none.
QString WithEngineCode(const QString& words, int sqlCode);

// What the operator is told of a save of the table's record that failed: an
// engine refusal met on the way and not yet told (EEngineRefused) as
// SaveRefused tells it, any other failure as it says itself.
QString SaveFailureText(const QString& table, const ETAMRIXERROR& failure);
