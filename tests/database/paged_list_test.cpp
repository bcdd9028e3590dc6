// The paged list under every database screen: walking it a page at a time
// gives exactly the order of one plain query, from either end, across NULLs
// and equal values, and it never needs more than its window.
#include "data_fixture.h"

#include "database/paged_list.h"

namespace {

const QStringList kNames{QStringLiteral("BROWN"), QStringLiteral("ADAMS"), QString(), QStringLiteral("CLARK"),
                         QStringLiteral("ADAMS")};

}  // namespace

class PagedListTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // 41 patients: repeated names, NULL names and dates, one hidden.
        for (int n = 1; n <= 40; ++n) {
            QVariantMap row;
            const QString name = kNames.at(n % kNames.size());
            if (!name.isEmpty()) row[QStringLiteral("FAMILY_NAME")] = name;
            if (n % 3 != 0) row[QStringLiteral("DOB")] = QDate(1950 + n % 7, 1 + n % 12, 1);
            row[QStringLiteral("HOSPITAL_CODE")] = QStringLiteral("H%1").arg(n % 9);
            AddSubject(n, row);
        }
        AddSubject(41, {{QStringLiteral("FAMILY_NAME"), QStringLiteral("HIDDEN")}, {QStringLiteral("DELETED"), 1}});
    }

    static TListQuery Query(int orderColumn, bool ascending) {
        TListQuery q;
        for (const char* c : {"FAMILY_NAME", "DOB", "HOSPITAL_CODE", "SUBJECT_NO"})
            q.columns.append({QStringLiteral("S.") + QLatin1String(c), QLatin1String(c), {}, true});
        q.columns[3].nullable = false;
        q.from = QStringLiteral("SUBJECTS S");
        q.where.Add(QStringLiteral("S.DELETED = ?"), {0});
        q.orderColumn = orderColumn;
        q.ascending = ascending;
        q.keyColumn = 3;
        return q;
    }

    // The order of one plain query over the same rows.
    QList<qint64> Reference(const QString& column, bool ascending) {
        QList<qint64> keys;
        QSqlQuery query(base_->Database());
        const QString dir = ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
        const QString nulls = ascending ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
        QString sql = QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE DELETED = 0 ORDER BY ");
        sql += column == QLatin1String("SUBJECT_NO") ? column + dir
                                                     : column + dir + nulls + QStringLiteral(", SUBJECT_NO") + dir;
        EXPECT_TRUE(query.exec(sql));
        while (query.next()) keys << query.value(0).toLongLong();
        return keys;
    }
};

TEST_F(PagedListTest, WalkingEitherWayGivesTheOrderOfOnePlainQuery) {
    const char* columns[] = {"FAMILY_NAME", "DOB", "HOSPITAL_CODE", "SUBJECT_NO"};
    for (int column = 0; column < 4; ++column) {
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(std::string(columns[column]) + (ascending ? " ascending" : " descending"));
            const QList<qint64> expected = Reference(QLatin1String(columns[column]), ascending);
            ASSERT_EQ(expected.size(), 40);
            TPagedList list(base_->ConnectionName(), 4);
            list.Open(Query(column, ascending));
            QList<qint64> forward{list.CurrentKey()};
            while (list.Next()) forward << list.CurrentKey();
            EXPECT_TRUE(list.Eof());
            EXPECT_EQ(forward, expected);
            ASSERT_TRUE(list.Last());
            QList<qint64> backward{list.CurrentKey()};
            while (list.Prior()) backward << list.CurrentKey();
            EXPECT_TRUE(list.Bof());
            std::reverse(backward.begin(), backward.end());
            EXPECT_EQ(backward, expected);
            EXPECT_EQ(list.Keys(), expected);
            EXPECT_EQ(list.CountRows(), 40);
            // From any located row the walk goes on in order both ways.
            const qint64 middle = expected.at(21);
            ASSERT_TRUE(list.Locate(middle));
            ASSERT_TRUE(list.Next());
            EXPECT_EQ(list.CurrentKey(), expected.at(22));
            ASSERT_TRUE(list.Prior());
            ASSERT_TRUE(list.Prior());
            EXPECT_EQ(list.CurrentKey(), expected.at(20));
        }
    }
}

TEST_F(PagedListTest, LocatingOpeningAtARowAndTheGridWindow) {
    TPagedList list(base_->ConnectionName(), 4);
    const QList<qint64> expected = Reference(QStringLiteral("FAMILY_NAME"), true);
    // Opening at a listed row starts there; at a hidden or unknown row at
    // the first row.
    list.Open(Query(0, true), expected.at(30));
    EXPECT_EQ(list.CurrentKey(), expected.at(30));
    list.Open(Query(0, true), kSite + 41);
    EXPECT_EQ(list.CurrentKey(), expected.first());
    EXPECT_FALSE(list.Locate(kSite + 41));
    EXPECT_EQ(list.CurrentKey(), expected.first());
    EXPECT_TRUE(list.Value(QStringLiteral("FAMILY_NAME")).isNull());
    EXPECT_TRUE(list.HasField(QStringLiteral("DOB")));

    // The first listed CLARK.
    ASSERT_TRUE(list.LocateFirst(QStringLiteral("S.FAMILY_NAME STARTING WITH ?"), {QStringLiteral("CL")}));
    EXPECT_EQ(list.FieldText(QStringLiteral("FAMILY_NAME")), QStringLiteral("CLARK"));
    const qint64 clark = list.CurrentKey();
    EXPECT_EQ(clark, expected.at(expected.indexOf(clark)));
    EXPECT_FALSE(list.LocateFirst(QStringLiteral("S.FAMILY_NAME = ?"), {QStringLiteral("NOBODY")}));

    // A grid of six rows near the end shows the last six, the current among them.
    ASSERT_TRUE(list.Locate(expected.at(37)));
    int current = -1;
    QList<QSqlRecord> rows = list.VisibleRows(6, &current);
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows.last().value(QStringLiteral("SUBJECT_NO")).toLongLong(), expected.last());
    EXPECT_EQ(rows.at(current).value(QStringLiteral("SUBJECT_NO")).toLongLong(), expected.at(37));
    // Moving down inside the grid keeps its top.
    ASSERT_TRUE(list.First());
    rows = list.VisibleRows(6, &current);
    EXPECT_EQ(current, 0);
    for (int i = 0; i < 3; ++i) list.Next();
    rows = list.VisibleRows(6, &current);
    EXPECT_EQ(current, 3);
    EXPECT_EQ(rows.first().value(QStringLiteral("SUBJECT_NO")).toLongLong(), expected.first());

    // The list is read only, and closed it is empty.
    EXPECT_THROW(list.SetFieldText(QStringLiteral("DOB"), QStringLiteral("x")), ETAMRIXERROR);
    list.Close();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.Next());
    EXPECT_EQ(list.CountRows(), 0);
}

TEST_F(PagedListTest, ABadQueryLeavesTheListClosed) {
    TPagedList list(base_->ConnectionName(), 4);
    TListQuery q = Query(0, true);
    q.where.Add(QStringLiteral("S.NO_SUCH_COLUMN = ?"), {1});
    EXPECT_THROW(list.Open(q), ETAMRIXERROR);
    EXPECT_FALSE(list.IsOpen());
    EXPECT_TRUE(list.IsEmpty());
}
