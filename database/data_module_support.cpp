#include "database/data_module_support.h"

#include "core/conversions.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/record_class.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/database_row.h"
#include "database/database_transaction.h"
#include "database/import_stop.h"
#include "database/lock_wait.h"
#include "database/save_refusal.h"
#include "database/sql_base.h"
#include "database/stored_files.h"

#include "touchkit/message_form.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>

int32_t TListSort::Apply(int32_t requested, int count) {
    if (requested < 0) return column < 0 || column >= count ? 0 : column;
    if (requested >= count) requested = 0;
    if (requested == column) {
        direction = direction == 0 ? 1 : 0;
    } else {
        column = requested;
    }
    return column;
}

TNewRow CallNewProcedure(TSQLBASE& base, const QString& table, const QString& procedure, const QVariantList& inputs) {
    QVariantList out;
    try {
        out = base.ExecuteProcedure(procedure, inputs);
    } catch (const EEngineRefused& e) {
        throw SaveRefused(table, e.Refusal());
    }
    TNewRow row;
    if (out.size() >= 3) {
        row.number = out.at(0).toInt();
        row.date = VariantDayNumber(out.at(1));
        row.isNew = out.at(2).toInt();
    }
    return row;
}

bool IsLater(double recordDate, double storedDate) {
    // Wall-clock readings, as the database keeps them: an hour that the
    // local time zone skips compares as any other.
    const auto milliseconds = [](double day, int64_t& ms) {
        QDate date;
        int time = 0;
        if (!DayNumberParts(day, date, time)) return false;
        ms = QDate(1899, 12, 30).daysTo(date) * int64_t(86400000) + time;
        return true;
    };
    int64_t record = 0;
    int64_t stored = 0;
    if (!milliseconds(recordDate, record)) return false;
    return !milliseconds(storedDate, stored) || record > stored;
}

bool AcceptNewRow(TSQLBASE& base, TRECORDCLASS& record, const TNewRow& row, const TSaveFields& fields,
                  bool overwrite, int32_t& result) {
    if (row.isNew != 0 || row.number != record.GetInteger(fields.number)) {
        // A record brought in from another database (saved without
        // overwrite) keeps the moment it was made there, by which the same
        // record is known again the next time it comes, and the moment it
        // was last changed, by which the newer of two is known: none where
        // it has none, as a copy of the database keeps it, so that the
        // next record of it that comes is newer alike.
        const double made = record.GetDateTime(fields.created);
        const double changed = record.GetDateTime(fields.updated);
        record.SetInteger(fields.number, row.number);
        record.SetDateTime(fields.created,
                           !overwrite && (made != 0 || fields.keepsUnknownCreated) ? made : row.date);
        record.SetDateTime(fields.updated, !overwrite ? changed : row.date);
        return true;
    }
    if (overwrite || IsLater(record.GetDateTime(fields.updated), row.date)) return true;
    result = row.number;
    return base.ConfirmOverwriteNewer(QString::fromLatin1(fields.kind), result);
}

int32_t SaveInOneUnit(TSQLBASE& base, TDatabaseRow& row, const char* kind, TSavedRow saved,
                      const std::function<TSaveOutcome()>& save) {
    // A save of its own (not a step of an import) whose row another station
    // changed meanwhile begins afresh, and then sees that change, for as
    // long as the turns of the stations last.
    const bool own = !TDatabaseTransaction::Active(base.ConnectionName());
    // What the save changed is judged against what its editing began with,
    // whatever the row holds by the time it is written.
    const bool kept = own && saved.key != 0;
    const std::optional<TRowBasis> handedOut = kept ? base.HandedOut(row.Table(), saved.key) : std::nullopt;
    if (kept) {
        if (handedOut) {
            row.KeepBasis(*handedOut);
        } else if (OpenRowQuietly(row, saved.key, false)) {
            row.KeepBasis(row.Basis());
        }
    }
    const auto release = qScopeGuard([&] {
        if (!kept) return;
        if (handedOut && row.Basis().key == saved.key) base.NoteHandedOut(row.Table(), row.Basis());
        row.ReleaseBasis();
    });
    QElapsedTimer turns;
    turns.start();
    for (;;) {
        try {
            TDatabaseTransaction unit(base.ConnectionName());
            base.NoteSaveWritten(false);
            if (kept && saved.heldFirst)
                LockRow(base.ConnectionName(), row.Table(), row.KeyColumn(), saved.key);
            const TSaveOutcome outcome = save();
            if (outcome.commit) unit.Commit();
            base.NoteSaveWritten(outcome.commit);
            return outcome.number;
        } catch (const EImportStop&) {
            // The import it belongs to stops whole and says why.
            row.Close();
            throw;
        } catch (const ETAMRIXERROR& e) {
            row.Close();
            const auto* busy = dynamic_cast<const ERowBusy*>(&e);
            if (busy && own && busy->Afresh() && turns.elapsed() < LockTurnsLimit()) continue;
            base.NoteFailedSave();
            // An import says itself which record another station's save
            // held, or that another station imports the same records.
            if (base.Importing() && busy) {
                base.NoteRowHeld(*busy);
                return 0;
            }
            // (A key another station took meanwhile, or its hold on a row.)
            const auto* refused = dynamic_cast<const ESaveRefused*>(&e);
            if (base.Importing() && refused &&
                (refused->Kind() == TRefusalKind::KeyTaken || refused->Kind() == TRefusalKind::Conflict)) {
                base.NoteOtherStationImporting();
                return 0;
            }
            TouchMessageDlg(&base, QString(),
                            QStringLiteral("Unable to save the ") + QLatin1String(kind) + QStringLiteral(" record, ") +
                                SaveFailureText(row.Table(), e),
                            48);
            return 0;
        }
    }
}

void WriteTransferRecord(TSQLBASE& base, TRECORDCLASS& record, TRECORDSTREAM& stream, int type,
                         std::initializer_list<int> fileSlots) {
    stream.BeginWriteRecord(type, 1, base.Registry().GetOption(7) ? 1 : 0);
    StreamWriteTextList(stream, record);
    for (int slot : fileSlots) base.FileToRecordStream(RecordFileName(record, slot), stream);
    stream.EndWriteRecord();
}

void WriteFieldRecord(TRECORDCLASS& record, TRECORDSTREAM& stream, int type) {
    stream.BeginWriteRecord(type, 1, 0);
    StreamWriteTextList(stream, record);
    stream.EndWriteRecord();
}

bool ReadTransferRecord(TSQLBASE& base, TRECORDCLASS& record, TRECORDSTREAM& stream, int type,
                        std::initializer_list<TFileSlot> files) {
    if (stream.BeginReadRecord(type) != 1) {
        stream.EndReadRecord();
        return false;
    }
    stream.ReadFields(record);
    const bool deflated = stream.RecordTag() != 0;
    bool read = true;
    for (const TFileSlot& file : files)
        read = base.RecordStreamToFile(record.GetTempFile(file.slot), deflated, stream,
                                       StoredFileWhat(QLatin1String(file.table), QLatin1String(file.column))) &&
               read;
    stream.EndReadRecord();
    return read;
}

bool OpenRowQuietly(TDatabaseRow& row, qint64 key, bool edit) {
    try {
        if (!row.Open(key)) return false;
        if (edit) row.Edit();
        return true;
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

void StampAndPostRow(TDatabaseRow& row) {
    row.SetDateTime(QStringLiteral("LAST_UPDATED"), NowDateTime());
    row.Post();
}

double VariantDayNumber(const QVariant& value) {
    if (value.isNull()) return 0;
    if (value.typeId() == QMetaType::QDate) return DayNumberFromParts(value.toDate(), 0);
    // The reading the engine holds, without a time zone: also a moment in an
    // hour that the local one skips (which the driver cannot make a valid
    // local date and time of).
    const QDateTime dt = value.toDateTime();
    if (!dt.date().isValid() || !dt.time().isValid()) return 0;
    return DayNumberFromParts(dt.date(), dt.time().msecsSinceStartOfDay());
}

QString VariantText(const QVariant& value) {
    if (value.isNull()) return QString();
    if (value.typeId() == QMetaType::QDate) return FormatShortDate(value.toDate());
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return FormatShortDate(dt.date()) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("HH:mm:ss"));
    }
    return value.toString();
}

void CopyColumnsToRecord(const TDatabaseRow& row, const TFieldColumn* map, int count, TRECORDCLASS& record) {
    for (int i = 0; i < count; ++i) {
        const QString column = QString::fromLatin1(map[i].column);
        switch (map[i].kind) {
            case TFieldKind::Text: record.SetString(map[i].field, row.Value(column).toString()); break;
            case TFieldKind::Integer: record.SetInteger(map[i].field, row.Value(column).toInt()); break;
            case TFieldKind::Date: record.SetDateTime(map[i].field, row.DateTime(column)); break;
        }
    }
}

void CopyRecordToColumns(const TRECORDCLASS& record, const TFieldColumn* map, int count, TDatabaseRow& row) {
    for (int i = 0; i < count; ++i) {
        const QString column = QString::fromLatin1(map[i].column);
        switch (map[i].kind) {
            case TFieldKind::Text: {
                const QString text = record.GetString(map[i].field);
                row.SetValue(column, text.isEmpty() ? QVariant() : QVariant(text));
                break;
            }
            case TFieldKind::Integer: row.SetValue(column, record.GetInteger(map[i].field)); break;
            case TFieldKind::Date: row.SetDateTime(column, record.GetDateTime(map[i].field)); break;
        }
    }
}

QString RecordFileName(const TRECORDCLASS& record, int slot) {
    return slot > 0 ? ExtractFieldText(record.GetHeader(), record.Separator(), slot - 1) : QString();
}

void SetDeflatedBit(TRECORDCLASS& record, int field, bool deflated) {
    const int32_t flags = record.GetInteger(field);
    record.SetInteger(field, deflated ? (flags | 1) : (flags & ~1));
}
