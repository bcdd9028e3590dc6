#include "database/save_refusal.h"

#include "database/engine_status.h"
#include "database/lock_wait.h"

#include <QDebug>
#include <QSqlError>

namespace {

// The SQL codes of the refusals the system tells in words of its own.
constexpr int kKeyTaken = -803;       // a primary or unique key another record holds
constexpr int kReferenceGone = -530;  // a foreign key whose record is not there
constexpr int kDoesNotFit = -802;     // a text longer or a number larger than its column
constexpr int kConflict = -913;       // a deadlock, or a row another transaction changed
constexpr int kRuleBroken = -297;     // a check of the database's own that the record does not pass

// The fields a value that does not fit may be in, as the operator reads
// them; the save names no more than these.
constexpr int kNamedFields = 6;

QString DoesNotFitText(const QStringList& columns) {
    if (columns.size() == 1)
        return QStringLiteral("the field %1 holds a value longer or larger than its column takes").arg(columns.first());
    if (!columns.isEmpty() && columns.size() <= kNamedFields)
        return QStringLiteral("one of the fields %1 holds a value longer or larger than its column takes")
            .arg(columns.join(QStringLiteral(", ")));
    return QStringLiteral("a field holds a value longer or larger than its column takes");
}

// The words for a refusal that a save and any other statement tell alike;
// none for the other kinds.
QString SharedRefusalText(TRefusalKind kind, const QStringList& columns) {
    switch (kind) {
        case TRefusalKind::KeyTaken: return QStringLiteral("the database holds a record of the same key already");
        case TRefusalKind::ReferenceGone:
            return QStringLiteral("a record it refers to is no longer in the database");
        case TRefusalKind::DoesNotFit: return DoesNotFitText(columns);
        default: return {};
    }
}

}  // namespace

QString WithEngineCode(const QString& words, int sqlCode) {
    return sqlCode != 0 ? words + QStringLiteral(" (error %1)").arg(sqlCode) : words;
}

TEngineRefusal RefusalOf(const QSqlDatabase& db, const QSqlError& error) {
    TEngineRefusal refusal;
    refusal.sqlCode = error.nativeErrorCode().toInt();
    refusal.text = error.text();
    // A connection that is not open has lost its database; one whose
    // attachment the driver does not show is taken to answer.
    const isc_db_handle attachment = AttachmentOf(db);
    refusal.connectionLost = !db.isOpen() || (attachment != 0 && !AttachmentAnswers(attachment));
    return refusal;
}

TRefusalKind KindOf(const TEngineRefusal& refusal) {
    if (refusal.connectionLost) return TRefusalKind::ConnectionLost;
    // A lock the engine would not wait for shares its SQL code with refusals
    // of other kinds: its own code tells it.
    for (const qint64 code : refusal.engineCodes)
        if (code == isc_lock_conflict || code == isc_lock_timeout || code == isc_update_conflict ||
            code == isc_read_conflict || code == isc_deadlock)
            return TRefusalKind::Conflict;
    switch (refusal.sqlCode) {
        case kKeyTaken: return TRefusalKind::KeyTaken;
        case kReferenceGone: return TRefusalKind::ReferenceGone;
        case kDoesNotFit: return TRefusalKind::DoesNotFit;
        case kConflict: return TRefusalKind::Conflict;
        default: return TRefusalKind::Other;
    }
}

ESaveRefused SaveRefused(const QString& table, const TEngineRefusal& refusal, const QStringList& columns) {
    const QString what = table.isEmpty() ? QStringLiteral("Cannot save the changes")
                                         : QStringLiteral("Cannot save ") + table;
    // The engine's own words are for the maintainer, in the log.
    qWarning().noquote() << QStringLiteral("%1: the engine refused (SQL code %2): %3")
                                .arg(what)
                                .arg(refusal.sqlCode)
                                .arg(refusal.text);
    const TRefusalKind kind = KindOf(refusal);
    QString why = SharedRefusalText(kind, columns);
    switch (kind) {
        case TRefusalKind::Conflict: return ESaveRefused(BusyText(table), kind);
        case TRefusalKind::ConnectionLost: why = QStringLiteral("the connection to the database was lost"); break;
        case TRefusalKind::Other:
            why = WithEngineCode(QStringLiteral("the database refused the record"), refusal.sqlCode);
            break;
        default: break;
    }
    return ESaveRefused(what + QStringLiteral(": ") + why, kind);
}

QString EngineRefusalText(const QSqlError& error) {
    TEngineRefusal refusal;
    refusal.sqlCode = error.nativeErrorCode().toInt();
    qWarning().noquote() << QStringLiteral("The engine refused a statement (SQL code %1): %2")
                                .arg(refusal.sqlCode)
                                .arg(error.text().simplified());
    if (refusal.sqlCode == kRuleBroken)
        return WithEngineCode(QStringLiteral("a record breaks a rule of the database"), refusal.sqlCode);
    const TRefusalKind kind = KindOf(refusal);
    if (kind == TRefusalKind::Conflict) return QStringLiteral("another station holds or changed the same record");
    const QString shared = SharedRefusalText(kind, {});
    return shared.isEmpty() ? WithEngineCode(QStringLiteral("the database refused the work"), refusal.sqlCode) : shared;
}

QString SaveFailureText(const QString& table, const ETAMRIXERROR& failure) {
    const auto* engine = dynamic_cast<const EEngineRefused*>(&failure);
    return engine ? SaveRefused(table, engine->Refusal()).Message() : failure.Message();
}
