// The connection side of the control center: the alias path, the log-in,
// opening and closing, the database format and switching files.
#include "core/database_services.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/column_widths.h"
#include "core/database_path.h"
#include "database/database_transaction.h"
#include "database/firebird_environment.h"
#include "database/kept_statements.h"
#include "database/open_refusal.h"
#include "touchkit/password_form.h"
#include "database/sql_base.h"
#include "platform/regular_file.h"
#include "database/sql_identifier.h"
#include "platform/termination_signals.h"
#include "touchkit/message_form.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace {
const QString kDriver = QStringLiteral("QIBASE");
// The connection speaks UTF8, the character set of the schema.
const QString kConnectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");

// Replaces the entry "NAME=..." of the list, or adds it.
void PutParam(QStringList& params, const QString& name, const QString& value) {
    // The prefix ends in '=', so "USER NAME" never matches a longer name that merely starts with
    // it. Matching ignores case, and only the first matching entry is replaced.
    const QString prefix = name + QLatin1Char('=');
    for (QString& line : params) {
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            line = prefix + value;
            return;
        }
    }
    params.append(prefix + value);
}
}  // namespace

QString DatabasePartNotBuiltText() {
    return QStringLiteral("This part of the patient database is not built yet in this version of Tamrix.");
}

// The false asks only for the named connection without opening it; opening happens in
// OpenConnection.
QSqlDatabase TSQLBASE::Database() const { return QSqlDatabase::database(FConnectionName, false); }

bool TSQLBASE::IsConnected() const { return Database().isOpen(); }

void TSQLBASE::SetAlias(const QString& path) {
    FConnectionPath = MakeConnectionPath(path, FRegistry.GetOption(3));
}

void TSQLBASE::DatabaseLogin(QStringList& loginParams) {
    // The user and password are asked for or read only while FLoggedIn is false. Once it is set,
    // the kept FUserName and FPassword are written into the list again, so reopening does not ask
    // again.
    if (!FLoggedIn) {
        QString user;
        QString password;
        switch (FRegistry.GetInteger(8)) {
            case 0: {
                // The station's own user; its password only from the private
                // local settings file.
                const TModule* database = FRegistry.DatabaseModule();
                user = database ? database->Parameters().GetCurrentValue(QStringLiteral("User Name")) : QString();
                if (database) {
                    const TMODULELIST& params = database->Parameters();
                    const int i = params.IndexOfName(QStringLiteral("Password"));
                    // The password is taken from the settings only when the DATABASE module's
                    // Password parameter is marked LevelLocal; otherwise it stays empty.
                    if (i >= 0 && params.Objects(i) == LevelLocal) password = FRegistry.GetString(18);
                }
                if (user.trimmed().isEmpty())
                    throw ETAMRIXERROR(QStringLiteral("No database user is set for the fixed log-in "
                                                      "(DATABASE \"User Name\")"));
                break;
            }
            case 1:
                // Cut to 50 characters, the same as the name the password form offers by default.
                user = TGlobal::GetUserName().left(50);
                password = FRegistry.GetString(18);
                break;
            default: {
                TPasswordForm form(this);
                form.SetEntry(0, TGlobal::GetUserName().left(50));
                const int result = form.exec();
                user = form.GetEntry(0);
                password = form.GetEntry(1);
                // The password entry of the form is emptied once read. A result of 2 throws before
                // FUserName and FPassword are assigned, so the kept log-in stays as it was.
                form.SetEntry(1, QString());
                if (result == 2) throw ETAMRIXERROR(QStringLiteral("Connection to database cancelled"));
                break;
            }
        }
        FUserName = user.trimmed();
        FPassword = password;
    }
    PutParam(loginParams, QStringLiteral("USER NAME"), FUserName);
    PutParam(loginParams, QStringLiteral("PASSWORD"), FPassword);
    // FParams keeps the list with the log-in filled in, and the next OpenConnection starts from
    // it.
    FParams = loginParams;
}

void TSQLBASE::OpenConnection() {
    const TDatabaseTarget target = Target();
    if (!target.valid) throw ETAMRIXERROR(target.error);
    // Only an embedded target needs the local engine prepared and the local file checked; a server
    // target is left to the engine.
    if (!target.server) {
        QString error;
        if (!PrepareEmbeddedEngine(&error)) throw ETAMRIXERROR(error);
        // What stands there is said when it is no file (a pipe, a link to
        // a device, a folder, links in a loop); it is never opened.
        QString why;
        switch (CheckRegularFile(target.localFile, &why)) {
            case TFileCheck::Regular: break;
            case TFileCheck::Missing: throw ETAMRIXERROR(target.localFile + QStringLiteral(" file does not exist"));
            case TFileCheck::Refused:
            case TFileCheck::Unreadable:
                throw ETAMRIXERROR(target.localFile + QStringLiteral(" is not a database file: ") + why);
        }
    }
    // A copy is used here; DatabaseLogin stores the filled list back into FParams.
    QStringList params = FParams;
    DatabaseLogin(params);
    QSqlDatabase db = Database();
    db.setDatabaseName(target.databaseName);
    db.setUserName(FUserName);
    db.setPassword(FPassword);
    db.setConnectOptions(kConnectOptions);
    const bool opened = db.open();
    // Attaching lets the engine take SIGTERM and SIGINT: they are the
    // program's again.
    KeepTerminationSignals();
    if (opened) ConnectionOpened(db.connectionName());
    // On failure the refusal reason is taken from the driver's last error, and the password is
    // cleared from the connection object before throwing.
    if (!opened) {
        const QString reason = OpenRefusalReason(target.databaseName, db.lastError());
        db.setPassword(QString());
        throw ETAMRIXERROR(QStringLiteral("The database %1 could not be opened: %2").arg(target.databaseName, reason));
    }
}

// Errors are shown in a message box and not rethrown, so callers learn the outcome only through
// IsConnected. Any failure clears FLoggedIn, so the next open takes the log-in again.
void TSQLBASE::SetConnected(bool open) {
    try {
        if (open) {
            if (IsConnected()) return;
            StartLocalServer();
            OpenConnection();
            // FLoggedIn is set only after the open succeeded.
            FLoggedIn = true;
        } else {
            if (!IsConnected()) return;
            Database().close();
        }
    } catch (const ETAMRIXERROR& e) {
        FLoggedIn = false;
        TouchMessageDlg(nullptr, QString(), e.Message(), 48);
    }
}

int32_t TSQLBASE::GetDatabaseVersion() {
    if (!IsConnected()) return 0;
    try {
        const QVariantList out = ExecuteProcedure(QStringLiteral("VERSION"));
        // The first output of VERSION is the format number. If the procedure fails or returns no
        // output, the message is shown and 0 is returned.
        if (!out.isEmpty()) return out.first().toInt();
    } catch (const ETAMRIXERROR&) {
        // A database without VERSION is of format 0.
    }
    TouchMessageDlg(this, QString(),
                    QStringLiteral("The current database is not the latest format. You must go to the Database "
                                   "Center and use the COPY function to update your existing database"),
                    48);
    return 0;
}

bool TSQLBASE::HoldsNoRecords() {
    if (!IsConnected()) return false;
    // Every table of records, hidden rows too (they are records all the
    // same); the diagnosis codes are the system's own words, not records.
    static const char* const kTables[] = {"SUBJECTS", "PROTOCOL", "TESTS",   "NORMALS",
                                          "DIAGNOSIS", "REPORTS", "REPORTTESTS"};
    QStringList probes;
    for (const char* table : kTables)
        probes << QStringLiteral("SELECT FIRST 1 1 FROM %1").arg(QLatin1String(table));
    QSqlQuery query(Database());
    // All tables are probed in one query: any row from any table means there are records. A
    // failing query returns false, the same as no connection, so a database that cannot be read is
    // never reported as empty.
    if (!query.exec(probes.join(QStringLiteral(" UNION ALL ")))) return false;
    return !query.next();
}

// Closes the current connection, points setting 5 and the alias at the file, and opens it. If that
// fails, setting and alias go back to the old path, and the old connection is reopened if one was
// open.
bool TSQLBASE::ConnectToFile(const QString& file) {
    const bool wasOpen = IsConnected();
    if (wasOpen) SetConnected(false);
    // Closing failed (SetConnected only showed the error), so nothing is switched.
    if (IsConnected()) return false;
    const QString oldPath = FRegistry.GetString(5);
    FRegistry.SetString(5, file);
    // A fresh log-in is taken for the new file.
    FLoggedIn = false;
    SetAlias(file);
    SetConnected(true);
    if (IsConnected()) {
        ShowDatabaseLocation();
        return true;
    }
    FRegistry.SetString(5, oldPath);
    SetAlias(oldPath);
    if (wasOpen) SetConnected(true);
    return false;
}

QSqlDatabase TSQLBASE::CloneConnection(const QString& name) const {
    // cloneDatabase copies the connection's settings under the new name; the copy is returned
    // unopened.
    QSqlDatabase clone = QSqlDatabase::cloneDatabase(FConnectionName, name);
    return clone;
}

QVariantList TSQLBASE::ExecuteProcedure(const QString& name, const QVariantList& inputs) {
    // The procedure name goes into the SQL text, so it is checked as an identifier first; the
    // inputs are bound through the "?" marks.
    const QString procedure = CheckedIdentifier(name);
    QSqlDatabase db = Database();
    QStringList marks;
    for (qsizetype i = 0; i < inputs.size(); ++i) marks << QStringLiteral("?");
    QVariantList outputs;
    std::optional<TEngineRefusal> refusal;
    TStatementTransaction transaction(db, procedure);
    {
        // The statement lives in its own block so that it is destroyed before the transaction is
        // failed or committed.
        TSqlStatement statement(
            db, QStringLiteral("EXECUTE PROCEDURE ") + procedure + QLatin1Char(' ') + marks.join(QStringLiteral(", ")));
        QSqlQuery& query = statement.Query();
        if (!statement.Exec(inputs)) {
            refusal = statement.Refusal();
        } else if (query.record().count() > 0 && query.next()) {
            // (A procedure without outputs has no row to fetch.)
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i) outputs.append(record.value(i));
        }
    }
    // On a refusal, Fail is given the engine's refusal before Commit is reached.
    if (refusal) transaction.Fail(*refusal);
    transaction.Commit();
    return outputs;
}
