/*
 * Counts the records of another database that carry this station's site number but are not this
 * database's, and words the question put to the operator about it. Record numbers hold the site in
 * the bits above 20, so MomentsOfSite reads one table's key range for a site from either database
 * as a map of number to moment. ForeignRecordsOfSite opens the other database through its own
 * temporary QIBASE connection, reusing this connection's user and options. It compares both maps
 * table by table, then removes that connection. SameSiteText picks its wording by whether a count
 * above zero is given, and ConfirmSameSite shows it.
 */
#include "database/exchange/site_check.h"

#include "core/tamrix_error.h"
#include "database/exchange/moment.h"
#include "database/exchange/record_identity.h"
#include "platform/termination_signals.h"
#include "touchkit/message_form.h"

#include <QHash>
#include <QSqlRecord>

namespace SiteCheck {

namespace {

// The numbered tables with their keys and the moment that makes a record of
// each the one it is (entered, made, recorded).
struct TNumbered {
    const char* table;
    const char* key;
    const char* moment;
};
constexpr TNumbered kNumbered[] = {
    {"SUBJECTS", "SUBJECT_NO", "ENTERED_DATE"},   {"PROTOCOL", "PROTOCOL_NO", "CREATION_DATE"},
    {"DIAGNOSIS", "DIAGNOSIS_NO", "DIAGNOSIS_DATE"}, {"TESTS", "TEST_NO", "TEST_DATE"},
    {"NORMALS", "NORMAL_NO", "ENTERED_DATE"},     {"REPORTS", "REPORT_NO", "CREATION_DATE"},
};

// The moments of a table's records of the site, by number. (Names of the
// program's own tables and columns, never typed ones.)
QHash<int32_t, double> MomentsOfSite(const QSqlDatabase& db, const TNumbered& t, int32_t site) {
    // Site 3 gives the range 3145728 to 4194303 (3 << 20 up to 4 << 20 minus 1); the shift is done
    // in 64 bits so a large site does not overflow.
    const qint64 first = qint64(site) << 20;
    QHash<int32_t, double> moments;
    for (const QSqlRecord& row :
         QueryRows(db,
                   QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 BETWEEN ? AND ?")
                       .arg(QLatin1String(t.key), MomentColumn(QLatin1String(t.moment)), QLatin1String(t.table)),
                   {first, first + (1 << 20) - 1}))
        moments.insert(row.value(0).toInt(), MomentOf(row.value(1)));
    return moments;
}

}  // namespace

// The shift is unsigned, so a negative number yields a large site rather than a sign-extended one.
int32_t SiteOf(int32_t number) { return int32_t(uint32_t(number) >> 20); }

int ForeignRecordsOfSite(const QSqlDatabase& here, const QString& otherDatabase, int32_t site) {
    // Each call gets a fresh connection name, so it never reuses one that Qt still has registered.
    static int serial = 0;
    const QString name = QStringLiteral("TAMRIXSITECHECK-%1").arg(++serial);
    int foreign = 0;
    {
        // The connection object lives only inside this block: removeDatabase below needs every
        // handle to it gone first.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        other.setDatabaseName(otherDatabase);
        other.setUserName(here.userName());
        other.setPassword(here.password());
        other.setConnectOptions(here.connectOptions());
        const bool opened = other.open();
        KeepTerminationSignals();  // the engine took them on attaching
        other.setPassword(QString());
        if (opened) {
            try {
                for (const TNumbered& t : kNumbered) {
                    const QHash<int32_t, double> theirs = MomentsOfSite(other, t, site);
                    // A table with none of the site's records in the other database needs no query
                    // on this one.
                    if (theirs.isEmpty()) continue;
                    const QHash<int32_t, double> ours = MomentsOfSite(here, t, site);
                    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
                        const auto own = ours.constFind(it.key());
                        // A number counts as ours only if it exists here with the same moment, or
                        // with moment 0 on both sides; a number missing here or entered at another
                        // moment is foreign.
                        const bool same = own != ours.cend() &&
                                          (SameMoment(*own, it.value()) || (*own == 0 && it.value() == 0));
                        if (!same) ++foreign;
                    }
                }
            } catch (const ETAMRIXERROR&) {
                // A failure partway reports 0, not the partial count.
                foreign = 0;
            }
            other.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return foreign;
}

QString SameSiteText(const QString& other, int32_t site, int records) {
    const QString whose =
        records > 0 ? QStringLiteral("%1 holds %2 record(s) numbered with site %3, the site number (\"Serial Number\") "
                                     "of this station, that are not this database's: it seems to be the database of "
                                     "another station of the same site number.")
                          .arg(other)
                          .arg(records)
                          .arg(site)
                    : QStringLiteral("%1 was written by a station of site %2, the site number (\"Serial Number\") of "
                                     "this station: unless this station wrote it, it comes from another station of "
                                     "the same site number.")
                          .arg(other)
                          .arg(site);
    return whose + QStringLiteral(" Records of two such stations are numbered alike and told apart only by what they "
                                  "hold; give each station a \"Serial Number\" of its own before they make more "
                                  "records. Do you want to go on");
}

bool ConfirmSameSite(QWidget* owner, const QString& other, int32_t site, int records) {
    // This returns true only for the result 6, the Yes answer described in the header.
    return TouchMessageDlg(owner, QString(), SameSiteText(other, site, records), 4 | mfIconQuestion) == 6;
}

}  // namespace SiteCheck
