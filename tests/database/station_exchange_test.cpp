// Two stations exchanging records as two clinics do: each in a program
// folder of its own with its own database made from EMPTY.DAT, both on the
// shipped "Serial Number=1", so that they number their patients, protocols,
// tests, diagnoses and reports alike. Records are made through the data
// modules, travel through real transfer files (with and without "Patient
// anonymity") and real copies both ways, and after every exchange every
// patient holds exactly its own tests (with their protocols), diagnoses
// and reports, under the names typed (Western, Polish, Greek, Chinese).
#include "station_fixture.h"

TEST_F(StationExchangeTest, TransferFilesBothWaysKeepEveryRecordWithItsOwnPatient) {
    // A's patients, named, to B: each comes under a new number with its
    // test, protocol and diagnosis following it.
    ExportAll(a_, QStringLiteral("A1"), false);
    EXPECT_EQ(Import(b_, QStringLiteral("A1.EXP")),
              QStringLiteral("Records of A1.EXP in this database:\n"
                             "Patients: 0 added, 2 under a new number, 0 updated, 0 left out\n"
                             "Protocols: 0 added, 1 under a new number, 0 updated, 0 left out\n"
                             "Tests: 0 added, 2 under a new number, 0 updated, 0 left out\n"
                             "Diagnoses: 0 added, 1 under a new number, 0 updated, 0 left out"));
    const QMap<QString, QStringList> everyone = Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, false);
    EXPECT_EQ(Holdings(At(b_).Database(), false), everyone);
    EXPECT_EQ(Holdings(At(a_).Database(), false), Own({"ADAMS", "WHITE"}, false));
    EXPECT_EQ(Names(At(b_).Database()).value(QStringLiteral("ADAMS")), QStringLiteral("ANN ADAMS H-ADAMS"));

    // The same file again finds every record as itself: nothing is added.
    EXPECT_EQ(Import(b_, QStringLiteral("A1.EXP")),
              QStringLiteral("Records of A1.EXP in this database:\nNothing was added or updated"));
    EXPECT_EQ(Holdings(At(b_).Database(), false), everyone);

    // B's patients, made anonymous, to A. A's own two come back too, as
    // they were changed last (at A) and without names: A keeps them.
    ExportAll(b_, QStringLiteral("B1"), true);
    const QString summary = Import(a_, QStringLiteral("B1.EXP"));
    EXPECT_TRUE(summary.contains(QLatin1String("Patients: 0 added, 2 under a new number, 0 updated, 0 left out")))
        << summary.toStdString();
    EXPECT_EQ(Holdings(At(a_).Database(), false), everyone);
    const QMap<QString, QString> namesAtA = Names(At(a_).Database());
    EXPECT_EQ(namesAtA.value(QStringLiteral("ADAMS")), QStringLiteral("ANN ADAMS H-ADAMS"));
    EXPECT_EQ(namesAtA.value(QStringLiteral("WHITE")), QStringLiteral("ŁUCJA WIŚNIEWSKA H-WHITE"));
    EXPECT_EQ(namesAtA.value(QStringLiteral("CARTER")), QString());
    // And once more: nothing new.
    const QString again = Import(a_, QStringLiteral("B1.EXP"));
    EXPECT_FALSE(again.contains(QRegularExpression(QStringLiteral("[1-9]\\d* (added|under)")))) << again.toStdString();
    EXPECT_EQ(Holdings(At(a_).Database(), false), everyone);
    // The stations' own reports stayed with their patients.
    EXPECT_EQ(Holdings(At(a_).Database(), true).value(QStringLiteral("ADAMS")), Own({"ADAMS"}, true).value("ADAMS"));
}

TEST_F(StationExchangeTest, CopiesBothWaysKeepEveryRecordWithItsOwnPatient) {
    // B's database into A's file, then A's (with B's in it) into B's: every
    // kind comes under new numbers where A's hold them, reports too.
    const QString intoA = Copy(b_, a_);
    EXPECT_TRUE(intoA.contains(QLatin1String("Reports: 0 added, 1 under a new number, 0 updated, 0 left out")))
        << intoA.toStdString();
    const QMap<QString, QStringList> everyone = Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, true);
    EXPECT_EQ(Holdings(At(a_).Database(), true), everyone);
    const QString intoB = Copy(a_, b_);
    EXPECT_TRUE(intoB.contains(QLatin1String("Patients: 0 added, 2 under a new number")))
        << intoB.toStdString();
    EXPECT_EQ(Holdings(At(b_).Database(), true), everyone);
    // Names as typed at home.
    EXPECT_EQ(Names(At(b_).Database()), Names(At(a_).Database()));
    EXPECT_EQ(Names(At(b_).Database()).value(QStringLiteral("NOVAK")), QStringLiteral("ΝΙΚΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ H-NOVAK"));
    EXPECT_EQ(Names(At(a_).Database()).value(QStringLiteral("CARTER")), QStringLiteral("芳 王 H-CARTER"));

    // Copied again: every record is found as itself, nothing is added.
    const QString again = Copy(b_, a_);
    EXPECT_FALSE(again.contains(QRegularExpression(QStringLiteral("[1-9]\\d* (added|under)")))) << again.toStdString();
    EXPECT_EQ(Holdings(At(a_).Database(), true), everyone);
}

TEST_F(StationExchangeTest, TestsOfOnePatientNumberedAlikeAtBothStationsAreBothKept) {
    // Adams known at both stations; each station then tests her, and their
    // test numbers run alike.
    ExportAll(a_, QStringLiteral("A1"), false);
    Import(b_, QStringLiteral("A1.EXP"));
    for (TStation* station : {&a_, &b_}) At(*station).ExecuteProcedure(QStringLiteral("UPDATEGENERATOR"), {5, 100});
    const int32_t atA =
        Test(At(a_), NumberOf(a_, kAdams), ProtocolAt(a_, "VEP A"), "A ADAMS 2", {QDate(2025, 1, 1), QTime(9, 0)});
    const int32_t atB =
        Test(At(b_), NumberOf(b_, kAdams), ProtocolAt(b_, "ERG B"), "B ADAMS 2", {QDate(2025, 1, 2), QTime(9, 0)});
    ASSERT_EQ(atA, atB);
    QMap<QString, QStringList> everyone = Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, false);
    everyone[QStringLiteral("ADAMS")] << QStringLiteral("test A ADAMS 2 of VEP A (steps of VEP A)")
                                      << QStringLiteral("test B ADAMS 2 of ERG B (steps of ERG B)");
    everyone[QStringLiteral("ADAMS")].sort();

    // B's to A by a file, B's protocol with them: A's test and its
    // protocol stay as they were.
    ExportAll(b_, QStringLiteral("B2"), false);
    Import(a_, QStringLiteral("B2.EXP"));
    EXPECT_EQ(Holdings(At(a_).Database(), false), everyone);
    // A's (all of them now) to B by a copy.
    Copy(a_, b_);
    EXPECT_EQ(Holdings(At(b_).Database(), false), everyone);
}

TEST_F(StationExchangeTest, AnAnonymousCopyComingBackByCopyNeverBlanksThePatient) {
    // A's patients reach B made anonymous; B's database comes back to A by
    // a copy, B's rows newer: A keeps every name, code and address.
    ExportAll(a_, QStringLiteral("ANON"), true);
    Import(b_, QStringLiteral("ANON.EXP"));
    EXPECT_EQ(Names(At(b_).Database()).value(QStringLiteral("ADAMS")), QString());
    const QMap<QString, QString> before = Names(At(a_).Database());
    Copy(b_, a_);
    EXPECT_EQ(Names(At(a_).Database()).value(QStringLiteral("ADAMS")), before.value(QStringLiteral("ADAMS")));
    EXPECT_EQ(Names(At(a_).Database()).value(QStringLiteral("WHITE")), before.value(QStringLiteral("WHITE")));
    EXPECT_EQ(Holdings(At(a_).Database(), true), Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, true));
}

// A appends its records to B's file, whose records have the numbers of A's:
// none is taken for one of B's by its number; each is written as a record of
// its own, under a number the file does not hold, and what links to it
// follows. A station that takes the file holds everyone with their own.
TEST_F(StationExchangeTest, AppendingToAnotherStationsFileWritesItsRecordsAsTheirOwn) {
    ExportAll(b_, QStringLiteral("FROMB"), false);
    ExportAll(a_, QStringLiteral("FROMB.EXP"), false, {{QStringLiteral("Append")}});
    MakeStation(c_, 3);
    ASSERT_FALSE(HasFatalFailure());
    Import(c_, QStringLiteral("FROMB.EXP"));
    EXPECT_EQ(Holdings(At(c_).Database(), false), Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, false));
    // Appended again: nothing new, the file as it was.
    const QByteArray written = files_.Read(QStringLiteral("FROMB.EXP"));
    ExportAll(a_, QStringLiteral("FROMB.EXP"), false, {{QStringLiteral("Append")}});
    EXPECT_EQ(files_.Read(QStringLiteral("FROMB.EXP")), written);
    ExportAll(b_, QStringLiteral("FROMB.EXP"), false, {{QStringLiteral("Append")}});
    EXPECT_EQ(files_.Read(QStringLiteral("FROMB.EXP")), written);
}

TEST_F(StationExchangeTest, ADegradedOrHiddenPatientIsNeverUndone) {
    // A name that Windows-1252 cannot hold, as typed at A.
    TSQLBASE& a = At(a_);
    const TPerson polish{"WISNIEWSKI", "", "", QDate(1970, 1, 2), QDateTime(QDate(2022, 8, 9), QTime(7, 6, 5, 400))};
    const int32_t number = Patient(a, polish);
    Stamp(a, QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = ?, FIRST_NAME = ?, TOWN = 'KRAKOW' WHERE SUBJECT_NO = ?"),
          {QStringLiteral("WIŚNIEWSKI"), QStringLiteral("ŁUKASZ"), number});
    TSUBJECTRECORD stored;
    ASSERT_TRUE(a.Subjects().OpenSubject(number, false));
    ASSERT_TRUE(a.Subjects().CopyToRecord(stored));
    const double made = stored.GetDateTime(TSUBJECTRECORD::LastUpdated);
    // The patient as another station sends it back later: its names with
    // "?" for what the code page lost, and an address changed there.
    const auto sent = [&](const QString& name, double updated, int32_t deleted,
                          const QString& town = QStringLiteral("GDANSK")) {
        TSUBJECTRECORD copy;
        for (int i = 0; i < stored.Count(); ++i) copy.SetString(i, stored.GetString(i));
        copy.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("WI?NIEWSKI"));
        copy.SetString(TSUBJECTRECORD::FirstName, QStringLiteral("?UKASZ"));
        copy.SetString(TSUBJECTRECORD::Town, town);
        copy.SetDateTime(TSUBJECTRECORD::LastUpdated, updated);
        copy.SetInteger(TSUBJECTRECORD::Deleted, deleted);
        WriteTransferFile(files_.File(name), 1, [&](TRECORDSTREAM& stream) { a.Subjects().WriteToStream(copy, stream); });
    };
    const auto row = [&](const char* column) {
        QSqlQuery query(a.Database());
        query.prepare(QStringLiteral("SELECT %1 FROM SUBJECTS WHERE SUBJECT_NO = ?").arg(QLatin1String(column)));
        query.addBindValue(number);
        return query.exec() && query.next() ? query.value(0) : QVariant();
    };

    sent(QStringLiteral("BACK.EXP"), made + 1, 0);
    EXPECT_EQ(Import(a_, QStringLiteral("BACK.EXP")),
              QStringLiteral("Records of BACK.EXP in this database:\n"
                             "Patients: 0 added, 0 under a new number, 1 updated, 0 left out"));
    EXPECT_EQ(row("FAMILY_NAME").toString(), QStringLiteral("WIŚNIEWSKI"));
    EXPECT_EQ(row("FIRST_NAME").toString(), QStringLiteral("ŁUKASZ"));
    EXPECT_EQ(row("TOWN").toString(), QStringLiteral("GDANSK"));

    // Hidden here: the hide is a change of its own, later than a copy that
    // comes from before it, which then asks where it would change a field
    // (one that changes nothing asks nothing); written over, it stays
    // hidden.
    SetNowSource([made] { return made + 3; });
    a.Subjects().DeleteSubject(number, 0, 1);
    SetNowSource({});
    EXPECT_NEAR(DateTimeFromQt(row("LAST_UPDATED").toDateTime()), made + 3, 1e-7);
    sent(QStringLiteral("SAME.EXP"), made + 2, 0);
    EXPECT_EQ(Import(a_, QStringLiteral("SAME.EXP")),
              QStringLiteral("Records of SAME.EXP in this database:\nNothing was added or updated"));
    sent(QStringLiteral("LATER.EXP"), made + 2, 0, QStringLiteral("POZNAN"));
    QString question;
    Import(a_, QStringLiteral("LATER.EXP"), {{QStringLiteral("Yes"), &question}});
    EXPECT_EQ(question, QStringLiteral("Subject record being added to the database is not the most recent, do you "
                                       "want to overwrite the newer one with the older one"));
    EXPECT_EQ(row("DELETED").toInt(), 1);
    a.Subjects().BuildList(0, 0, false, false, QString(), {});
    EXPECT_FALSE(a.Subjects().LocateSubject(number));
}

TEST_F(StationExchangeTest, HiddenRecordsTravelWholeAndStayHiddenWithTheirPatient) {
    // A hides White (her test goes with her) and exports the hidden records:
    // B, which has none of them, takes her whole, hidden.
    At(a_).Subjects().DeleteSubject(NumberOf(a_, kWhite), 0, 1);
    ExportAll(a_, QStringLiteral("HIDDEN"), false, {}, true);
    EXPECT_EQ(Import(b_, QStringLiteral("HIDDEN.EXP")),
              QStringLiteral("Records of HIDDEN.EXP in this database:\n"
                             "Patients: 0 added, 1 under a new number, 0 updated, 0 left out\n"
                             "Protocols: 0 added, 1 under a new number, 0 updated, 0 left out\n"
                             "Tests: 0 added, 1 under a new number, 0 updated, 0 left out"));
    EXPECT_EQ(Holdings(At(b_).Database(), false), Own({"WHITE", "CARTER", "NOVAK"}, false));
    EXPECT_EQ(Holdings(At(b_).Database(), false, true), Own({"CARTER", "NOVAK"}, false));

    // Adams reaches B shown and B hides him; A tests him again and gives him
    // a diagnosis: they come to B hidden with him, and the summary says so.
    ExportAll(a_, QStringLiteral("A1"), false);
    Import(b_, QStringLiteral("A1.EXP"));
    At(b_).Subjects().DeleteSubject(NumberOf(b_, kAdams), 0, 1);
    Test(At(a_), NumberOf(a_, kAdams), ProtocolAt(a_, "VEP A"), "A ADAMS 2", {QDate(2025, 1, 1), QTime(9, 0)});
    Diagnosis(At(a_), NumberOf(a_, kAdams), "H40.1");
    ExportAll(a_, QStringLiteral("A2"), false);
    const QString summary = Import(b_, QStringLiteral("A2.EXP"), {{QStringLiteral("No to all")}});
    EXPECT_TRUE(summary.contains(QRegularExpression(
        QStringLiteral("\nTests: \\d+ added, \\d+ under a new number, 0 updated, 0 left out, 1 hidden with its patient"
                       "\nDiagnoses: \\d+ added, \\d+ under a new number, 0 updated, 0 left out, 1 hidden with its "
                       "patient$"))))
        << summary.toStdString();
    QMap<QString, QStringList> held = Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, false);
    held[QStringLiteral("ADAMS")] << QStringLiteral("diagnosis H40.1")
                                  << QStringLiteral("test A ADAMS 2 of VEP A (steps of VEP A)");
    held[QStringLiteral("ADAMS")].sort();
    EXPECT_EQ(Holdings(At(b_).Database(), false), held);
    EXPECT_EQ(Holdings(At(b_).Database(), false, true), Own({"CARTER", "NOVAK"}, false));
}

TEST_F(StationExchangeTest, CopiesCarryHiddenRecordsWholeAndKeepThemHiddenWithTheirPatient) {
    // White hidden at A comes to B whole, hidden, her test under a new number.
    At(a_).Subjects().DeleteSubject(NumberOf(a_, kWhite), 0, 1);
    const QString first = Copy(a_, b_);
    EXPECT_TRUE(first.contains(QLatin1String("Tests: 0 added, 2 under a new number, 0 updated, 0 left out\n")))
        << first.toStdString();
    const QMap<QString, QStringList> everyone = Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, true);
    EXPECT_EQ(Holdings(At(b_).Database(), true), everyone);
    EXPECT_EQ(Holdings(At(b_).Database(), true, true), Own({"ADAMS", "CARTER", "NOVAK"}, true));

    // B hides Adams; A tests him again, diagnoses him and writes to his
    // doctor: the next copy brings them hidden with him.
    At(b_).Subjects().DeleteSubject(NumberOf(b_, kAdams), 0, 1);
    const int32_t adams = NumberOf(a_, kAdams);
    Test(At(a_), adams, ProtocolAt(a_, "VEP A"), "A ADAMS 2", {QDate(2025, 1, 1), QTime(9, 0)});
    Diagnosis(At(a_), adams, "H40.1");
    Report(At(a_), adams, "A-ADAMS-2.DOC", {QDate(2025, 1, 1), QTime(10, 0)});
    const QString second = Copy(a_, b_);
    EXPECT_TRUE(second.contains(QRegularExpression(
        QStringLiteral("\nTests: 0 added, 1 under a new number, 0 updated, 0 left out, 1 hidden with its patient"
                       "\nDiagnoses: 0 added, 1 under a new number, 0 updated, 0 left out, 1 hidden with its patient"
                       "\nReports: \\d+ added, \\d+ under a new number, 0 updated, 0 left out, 1 hidden with its "
                       "patient$"))))
        << second.toStdString();
    QMap<QString, QStringList> held = everyone;
    held[QStringLiteral("ADAMS")] << QStringLiteral("test A ADAMS 2 of VEP A (steps of VEP A)")
                                  << QStringLiteral("diagnosis H40.1")
                                  << QStringLiteral("report A-ADAMS-2.DOC: letter A-ADAMS-2.DOC");
    held[QStringLiteral("ADAMS")].sort();
    EXPECT_EQ(Holdings(At(b_).Database(), true), held);
    EXPECT_EQ(Holdings(At(b_).Database(), true, true), Own({"CARTER", "NOVAK"}, true));
}

TEST_F(StationExchangeTest, AnOlderDatabaseTakesAHiddenTestAsItsNewTestAllowsAndCountsWhatItRefuses) {
    // B's database made from an older template: NEWTEST takes five inputs,
    // and (as shipped for a while) refuses a hidden patient.
    const auto olderNewTest = [&](const char* patientKnown) {
        At(b_).SetConnected(false);
        RunAsOwner(b_.Database(), {QStringLiteral(
                  "ALTER PROCEDURE NEWTEST (ITESTNO INTEGER, ISERIALNO INTEGER, ISUBJECTNO INTEGER, IPROTOCOLNO "
                  "INTEGER, IEXAMDOCTOR VARCHAR(40)) RETURNS (OTESTNO INTEGER, OENTEREDDATE TIMESTAMP, OISNEW INTEGER) "
                  "AS BEGIN OISNEW = 0; OTESTNO = COALESCE(ITESTNO, 0); "
                  "IF (OTESTNO <> 0) THEN SELECT 0, LAST_UPDATED FROM TESTS WHERE TEST_NO = :OTESTNO INTO :OISNEW, "
                  ":OENTEREDDATE; "
                  "IF (ROW_COUNT = 0 OR OTESTNO = 0) THEN BEGIN "
                  "IF (NOT EXISTS (SELECT 1 FROM SUBJECTS WHERE SUBJECT_NO = :ISUBJECTNO%1)) THEN BEGIN "
                  "OTESTNO = 0; OENTEREDDATE = NULL; OISNEW = -1; EXIT; END "
                  "IF (NOT EXISTS (SELECT 1 FROM PROTOCOL WHERE PROTOCOL_NO = :IPROTOCOLNO)) THEN BEGIN "
                  "OTESTNO = 0; OENTEREDDATE = NULL; OISNEW = -2; EXIT; END "
                  "WHILE (OTESTNO = 0) DO BEGIN EXECUTE PROCEDURE FRESHNUMBER 5, :ISERIALNO RETURNING_VALUES "
                  ":OTESTNO; IF (EXISTS (SELECT 1 FROM TESTS WHERE TEST_NO = :OTESTNO)) THEN OTESTNO = 0; END "
                  "OENTEREDDATE = CURRENT_TIMESTAMP; "
                  "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, EXAMINING_DOCTOR, TEST_DATE, LAST_UPDATED, "
                  "DELETED) VALUES (:OTESTNO, :ISUBJECTNO, :IPROTOCOLNO, :IEXAMDOCTOR, :OENTEREDDATE, "
                  ":OENTEREDDATE, 0); OISNEW = 1; END END")
                                    .arg(QLatin1String(patientKnown))});
        At(b_).SetConnected(true);
        ASSERT_TRUE(At(b_).IsConnected());
    };
    olderNewTest(" AND DELETED = 0");
    At(a_).Subjects().DeleteSubject(NumberOf(a_, kWhite), 0, 1);
    ExportAll(a_, QStringLiteral("HIDDEN"), false, {}, true);
    // White comes hidden; her test is refused, said and counted, and the
    // import goes on.
    QString refusal;
    EXPECT_EQ(Import(b_, QStringLiteral("HIDDEN.EXP"), {{QStringLiteral("Ok"), &refusal}}),
              QStringLiteral("Records of HIDDEN.EXP in this database:\n"
                             "Patients: 0 added, 1 under a new number, 0 updated, 0 left out\n"
                             "Protocols: 0 added, 1 under a new number, 0 updated, 0 left out\n"
                             "Tests: 0 added, 0 under a new number, 0 updated, 1 left out"));
    EXPECT_EQ(refusal, QStringLiteral("Subject record referenced by test being added not found in database, ignoring "
                                      "current record"));
    // A copy: Adams's test comes under a new number through the five
    // inputs; White's is left out again, and counted.
    const QString copied = Copy(a_, b_);
    EXPECT_TRUE(copied.contains(QLatin1String("\nTests: 0 added, 1 under a new number, 0 updated, 1 left out\n")))
        << copied.toStdString();
    QMap<QString, QStringList> held = Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, false);
    held[QStringLiteral("WHITE")].clear();
    EXPECT_EQ(Holdings(At(b_).Database(), false), held);

    // Older still, NEWTEST took any patient there is: her test comes, hidden.
    olderNewTest("");
    const QString again = Copy(a_, b_);
    EXPECT_TRUE(again.contains(QLatin1String("\nTests: 0 added, 1 under a new number, 0 updated, 0 left out")))
        << again.toStdString();
    EXPECT_EQ(Holdings(At(b_).Database(), false), Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, false));
    EXPECT_EQ(Holdings(At(b_).Database(), false, true), Own({"ADAMS", "CARTER", "NOVAK"}, false));
}

TEST_F(StationExchangeTest, AnAppendWritesTheDiagnosesOfThePatientsItWroteOnly) {
    // A's patients in a file; B appends only a patient of its own, new to
    // the file (the default answer, Append). B's patients 1-1 and 1-2,
    // whose numbers the file holds for A's, have diagnoses of their own.
    ExportAll(a_, QStringLiteral("A1"), false);
    const TPerson zed{"ZED", "ZED", "ZOE", QDate(1990, 1, 1), QDateTime(QDate(2022, 2, 2), QTime(8, 0, 0, 500))};
    TSQLBASE& b = At(b_);
    const int32_t own = Patient(b, zed);
    Diagnosis(b, own, "H52");
    ListEverything(b);
    ASSERT_TRUE(b.Subjects().LocateSubject(own));
    ExportThroughOptions(
        b, 2,
        [&]() {
            b.SubjectOnlyRadio->SetDown(true);
            b.SubjectAllRadio->SetDown(false);
            b.SubjectTestsRadio->SetDown(false);
            b.SubjectAnonymityRadio->SetDown(false);
        },
        files_.Path(), QStringLiteral("A1.EXP"), {{QStringLiteral("Append")}});
    // At A, whose patients are in the file: Zed comes with his diagnosis,
    // and A's patients get nothing of B's.
    const QString summary = Import(a_, QStringLiteral("A1.EXP"));
    EXPECT_TRUE(summary.endsWith(QLatin1String("Diagnoses: 1 added, 0 under a new number, 0 updated, 0 left out")))
        << summary.toStdString();
    QMap<QString, QStringList> held = Own({"ADAMS", "WHITE"}, false);
    held[QStringLiteral("2022-02-02 08:00:00.5000")] << QStringLiteral("diagnosis H52");
    EXPECT_EQ(Holdings(At(a_).Database(), false), held);
}

TEST_F(StationExchangeTest, NormalValuesExportedAloneComeWithoutPatientOrTest) {
    // A normal value made from Adams's test at A, exported from the
    // normal values page on its own.
    AdamsNormal();
    ExportNormals(a_, QStringLiteral("NORMALS"));
    // At B the numbers of Adams and of his test are Carter's and her test's.
    const QString summary = Import(b_, QStringLiteral("NORMALS.EXP"));
    EXPECT_TRUE(summary.endsWith(QLatin1String("Normal values: 1 added, 0 under a new number, 0 updated, 0 left out")))
        << summary.toStdString();
    QSqlQuery query(At(b_).Database());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT SUBJECT_NO, TEST_NO FROM NORMALS WHERE NAME = 'P100'")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
    EXPECT_EQ(query.value(1).toInt(), 0);
}

// A normal value that reached B linked (by a copy) and comes again alone,
// changed at A: the newer values are taken, and B's links stay.
TEST_F(StationExchangeTest, ANormalValueComingAloneKeepsTheLinksOfTheSameOneHere) {
    const int32_t number = AdamsNormal();
    Copy(a_, b_);
    const auto atB = [&] {
        QSqlQuery query(At(b_).Database());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT SUBJECT_NO, TEST_NO, AMP_MEAN FROM NORMALS WHERE NAME = 'P100'")));
        QStringList rows;
        while (query.next())
            rows << QStringLiteral("%1 %2 %3").arg(query.value(0).toInt()).arg(query.value(1).toInt()).arg(
                        query.value(2).toInt());
        return rows;
    };
    const int32_t adamsAtB = NumberOf(b_, kAdams);
    ASSERT_NE(adamsAtB, NumberOf(a_, kAdams));
    ASSERT_EQ(atB(), QStringList{QStringLiteral("%1 %2 0").arg(adamsAtB).arg(TestOf(b_, adamsAtB))});

    // A changes the value and sends it from the normal values page alone.
    Stamp(At(a_), QStringLiteral("UPDATE NORMALS SET AMP_MEAN = 2500, LAST_UPDATED = ? WHERE NORMAL_NO = ?"),
          {QDateTime::currentDateTime().addDays(1), number});
    ExportNormals(a_, QStringLiteral("NORMALS"));
    const QString summary = Import(b_, QStringLiteral("NORMALS.EXP"));
    EXPECT_TRUE(summary.endsWith(QLatin1String("Normal values: 0 added, 0 under a new number, 1 updated, 0 left out")))
        << summary.toStdString();
    EXPECT_EQ(atB(), QStringList{QStringLiteral("%1 %2 2500").arg(adamsAtB).arg(TestOf(b_, adamsAtB))});
}

TEST_F(StationExchangeTest, AStaleCopyRelayedLaterNeverBeatsTheHomeStationsEdit) {
    // Adams as A had him, at B; then A changes his address.
    const QDateTime made(QDate(2024, 1, 1), QTime(10, 0));
    const QDateTime edited(QDate(2025, 1, 1), QTime(10, 0));
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'LEEDS', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {made, NumberOf(a_, kAdams)});
    ExportAll(a_, QStringLiteral("A1"), false);
    Import(b_, QStringLiteral("A1.EXP"));
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {edited, NumberOf(a_, kAdams)});
    const auto town = [&](TStation& station) {
        QSqlQuery query(At(station).Database());
        query.prepare(QStringLiteral("SELECT TOWN, LAST_UPDATED FROM SUBJECTS WHERE SUBJECT_NO = ?"));
        query.addBindValue(NumberOf(station, kAdams));
        return query.exec() && query.next()
                   ? query.value(0).toString() + QLatin1Char(' ') + query.value(1).toDateTime().toString(Qt::ISODate)
                   : QString();
    };
    // B's copy, the older one, comes back to A later: it is older, and A
    // keeps its edit.
    ExportAll(b_, QStringLiteral("B1"), false);
    QString question;
    Import(a_, QStringLiteral("B1.EXP"), {{QStringLiteral("No to all"), &question}});
    EXPECT_EQ(question, QStringLiteral("Subject record being added to the database is not the most recent, do you "
                                       "want to overwrite the newer one with the older one"));
    EXPECT_EQ(town(a_), QStringLiteral("YORK 2025-01-01T10:00:00"));
    // A's edit reaches B as the newer one, and both hold the same.
    ExportAll(a_, QStringLiteral("A2"), false);
    Import(b_, QStringLiteral("A2.EXP"));
    EXPECT_EQ(town(b_), QStringLiteral("YORK 2025-01-01T10:00:00"));
}

TEST_F(StationExchangeTest, APatientFirstReceivedAnonymousGetsHisNamesLater) {
    // A's patients reach B made anonymous, then come whole by a copy.
    ExportAll(a_, QStringLiteral("ANON"), true);
    Import(b_, QStringLiteral("ANON.EXP"));
    EXPECT_EQ(Names(At(b_).Database()).value(QStringLiteral("ADAMS")), QString());
    const QString copied = Copy(a_, b_);
    EXPECT_TRUE(copied.contains(QLatin1String("Patients: 0 added, 0 under a new number, 0 updated, 0 left out, 2 "
                                              "filled in from older records")))
        << copied.toStdString();
    EXPECT_EQ(Names(At(b_).Database()).value(QStringLiteral("ADAMS")), QStringLiteral("ANN ADAMS H-ADAMS"));
    // B's patients reach A made anonymous, then come named by a file.
    ExportAll(b_, QStringLiteral("BANON"), true);
    Import(a_, QStringLiteral("BANON.EXP"));
    EXPECT_EQ(Names(At(a_).Database()).value(QStringLiteral("CARTER")), QString());
    ExportAll(b_, QStringLiteral("BNAMED"), false);
    const QString summary = Import(a_, QStringLiteral("BNAMED.EXP"));
    EXPECT_TRUE(summary.contains(QLatin1String("Patients: 0 added, 0 under a new number, 0 updated, 0 left out, 2 "
                                               "filled in from older records")))
        << summary.toStdString();
    // Both stations hold the same names, and each patient's record the
    // moment of its last change at home.
    EXPECT_EQ(Names(At(a_).Database()), Names(At(b_).Database()));
    EXPECT_EQ(Names(At(a_).Database()).value(QStringLiteral("CARTER")), QStringLiteral("芳 王 H-CARTER"));
    const auto changed = [&](TStation& station, const TPerson& person) {
        QSqlQuery query(At(station).Database());
        query.prepare(QStringLiteral("SELECT CAST(LAST_UPDATED AS VARCHAR(24)) FROM SUBJECTS WHERE SUBJECT_NO = ?"));
        query.addBindValue(NumberOf(station, person));
        return query.exec() && query.next() ? query.value(0).toString() : QString();
    };
    for (const TPerson* person : {&kAdams, &kWhite, &kCarter, &kNovak})
        EXPECT_EQ(changed(a_, *person), changed(b_, *person)) << person->label;
}

TEST_F(StationExchangeTest, ANameCorrectedAtOneStationKeepsItsTestsComing) {
    ExportAll(a_, QStringLiteral("A1"), false);
    Import(b_, QStringLiteral("A1.EXP"));
    // A corrects Adams's first name and tests him again.
    const QDateTime corrected = QDateTime::currentDateTime().addDays(1);
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET FIRST_NAME = 'ANNE', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {corrected, NumberOf(a_, kAdams)});
    Test(At(a_), NumberOf(a_, kAdams), ProtocolAt(a_, "VEP A"), "A ADAMS 2", {QDate(2025, 6, 2), QTime(9, 0)});
    ExportAll(a_, QStringLiteral("A2"), false);
    // The same patient, corrected: B takes the newer record and his test.
    QString question;
    Import(b_, QStringLiteral("A2.EXP"), {{QStringLiteral("Yes"), &question}});
    EXPECT_TRUE(question.startsWith(QLatin1String("Patient 1-3 in this database is ANN ADAMS (born ")))
        << question.toStdString();
    QMap<QString, QStringList> held = Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, false);
    held[QStringLiteral("ADAMS")] << QStringLiteral("test A ADAMS 2 of VEP A (steps of VEP A)");
    held[QStringLiteral("ADAMS")].sort();
    EXPECT_EQ(Holdings(At(b_).Database(), false), held);
    EXPECT_EQ(Names(At(b_).Database()).value(QStringLiteral("ADAMS")), QStringLiteral("ANNE ADAMS H-ADAMS"));

    // A corrects White's names and Adams's date of birth; a copy asks once,
    // answered for both.
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET FIRST_NAME = 'LUCY', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {corrected.addDays(1), NumberOf(a_, kWhite)});
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET DOB = ?, LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {QDate(1950, 6, 5), corrected.addDays(1), NumberOf(a_, kAdams)});
    int asked = 0;
    WhenModal([&](QWidget* box) {
        ++asked;
        PushButton(box, QStringLiteral("Yes to all"));
    });
    Copy(a_, b_);
    EXPECT_EQ(asked, 1);
    for (const char* label : {"ADAMS", "WHITE"})
        EXPECT_EQ(Names(At(b_).Database()).value(QLatin1String(label)),
                  Names(At(a_).Database()).value(QLatin1String(label)));
    EXPECT_EQ(Names(At(b_).Database()).value(QStringLiteral("WHITE")), QStringLiteral("LUCY WIŚNIEWSKA H-WHITE"));
    QSqlQuery born(At(b_).Database());
    ASSERT_TRUE(born.exec(QStringLiteral("SELECT DOB FROM SUBJECTS WHERE FIRST_NAME = 'ANNE'")) && born.next());
    EXPECT_EQ(born.value(0).toDate(), QDate(1950, 6, 5));
    EXPECT_EQ(Holdings(At(b_).Database(), false), held);
}

// Station S holds three patients entered at one moment without a date of
// birth (Quinn and Reed alike in all that an anonymised record still
// tells), each with a test. A takes S's named file, then S's anonymised
// files with new tests, and B, which knows them only anonymised, copies
// into A's database: every test comes under its own patient, each patient
// keeps his own details, and nobody is asked, since the tests each brings
// tell them apart (and Page's town).
TEST_F(StationExchangeTest, PatientsOfOneMomentWithoutABirthDateKeepTheirOwnRecordsAnonymised) {
    MakeStation(c_, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QDateTime bulk(QDate(2023, 5, 5), QTime(9, 0));
    TSQLBASE& s = At(c_);
    const int32_t eog = Protocol(s, "EOG S", "EOGTEST", "EOGLEDS", {QDate(2019, 8, 1), QTime(8, 0)});
    const struct {
        const char* family;
        const char* first;
        const char* town;
    } people[] = {{"PAGE", "PAT", "LEEDS"}, {"QUINN", "QUIN", "YORK"}, {"REED", "RAY", "YORK"}};
    QList<int32_t> atS;
    for (const auto& person : people) atS << BulkPatient(s, person.family, person.first, person.town, bulk);
    int day = 0;
    const auto testEach = [&](int round) {
        for (int i = 0; i < 3; ++i)
            Test(At(c_), atS.at(i), eog,
                 QStringLiteral("S %1 %2").arg(QLatin1String(people[i].family)).arg(round).toLatin1().constData(),
                 {QDate(2024, 1, 1).addDays(++day), QTime(10, 0)});
    };
    const auto own = [&](int rounds) {
        QStringList patients;
        for (const auto& person : people) {
            QStringList tests;
            for (int round = 1; round <= rounds; ++round)
                tests << QStringLiteral("S %1 %2").arg(QLatin1String(person.family)).arg(round);
            patients << QLatin1String(person.town) + QStringLiteral(": ") + tests.join(QStringLiteral(", "));
        }
        return patients;
    };
    testEach(1);
    ExportAll(c_, QStringLiteral("S1"), false);
    Import(a_, QStringLiteral("S1.EXP"));
    ASSERT_EQ(TestsByPatient(At(a_).Database(), bulk), own(1));

    // The import: S's anonymised file with a new test of each.
    testEach(2);
    ExportAll(c_, QStringLiteral("S2"), true);
    // Nothing is asked: the tests each brings tell them apart.
    const QString summary = Import(a_, QStringLiteral("S2.EXP"));
    EXPECT_FALSE(summary.contains(QRegularExpression(QStringLiteral("Patients: ([1-9]|0 added, [1-9])"))))
        << summary.toStdString();
    EXPECT_EQ(TestsByPatient(At(a_).Database(), bulk), own(2));
    QSqlQuery named(At(a_).Database());
    ASSERT_TRUE(named.exec(QStringLiteral("SELECT FAMILY_NAME || ' ' || TOWN FROM SUBJECTS WHERE ENTERED_DATE = "
                                          "TIMESTAMP '2023-05-05 09:00:00' ORDER BY 1")));
    QStringList namedAtA;
    while (named.next()) namedAtA << named.value(0).toString();
    EXPECT_EQ(namedAtA, (QStringList{QStringLiteral("PAGE LEEDS"), QStringLiteral("QUINN YORK"),
                                     QStringLiteral("REED YORK")}));

    // The copy: B takes the anonymised files, S tests them once more, and
    // B's database is copied into A's.
    Import(b_, QStringLiteral("S2.EXP"));
    testEach(3);
    ExportAll(c_, QStringLiteral("S3"), true);
    Import(b_, QStringLiteral("S3.EXP"));
    EXPECT_EQ(TestsByPatient(At(b_).Database(), bulk), own(3));
    QString asked;
    WhenModal([&](QWidget* box) {
        asked = BoxText(box);
        PushButton(box, asked.startsWith(QLatin1String("Database has been")) ? QStringLiteral("Ok")
                                                                               : QStringLiteral("Cancel"));
        AnswerBoxes({{QStringLiteral("No")}});
    });
    EXPECT_TRUE(At(b_).CopyToDatabase(a_.Database()));
    EXPECT_TRUE(asked.startsWith(QLatin1String("Database has been successfully copied"))) << asked.toStdString();
    EXPECT_EQ(TestsByPatient(At(a_).Database(), bulk), own(3));
}

// SMITH at A and JONES at B, both 1-101 (two stations of site 1), entered at
// one moment without a date of birth. A is asked about JONES and answers
// No: he is another patient. B's later anonymised file, and a copy of a
// station that knows him only anonymised, never undo that answer: his new
// tests come under him, SMITH keeps his own.
TEST_F(StationExchangeTest, AnAnswerOfAnotherPatientIsNotUndoneByAnonymisedRecords) {
    MakeStation(c_, 2);
    ASSERT_FALSE(HasFatalFailure());
    const QDateTime moment(QDate(2022, 2, 2), QTime(8, 30));
    for (TStation* station : {&a_, &b_}) At(*station).ExecuteProcedure(QStringLiteral("UPDATEGENERATOR"), {4, 100});
    const int32_t smith = BulkPatient(At(a_), "SMITH", "SAM", "", moment);
    const int32_t jones = BulkPatient(At(b_), "JONES", "JO", "", moment);
    ASSERT_EQ(smith, jones);
    Test(At(a_), smith, ProtocolAt(a_, "VEP A"), "A SMITH 1", {QDate(2024, 6, 1), QTime(9, 0)});
    Test(At(b_), jones, ProtocolAt(b_, "ERG B"), "B JONES 1", {QDate(2024, 6, 2), QTime(9, 0)});
    const auto held = [&](TStation& station) { return TestsByPatient(At(station).Database(), moment); };

    QString asked;
    ExportAll(b_, QStringLiteral("B1"), false);
    Import(a_, QStringLiteral("B1.EXP"), {{QStringLiteral("No"), &asked}});
    EXPECT_TRUE(asked.startsWith(QLatin1String("Patient 1-101 in this database is SAM SMITH"))) << asked.toStdString();
    EXPECT_EQ(held(a_), (QStringList{QStringLiteral(": A SMITH 1"), QStringLiteral(": B JONES 1")}));

    // B's anonymised file with a new test of JONES.
    Test(At(b_), jones, ProtocolAt(b_, "ERG B"), "B JONES 2", {QDate(2024, 7, 2), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("B2"), true);
    Import(a_, QStringLiteral("B2.EXP"));
    const QStringList apart{QStringLiteral(": A SMITH 1"), QStringLiteral(": B JONES 1, B JONES 2")};
    EXPECT_EQ(held(a_), apart);
    // What A sends on keeps them apart: the tests it brings of JONES are
    // those of B's JONES, so SMITH is not he, and nobody is asked (JONES's
    // records are those B has).
    ExportAll(a_, QStringLiteral("A3"), false);
    Import(b_, QStringLiteral("A3.EXP"));
    EXPECT_EQ(held(b_), apart);

    // C knows JONES only anonymised; B tests him again and C takes that
    // anonymised too; C's database is copied into A's.
    Import(c_, QStringLiteral("B2.EXP"));
    Test(At(b_), jones, ProtocolAt(b_, "ERG B"), "B JONES 3", {QDate(2024, 8, 2), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("B3"), true);
    Import(c_, QStringLiteral("B3.EXP"));
    const QString copied = Copy(c_, a_);
    EXPECT_TRUE(copied.startsWith(QLatin1String("Database has been successfully copied"))) << copied.toStdString();
    EXPECT_EQ(held(a_), (QStringList{QStringLiteral(": A SMITH 1"), QStringLiteral(": B JONES 1, B JONES 2, B JONES 3")}));
}

// Where nothing a record brings tells apart the patients it agrees with,
// the owner is asked about each in turn, all of them named: Yes takes the
// one asked about, No the next, after the last another patient; "No to
// all" another patient at once; Cancel brings nothing. The import and the
// copy alike.
TEST_F(StationExchangeTest, WhereNothingTellsThemApartEachCandidateIsPutToTheOwner) {
    const QDateTime bulk(QDate(2023, 3, 3), QTime(7, 0));
    TSQLBASE& a = At(a_);
    const int32_t vep = ProtocolAt(a_, "VEP A");
    const int32_t xena = BulkPatient(a, "XENA", "XU", "", bulk);
    const int32_t yale = BulkPatient(a, "YALE", "YU", "", bulk);
    Test(a, xena, vep, "A XENA 1", {QDate(2024, 2, 1), QTime(9, 0)});
    Test(a, yale, vep, "A YALE 1", {QDate(2024, 2, 2), QTime(9, 0)});
    // B's anonymised record of one of them, with a test of its own only.
    const int32_t atB = BulkPatient(At(b_), "", "", "", bulk);
    Test(At(b_), atB, ProtocolAt(b_, "ERG B"), "B NEW 1", {QDate(2024, 9, 9), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("ONE"), true);
    At(a_).SetConnected(false);
    const QString before = a_.folder->File(QStringLiteral("BEFORE.FDB"));
    ASSERT_TRUE(QFile::copy(a_.Database(), before));

    struct Case {
        const char* name;
        bool copy;
        QStringList answers;
        QStringList held;  // at A afterwards, by patient
    };
    const Case cases[] = {
        {"Yes", false, {"Yes"}, {": A XENA 1, B NEW 1", ": A YALE 1"}},
        {"No, Yes", false, {"No", "Yes"}, {": A XENA 1", ": A YALE 1, B NEW 1"}},
        {"No, No", false, {"No", "No"}, {": A XENA 1", ": A YALE 1", ": B NEW 1"}},
        {"No to all", false, {"No to all"}, {": A XENA 1", ": A YALE 1", ": B NEW 1"}},
        {"Cancel", false, {"Cancel"}, {": A XENA 1", ": A YALE 1"}},
        {"copy: No, Yes", true, {"No", "Yes"}, {": A XENA 1", ": A YALE 1, B NEW 1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = a_.folder->File(QStringLiteral("CASE%1.FDB").arg(++n));
        ASSERT_TRUE(QFile::copy(before, file));
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QStringList asked;
        for (const QString& answer : c.answers)
            WhenModal([&asked, answer](QWidget* box) {
                asked << QuestionText(box);
                PushButton(box, answer);
            });
        if (c.copy) {
            ASSERT_TRUE(At(a_).ConnectToFile(a_.Database()));
            AnswerBoxes({{QStringLiteral("Ok")}, {QStringLiteral("No")}});
            EXPECT_TRUE(At(b_).CopyToDatabase(file));
        } else {
            ASSERT_TRUE(At(a_).ConnectToFile(file));
            AnswerBoxes({{QStringLiteral("Ok")}});
            EXPECT_EQ(At(a_).ImportFromFile(files_.File(QStringLiteral("ONE.EXP"))), c.answers.last() != "Cancel");
        }
        ASSERT_EQ(asked.size(), c.answers.size());
        for (int i = 0; i < asked.size(); ++i) {
            EXPECT_TRUE(asked.at(i).contains(QStringLiteral("agrees with 2 patients in %1 entered at the same moment, "
                                                            "and what it brings does not tell which of them it is.")
                                                 .arg(c.copy ? file : QStringLiteral("this database"))))
                << asked.at(i).toStdString();
            EXPECT_TRUE(asked.at(i).contains(QStringLiteral("\nNumber\t%1 %2\t%3\t%4\n")
                                                 .arg(RecordNumberText(atB), c.copy ? QStringLiteral("in source")
                                                                                    : QStringLiteral("in file"),
                                                      RecordNumberText(xena), RecordNumberText(yale))))
                << asked.at(i).toStdString();
            EXPECT_TRUE(asked.at(i).contains(QStringLiteral("\nFamily name\t\tXENA\tYALE\nFirst name\t\tXU\tYU\n")))
                << asked.at(i).toStdString();
            EXPECT_TRUE(asked.at(i).contains(QStringLiteral("Is it patient %1,").arg(RecordNumberText(i == 0 ? xena : yale))))
                << asked.at(i).toStdString();
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("CASE"));
        db.setDatabaseName(file);
        db.setUserName(At(a_).Database().userName());
        db.setPassword(At(a_).Database().password());
        ASSERT_TRUE(db.open());
        EXPECT_EQ(TestsByPatient(db, bulk), c.held);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("CASE"));
    }
}

// One person twice in one source is one record here, with her protocol,
// tests and diagnoses of one code: (a) B holds A's PARKER under another
// number, tests her and appends her to A's file, which C takes in; (b) a
// database that holds her twice, with a diagnosis of one code each, is
// copied into C's; (c) the same records come to A in a file. Patients of
// one moment under other names stay apart (the bulk test of the copy).
TEST_F(StationExchangeTest, OnePersonTwiceInOneSourceIsOneRecordHere) {
    MakeStation(c_, 3);
    ASSERT_FALSE(HasFatalFailure());
    const TPerson parker{"PARKER", "PARKER", "PAM", QDate(1971, 1, 7), QDateTime(QDate(2021, 3, 3), QTime(8, 0, 0, 750))};
    const int32_t atA = Patient(At(a_), parker);
    Test(At(a_), atA, ProtocolAt(a_, "VEP A"), "A PARKER 1", {QDate(2024, 5, 5), QTime(9, 0)});
    ExportAll(a_, QStringLiteral("PF"), false);
    Import(b_, QStringLiteral("PF.EXP"));
    TSQLBASE& b = At(b_);
    const int32_t atB = NumberOf(b_, parker);
    ASSERT_NE(atB, atA);
    Test(b, atB, ProtocolAt(b_, "VEP A"), "B PARKER 2", {QDate(2024, 6, 6), QTime(9, 0)});
    ExportOne(b_, atB, QStringLiteral("PF.EXP"), {{QStringLiteral("Append")}});
    // The file holds her and her first test once.
    {
        TRECORDSTREAM stream(files_.File(QStringLiteral("PF.EXP")), QIODevice::ReadOnly);
        QStringList held;
        while (stream.pos() < stream.size()) {
            const int type = stream.BeginReadRecord(-1);
            if (type == TSUBJECTRECORD::kType) held << stream.ReadFieldTexts().value(TSUBJECTRECORD::FamilyName);
            if (type == TTESTRECORD::kType) held << stream.ReadFieldTexts().value(TTESTRECORD::Comment);
            stream.EndReadRecord();
        }
        EXPECT_EQ(held.count(QStringLiteral("PARKER")), 1) << held.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(held.count(QStringLiteral("A PARKER 1")), 1) << held.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(held.count(QStringLiteral("B PARKER 2")), 1) << held.join(QLatin1Char(',')).toStdString();
    }
    const QString summary = Import(c_, QStringLiteral("PF.EXP"));
    EXPECT_TRUE(summary.contains(QLatin1String("Patients: 3 added, 0 under a new number, 0 updated, 0 left out\n"
                                               "Protocols: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                               "Tests: 4 added, 0 under a new number, 0 updated, 0 left out")))
        << summary.toStdString();
    EXPECT_EQ(TestsByPatient(At(c_).Database(), parker.entered), QStringList{QStringLiteral(": A PARKER 1, B PARKER 2")});

    // A database that holds her twice (as earlier imports left some), each
    // with a diagnosis of one code C lacks for her.
    const QString twice = files_.File(QStringLiteral("TWICE.FDB"));
    ASSERT_TRUE(QFile::copy(EmptyDatabase(), twice));
    QFile::setPermissions(twice, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(b.ConnectToFile(twice));
    for (int n : {1, 2}) {
        Stamp(b, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, ENTERED_DATE, "
                                "LAST_UPDATED, DELETED) VALUES (?, 'PARKER', 'PAM', ?, ?, ?, 0)"),
              {(5 << 20) + n, parker.born, parker.entered, QDateTime(QDate(2023, 1, n), QTime(8, 0))});
        Stamp(b, QStringLiteral("INSERT INTO DIAGNOSIS (DIAGNOSIS_NO, SUBJECT_NO, DIAGNOSIS_CODE, DIAGNOSIS_DATE, "
                                "LAST_UPDATED, DELETED) VALUES (?, ?, 'H40', ?, ?, 0)"),
              {(5 << 20) + n, (5 << 20) + n, QDateTime(QDate(2023, 1, n), QTime(9, 0)),
               QDateTime(QDate(2023, 1, n), QTime(9, 0))});
    }
    const auto diagnoses = [&](TStation& station) {
        QSqlQuery query(At(station).Database());
        query.prepare(QStringLiteral("SELECT D.DIAGNOSIS_CODE FROM DIAGNOSIS D JOIN SUBJECTS S ON S.SUBJECT_NO = "
                                     "D.SUBJECT_NO WHERE S.ENTERED_DATE = ?"));
        query.addBindValue(parker.entered);
        EXPECT_TRUE(query.exec());
        QStringList codes;
        while (query.next()) codes << query.value(0).toString();
        return codes;
    };
    const QString copied = Copy(b_, c_);
    EXPECT_TRUE(copied.contains(QLatin1String("\nDiagnoses: 1 added, 0 under a new number"))) << copied.toStdString();
    EXPECT_EQ(diagnoses(c_), QStringList{QStringLiteral("H40")});
    EXPECT_EQ(TestsByPatient(At(c_).Database(), parker.entered), QStringList{QStringLiteral(": A PARKER 1, B PARKER 2")});

    // (c) The same records in a file, to A.
    ExportAll(b_, QStringLiteral("TWICE"), false);
    const QString intoA = Import(a_, QStringLiteral("TWICE.EXP"));
    EXPECT_TRUE(intoA.contains(QLatin1String("Diagnoses: 1 added, 0 under a new number"))) << intoA.toStdString();
    EXPECT_EQ(diagnoses(a_), QStringList{QStringLiteral("H40")});
}

// Three stations exchanging in a ring as clinics do, over several rounds:
// A and B on the shipped site number 1, C on a site of its own; named,
// anonymous and appended files, copies into existing files and into a new
// one; edits, hides and new records between the rounds. Once every station
// has received every other station's latest, all hold the same content for
// every patient, and every record is under its own patient.
TEST_F(StationExchangeTest, ARingOfThreeStationsEndsWithTheSameContentEverywhere) {
    MakeStation(c_, 2);
    ASSERT_FALSE(HasFatalFailure());
    const TPerson diaz{"DIAZ", "DÍAZ", "JOSÉ", QDate(1966, 6, 6), QDateTime(QDate(2021, 8, 8), QTime(8, 8, 8, 80))};
    const TPerson evans{"EVANS", "EVANS", "ELIN", QDate(1977, 7, 7), QDateTime(QDate(2025, 2, 2), QTime(7, 7, 7, 70))};
    {
        TSQLBASE& c = At(c_);
        const int32_t eog = Protocol(c, "EOG C", "EOGTEST", "EOGLEDS", {QDate(2019, 8, 1), QTime(8, 0)});
        const int32_t number = Patient(c, diaz);
        Test(c, number, eog, "C DIAZ 1", {QDate(2024, 5, 1), QTime(10, 0)});
        Diagnosis(c, number, "H47");
    }
    const auto later = [](int minutes) { return QDateTime::currentDateTime().addSecs(60 * minutes); };
    const auto copy = [&](TStation& from, TStation& into) {
        const QString done = Copy(from, into);
        EXPECT_TRUE(done.startsWith(QLatin1String("Database has been successfully copied"))) << done.toStdString();
    };

    // Round 1: A's named file to B; B's anonymous file to C; C's copy into
    // A's database.
    ExportAll(a_, QStringLiteral("R1A"), false);
    Import(b_, QStringLiteral("R1A.EXP"));
    ExportAll(b_, QStringLiteral("R1B"), true);
    Import(c_, QStringLiteral("R1B.EXP"));
    copy(c_, a_);

    // Between the rounds: A moves White and tests Adams again; B hides
    // Novak and diagnoses Carter; C takes a new patient.
    Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'LEEDS', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {later(1), NumberOf(a_, kWhite)});
    Test(At(a_), NumberOf(a_, kAdams), ProtocolAt(a_, "VEP A"), "A ADAMS 2", {QDate(2025, 3, 3), QTime(9, 0)});
    At(b_).Subjects().DeleteSubject(NumberOf(b_, kNovak), 0, 1);
    Diagnosis(At(b_), NumberOf(b_, kCarter), "H40.1");
    Test(At(c_), Patient(At(c_), evans), ProtocolAt(c_, "EOG C"), "C EVANS 1", {QDate(2025, 3, 4), QTime(9, 0)});

    // Round 2: A appends what is new to its first file, which C takes; B
    // copies into A's database; C moves to a new database made by a copy.
    ExportAll(a_, QStringLiteral("R1A.EXP"), false, {{QStringLiteral("Append")}});
    Import(c_, QStringLiteral("R1A.EXP"));
    copy(b_, a_);
    const QString moved = c_.folder->File(QStringLiteral("MOVED.FDB"));
    ASSERT_TRUE(QFile::copy(EmptyDatabase(), c_.folder->File(QStringLiteral("EMPTY.DAT"))));
    {
        QString done;
        AnswerBoxes({{QStringLiteral("Ok"), &done}, {QStringLiteral("Yes")}});
        EXPECT_TRUE(At(c_).CopyToDatabase(moved, true));
        EXPECT_TRUE(done.startsWith(QLatin1String("Database has been successfully copied"))) << done.toStdString();
        ASSERT_EQ(c_.base->Database().databaseName(), moved);
    }
    // A last edit at C: Diaz's telephone.
    Stamp(At(c_), QStringLiteral("UPDATE SUBJECTS SET TELEPHONE = '555', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
          {later(2), NumberOf(c_, diaz)});

    // Round 3: every station's latest, named, to the other two.
    for (TStation* station : {&a_, &b_, &c_}) {
        const QString name = station == &a_ ? QStringLiteral("R3A") : station == &b_ ? QStringLiteral("R3B")
                                                                                      : QStringLiteral("R3C");
        ExportAll(*station, name, false);
    }
    // A record older than the one here that would change it is asked
    // about (and kept); none about a patient.
    for (const auto& [into, name] : {std::pair{&b_, "R3A"}, {&c_, "R3A"}, {&a_, "R3B"}, {&c_, "R3B"}, {&a_, "R3C"},
                                     {&b_, "R3C"}})
        EXPECT_EQ(ImportAnsweringNo(*into, QLatin1String(name) + QStringLiteral(".EXP")), 0) << name;

    // The same content everywhere: each patient's fields (all but his
    // number and whether he is hidden, which is each station's own), his
    // tests with their protocols and his diagnoses.
    const auto content = [](const QSqlDatabase& db) {
        QMap<QString, QString> patients;
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM SUBJECTS")));
        while (query.next()) {
            const QSqlRecord row = query.record();
            QStringList fields;
            for (int i = 0; i < row.count(); ++i) {
                const QString column = row.fieldName(i);
                if (column == QLatin1String("SUBJECT_NO") || column == QLatin1String("DELETED")) continue;
                fields << column + QLatin1Char('=') + row.value(i).toString();
            }
            patients.insert(query.value(QStringLiteral("ENTERED_DATE")).toDateTime().toString(Qt::ISODateWithMs),
                            fields.join(QLatin1Char('|')));
        }
        return patients;
    };
    const QMap<QString, QString> atA = content(At(a_).Database());
    EXPECT_EQ(atA.size(), 6);
    EXPECT_EQ(content(At(b_).Database()), atA);
    EXPECT_EQ(content(At(c_).Database()), atA);
    const QMap<QString, QStringList> held = Holdings(At(a_).Database(), false);
    EXPECT_EQ(held.size(), 6);
    EXPECT_FALSE(held.contains(QStringLiteral("(none)")));
    EXPECT_EQ(Holdings(At(b_).Database(), false), held);
    EXPECT_EQ(Holdings(At(c_).Database(), false), held);
    QMap<QString, QStringList> expected = Own({"ADAMS", "WHITE", "CARTER", "NOVAK"}, false);
    expected[QStringLiteral("ADAMS")] << QStringLiteral("test A ADAMS 2 of VEP A (steps of VEP A)");
    expected[QStringLiteral("CARTER")] << QStringLiteral("diagnosis H40.1");
    expected[MomentText(diaz.entered)] = {QStringLiteral("diagnosis H47"),
                                          QStringLiteral("test C DIAZ 1 of EOG C (steps of EOG C)")};
    expected[MomentText(evans.entered)] = {QStringLiteral("test C EVANS 1 of EOG C (steps of EOG C)")};
    for (QStringList& items : expected) items.sort();
    EXPECT_EQ(held, expected);
    // The names as typed at home, and the last edits, everywhere.
    for (TStation* station : {&a_, &b_, &c_}) {
        EXPECT_EQ(Names(At(*station).Database()).value(QStringLiteral("WHITE")), QStringLiteral("ŁUCJA WIŚNIEWSKA H-WHITE"));
        EXPECT_EQ(Names(At(*station).Database()).value(QStringLiteral("NOVAK")),
                  QStringLiteral("ΝΙΚΟΣ ΠΑΠΑΔΟΠΟΥΛΟΣ H-NOVAK"));
    }
    // Reports travel by copies only; wherever one is, it is its patient's.
    for (TStation* station : {&a_, &b_, &c_}) {
        const QMap<QString, QStringList> withReports = Holdings(At(*station).Database(), true);
        for (auto it = withReports.cbegin(); it != withReports.cend(); ++it)
            for (const QString& item : it.value()) {
                if (!item.startsWith(QLatin1String("report"))) continue;
                EXPECT_TRUE((it.key() == QLatin1String("ADAMS") && item.contains(QLatin1String("A-ADAMS"))) ||
                            (it.key() == QLatin1String("CARTER") && item.contains(QLatin1String("B-CARTER"))))
                    << it.key().toStdString() << ": " << item.toStdString();
            }
    }
}

// A gives Adams a street and a telephone, sends them, changes both and
// sends again: files named and made anonymous, and copies, reach a station
// in every order, and each order ends with A's latest street and telephone
// and the moment of that change, without a question about the patient. A
// station that has them only anonymised keeps the moment of the named
// fields it holds, so that a named record of the change still comes as
// newer; an older named record fills in what an anonymised one lacked.
TEST_F(StationExchangeTest, AnEditThatCameFirstMadeAnonymousArrivesWhateverTheOrder) {
    const int32_t adams = NumberOf(a_, kAdams);
    const auto edit = [&](const char* street, const char* telephone, const QDateTime& at) {
        Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET STREET = ?, TELEPHONE = ?, LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
              {QLatin1String(street), QLatin1String(telephone), at, adams});
    };
    edit("1 OLD ROAD", "111", {QDate(2024, 1, 1), QTime(10, 0)});
    ExportPatient(a_, kAdams, QStringLiteral("N0"), false);
    ExportPatient(a_, kAdams, QStringLiteral("AN0"), true);
    edit("2 NEW ROAD", "222", {QDate(2025, 1, 1), QTime(10, 0)});
    ExportPatient(a_, kAdams, QStringLiteral("N1"), false);
    ExportPatient(a_, kAdams, QStringLiteral("AN1"), true);
    // K knows Adams only as the anonymised record of the change.
    MakeStation(c_, 2);
    ASSERT_FALSE(HasFatalFailure());
    ImportAnsweringNo(c_, QStringLiteral("AN1.EXP"));
    const QString latest = QStringLiteral("ADAMS | 2 NEW ROAD | 222 |  | 2025-01-01 10:00:00.0000");

    // A record without names meeting one here of his moment is put to the
    // owner (nothing in it tells whose it is), answered Yes; the answer
    // holds, and the record of the same number and moment come again (the
    // second anonymised file) is placed where it went before.
    struct Case {
        const char* order;
        QStringList steps;  // files, or "copy K" / "copy A"
        QString held;
        int same;  // questions about the same patient
    };
    const Case cases[] = {
        {"named, anonymised, named", {"N0", "AN1", "N1"}, latest, 1},
        {"anonymised, named", {"AN1", "N1"}, latest, 1},
        {"anonymised, older named, named", {"AN1", "N0", "N1"}, latest, 1},
        {"named, anonymised by a copy, named by a copy", {"N0", "copy K", "copy A"}, latest, 1},
        {"anonymised by a copy, older named, named", {"copy K", "N0", "N1"}, latest, 1},
        {"named only", {"N0", "N1"}, latest, 0},
        {"named, anonymised (twice)",
         {"N0", "AN1", "AN1"},
         QStringLiteral("ADAMS | 1 OLD ROAD | 111 |  | 2024-01-01 10:00:00.0000"), 1},
        {"anonymised only", {"AN0", "AN1"}, QStringLiteral(" |  |  |  | 2025-01-01 10:00:00.0000"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        TStation at;
        MakeStation(at, 3);
        ASSERT_FALSE(HasFatalFailure());
        int asked = 0;
        int same = 0;
        QString summary;
        for (const QString& step : c.steps) {
            const auto answered = AnswerEvery(QStringLiteral("Yes"));
            if (step == QLatin1String("copy K"))
                EXPECT_TRUE(At(c_).CopyToDatabase(at.Database()));
            else if (step == QLatin1String("copy A"))
                EXPECT_TRUE(At(a_).CopyToDatabase(at.Database()));
            else
                EXPECT_TRUE(At(at).ImportFromFile(files_.File(step + QStringLiteral(".EXP"))));
            summary = answered->closing;
            asked += answered->older;
            same += int(answered->asked.size());
        }
        EXPECT_EQ(Address(at, kAdams).toStdString(), c.held.toStdString());
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(same, c.same);
        // An anonymised record that brings nothing new writes nothing.
        if (c.steps.size() == 3 && c.steps.at(1) == c.steps.at(2)) {
            EXPECT_TRUE(summary.contains(QLatin1String("Nothing was added or updated"))) << summary.toStdString();
        }
        at.base.reset();
        at.registry.reset();
    }
}

// Four stations in a ring: A changes Adams's street and telephone after
// every station has had him named; the change travels on made anonymous,
// by a copy, and named, in several orders, each station sending on what it
// holds. Every station ends with A's latest street and telephone, and the
// moment of that change.
TEST_F(StationExchangeTest, ARingOfFourStationsEndsWithTheNewestAddressEverywhere) {
    TStation d;
    MakeStation(c_, 2);
    MakeStation(d, 3);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t adams = NumberOf(a_, kAdams);
    const auto edit = [&](const char* street, const char* telephone, const QDateTime& at) {
        Stamp(At(a_), QStringLiteral("UPDATE SUBJECTS SET STREET = ?, TELEPHONE = ?, LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
              {QLatin1String(street), QLatin1String(telephone), at, adams});
    };
    int files = 0;
    const auto send = [&](TStation& from, TStation& to, bool anonymity) {
        const QString name = QStringLiteral("RING%1").arg(++files);
        ExportAll(from, name, anonymity);
        ImportAnsweringNo(to, name + QStringLiteral(".EXP"));
    };
    edit("1 OLD ROAD", "111", {QDate(2024, 1, 1), QTime(10, 0)});
    for (TStation* station : {&b_, &c_, &d}) send(a_, *station, false);
    edit("2 NEW ROAD", "222", {QDate(2025, 1, 1), QTime(10, 0)});

    // The change made anonymous to B, and on from B; C's copy into D's
    // database; D's named file back to A.
    send(a_, b_, true);
    send(b_, c_, true);
    Copy(c_, d);
    send(d, a_, false);
    // Named and made anonymous, by turns, once round.
    send(a_, b_, false);
    send(b_, c_, true);
    send(c_, d, false);
    send(d, a_, true);
    // Named, once round.
    send(a_, b_, false);
    send(b_, c_, false);
    send(c_, d, false);
    send(d, a_, false);

    const QString latest = QStringLiteral("ADAMS | 2 NEW ROAD | 222 |  | 2025-01-01 10:00:00.0000");
    for (TStation* station : {&a_, &b_, &c_, &d}) EXPECT_EQ(Address(*station, kAdams).toStdString(), latest.toStdString());
    d.base.reset();
    d.registry.reset();
}

// Names that reached this station degraded by Windows-1252 ("?" for what
// the code page could not hold), in a record newer than the one typed at
// home: the older named record, when it comes, fills them in as typed,
// without a question, and the newer record's town and moment stay. By a
// file and by a copy.
TEST_F(StationExchangeTest, ADegradedNameHereIsFilledInFromAnOlderRecord) {
    TSQLBASE& a = At(a_);
    const int32_t white = NumberOf(a_, kWhite);
    TSUBJECTRECORD stored;
    ASSERT_TRUE(a.Subjects().OpenSubject(white, false));
    ASSERT_TRUE(a.Subjects().CopyToRecord(stored));
    TSUBJECTRECORD degraded = stored;
    degraded.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("WI?NIEWSKA"));
    degraded.SetString(TSUBJECTRECORD::FirstName, QStringLiteral("?UCJA"));
    degraded.SetString(TSUBJECTRECORD::Town, QStringLiteral("GDANSK"));
    const QDateTime later(QDate(2030, 1, 1), QTime(10, 0));
    degraded.SetDateTime(TSUBJECTRECORD::LastUpdated, DateTimeFromQt(later));
    WriteTransferFile(files_.File(QStringLiteral("DEGRADED.EXP")), 1,
                      [&](TRECORDSTREAM& stream) { a.Subjects().WriteToStream(degraded, stream); });
    ExportPatient(a_, kWhite, QStringLiteral("WHITE"), false);
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "file");
        TStation at;
        MakeStation(at, 2);
        ASSERT_FALSE(HasFatalFailure());
        ImportAnsweringNo(at, QStringLiteral("DEGRADED.EXP"));
        ASSERT_EQ(Names(At(at).Database()).value(QStringLiteral("WHITE")), QStringLiteral("?UCJA WI?NIEWSKA H-WHITE"));
        const int asked = copy ? (Copy(a_, at), 0) : ImportAnsweringNo(at, QStringLiteral("WHITE.EXP"));
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(Names(At(at).Database()).value(QStringLiteral("WHITE")), QStringLiteral("ŁUCJA WIŚNIEWSKA H-WHITE"));
        EXPECT_EQ(Address(at, kWhite).toStdString(),
                  QStringLiteral("WIŚNIEWSKA |  |  | GDANSK | 2030-01-01 10:00:00.0000").toStdString());
        at.base.reset();
        at.registry.reset();
    }
}

// A test hidden here stays hidden when a newer record of it comes shown,
// by a file and by a copy; what else it brings is taken.
TEST_F(StationExchangeTest, AHiddenTestStaysHiddenWhenANewerRecordOfItComesShown) {
    ExportAll(a_, QStringLiteral("A1"), false);
    Import(b_, QStringLiteral("A1.EXP"));
    const int32_t atA = TestOf(a_, NumberOf(a_, kAdams));
    const int32_t atB = TestOf(b_, NumberOf(b_, kAdams));
    ASSERT_TRUE(At(b_).Tests().CallDeleteTest(atB, 1));
    const auto test = [&] {
        QSqlQuery query(At(b_).Database());
        query.prepare(QStringLiteral("SELECT COMMENT, DELETED FROM TESTS WHERE TEST_NO = ?"));
        query.addBindValue(atB);
        return query.exec() && query.next()
                   ? query.value(0).toString() + QStringLiteral(", hidden ") + query.value(1).toString()
                   : QString();
    };
    int day = 0;
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "file");
        // A writes the test's comment anew.
        const QString comment = QStringLiteral("A ADAMS 1 READ AGAIN %1").arg(++day);
        Stamp(At(a_), QStringLiteral("UPDATE TESTS SET COMMENT = ?, LAST_UPDATED = ? WHERE TEST_NO = ?"),
              {comment, QDateTime(QDate(2030, 1, day), QTime(9, 0)), atA});
        if (copy) {
            Copy(a_, b_);
        } else {
            ExportAll(a_, QStringLiteral("A2"), false);
            ImportAnsweringNo(b_, QStringLiteral("A2.EXP"));
        }
        EXPECT_EQ(test().toStdString(), (comment + QStringLiteral(", hidden 1")).toStdString());
    }
}

// Station B holds one JOHN SMITH of a day (an old record, its moment of
// entry only a date) without a date of birth or hospital number; A, and C
// with its numbers the other way round, three of that day with other dates
// of birth and hospital numbers. Each of the three could be B's patient, so
// the owner is asked: answered No, each is a patient of his own; answered
// Yes once, the first of them by what they hold (whatever the order of the
// file) is B's patient and the other two are not offered him again. Both
// orders end alike. And the copy: a source holding SMITH JOHN born 1950,
// born 1960 and one without a date of birth, in either order, joins the
// last with neither of the others: three patients, nobody asked.
TEST_F(StationExchangeTest, SeveralPeopleOfOneSourceNeverLandOnOnePatientHere) {
    MakeStation(c_, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QDateTime day(QDate(2019, 3, 3), QTime(0, 0));
    const int32_t atB = Someone(At(b_), "SMITH", "JOHN", {}, "", "M", "", day);
    Test(At(b_), atB, ProtocolAt(b_, "ERG B"), "B SMITH", {QDate(2024, 1, 1), QTime(9, 0)});
    for (TStation* station : {&a_, &c_}) {
        TSQLBASE& base = At(*station);
        const int32_t protocol = Protocol(base, "VEP S", "VEPERG", "VSGPATTERN", {QDate(2019, 9, 1), QTime(8, 0)});
        const QList<int> years = station == &a_ ? QList<int>{1950, 1960, 1970} : QList<int>{1970, 1960, 1950};
        for (const int year : years) {
            const QByteArray code = "H-" + QByteArray::number(year);
            const int32_t number = Someone(base, "SMITH", "JOHN", QDate(year, 1, 1), code.constData(), "M", "", day);
            Test(base, number, protocol, ("A SMITH " + QByteArray::number(year)).constData(),
                 {QDate(year + 60, 1, 1), QTime(9, 0)});
        }
        ExportAll(*station, station == &a_ ? QStringLiteral("ORDER1") : QStringLiteral("ORDER2"), false);
    }
    At(b_).SetConnected(false);
    const QString before = CopyOf(b_.Database(), QStringLiteral("B-BEFORE.FDB"));
    const QString nobody = QStringLiteral("||M||JOHN SMITH|: B SMITH");
    const auto born = [](int year, const char* more = "") {
        return QStringLiteral("%1-01-01|H-%1|M||JOHN SMITH|: A SMITH %1").arg(year) + QLatin1String(more);
    };
    struct Case {
        const char* file;
        QStringList answers;
        QStringList held;
    };
    const Case cases[] = {
        {"ORDER1", {"No", "No", "No"}, {nobody, born(1950), born(1960), born(1970)}},
        {"ORDER2", {"No", "No", "No"}, {nobody, born(1950), born(1960), born(1970)}},
        {"ORDER1", {"Yes"}, {born(1950, ", B SMITH"), born(1960), born(1970)}},
        // Whatever the order of the file, the same one is asked about first.
        {"ORDER2", {"Yes"}, {born(1950, ", B SMITH"), born(1960), born(1970)}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.file), c.answers.join(QLatin1Char(','))).toStdString());
        ASSERT_TRUE(At(b_).ConnectToFile(CopyOf(before, QStringLiteral("CASE%1.FDB").arg(++n))));
        QStringList asked;
        Answer(c.answers, asked);
        Import(b_, QLatin1String(c.file) + QStringLiteral(".EXP"));
        ASSERT_EQ(asked.size(), c.answers.size());
        for (const QString& question : asked)
            EXPECT_TRUE(question.contains(QStringLiteral("agrees with patient %1 in this database, entered at the same "
                                                         "moment, as do 2 other patients being added")
                                              .arg(RecordNumberText(atB))))
                << question.toStdString();
        QStringList held = c.held;
        held.sort();
        EXPECT_EQ(PeopleAt(At(b_).Database(), day), held);
    }

    // The copy, into a database that holds none of them.
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        const QString source = FreshDatabase(swapped ? QStringLiteral("SRC2.FDB") : QStringLiteral("SRC1.FDB"));
        ASSERT_TRUE(At(c_).ConnectToFile(source));
        TSQLBASE& c = At(c_);
        const int32_t protocol = Protocol(c, "VEP S", "VEPERG", "VSGPATTERN", {QDate(2019, 9, 1), QTime(8, 0)});
        for (const int year : swapped ? QList<int>{1960, 1950} : QList<int>{1950, 1960})
            Test(c, Someone(c, "SMITH", "JOHN", QDate(year, 1, 1), "", "M", "", day), protocol,
                 ("S SMITH " + QByteArray::number(year)).constData(), {QDate(year + 60, 1, 1), QTime(9, 0)});
        Test(c, Someone(c, "SMITH", "JOHN", {}, "", "M", "", day), protocol, "S SMITH", {QDate(2024, 2, 2), QTime(9, 0)});
        const QString into = FreshDatabase(swapped ? QStringLiteral("DST2.FDB") : QStringLiteral("DST1.FDB"));
        // Whichever of them the copy reads first, three patients, unasked:
        // nothing certain joins the one without a date of birth with either.
        const auto answered = AnswerEvery(QStringLiteral("No"));
        EXPECT_TRUE(c.CopyToDatabase(into));
        EXPECT_EQ(answered->asked.size(), 0) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_EQ(PeopleIn(into, c.Database(), day),
                  (QStringList{QStringLiteral("1950-01-01||M||JOHN SMITH|: S SMITH 1950"),
                               QStringLiteral("1960-01-01||M||JOHN SMITH|: S SMITH 1960"),
                               QStringLiteral("||M||JOHN SMITH|: S SMITH")}));
    }
}

// Sex, town, state, country, ethnic origin and eye colour may change: they
// never place a patient, they only rule a possible one out. (a) KING (M,
// LEEDS) is the one patient of a moment here; B's anonymised patient of
// that moment is F, of YORK: not KING, a patient of his own, unasked. (b)
// WARD (M, LEEDS) and VANCE (F, YORK) of one moment here; B's anonymised
// patient of that moment is M, of LEEDS: VANCE is ruled out, and WARD,
// whom nothing tells for certain, is put to the owner. The import and the
// copy.
TEST_F(StationExchangeTest, TraitsMayChangeAndNeverPlaceAPatient) {
    const QDateTime lone(QDate(2018, 4, 4), QTime(8, 0));
    const QDateTime pair(QDate(2018, 5, 5), QTime(8, 0));
    TSQLBASE& a = At(a_);
    const int32_t vep = ProtocolAt(a_, "VEP A");
    const int32_t king = Someone(a, "KING", "KIM", {}, "", "M", "LEEDS", lone);
    Test(a, king, vep, "A KING", {QDate(2024, 4, 1), QTime(9, 0)});
    Test(a, Someone(a, "WARD", "WYN", {}, "", "M", "LEEDS", pair), vep, "A WARD", {QDate(2024, 4, 2), QTime(9, 0)});
    Test(a, Someone(a, "VANCE", "VAL", {}, "", "F", "YORK", pair), vep, "A VANCE", {QDate(2024, 4, 3), QTime(9, 0)});
    TSQLBASE& b = At(b_);
    const int32_t erg = ProtocolAt(b_, "ERG B");
    Test(b, Someone(b, "", "", {}, "", "F", "YORK", lone), erg, "B LONE", {QDate(2024, 5, 1), QTime(9, 0)});
    Test(b, Someone(b, "", "", {}, "", "M", "LEEDS", pair), erg, "B MOVED", {QDate(2024, 5, 2), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("TRAITS"), true);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        const QString file = CopyOf(before, copy ? QStringLiteral("T-COPY.FDB") : QStringLiteral("T-IMPORT.FDB"));
        QStringList asked;
        Answer({QStringLiteral("No")}, asked);
        if (copy) {
            AnswerBoxes({{QStringLiteral("Ok")}, {QStringLiteral("No")}});
            EXPECT_TRUE(At(b_).CopyToDatabase(file));
        } else {
            ASSERT_TRUE(At(a_).ConnectToFile(file));
            Import(a_, QStringLiteral("TRAITS.EXP"));
        }
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.at(0).contains(QLatin1String("WYN WARD"))) << asked.at(0).toStdString();
        EXPECT_FALSE(asked.at(0).contains(QLatin1String("VAL VANCE"))) << asked.at(0).toStdString();
        EXPECT_EQ(PeopleIn(file, At(b_).Database(), lone),
                  (QStringList{QStringLiteral("||F|YORK||: B LONE"), QStringLiteral("||M|LEEDS|KIM KING|: A KING")}));
        EXPECT_EQ(PeopleIn(file, At(b_).Database(), pair),
                  (QStringList{QStringLiteral("||F|YORK|VAL VANCE|: A VANCE"), QStringLiteral("||M|LEEDS|WYN WARD|: A WARD"),
                               QStringLiteral("||M|LEEDS||: B MOVED")}));
    }
}

// The append check of the export finds the file's patients by the matcher
// of the import, and tests by their own identity. (a) A's anonymised file
// holds SMITH of one moment with B's JONES and BROWN; B appends them, each
// asked about the anonymised record as the import would ask, answered No:
// they are written as records of their own with their tests, and a station
// that imports the file files each test under its own patient. (b) MARY, whose
// number at B is not the file's but whose test kept its number, appended by
// B to A's file: not refused, and neither she nor her test written again.
TEST_F(StationExchangeTest, AnAppendFindsTheFilesPatientsByTheMatcher) {
    MakeStation(c_, 3);
    ASSERT_FALSE(HasFatalFailure());
    const QDateTime moment(QDate(2017, 7, 7), QTime(7, 0));
    TSQLBASE& a = At(a_);
    const int32_t vep = ProtocolAt(a_, "VEP A");
    Test(a, Someone(a, "SMITH", "SAM", {}, "", "", "", moment), vep, "A SMITH", {QDate(2024, 7, 1), QTime(9, 0)});
    // MARY's test numbered past every test of B's.
    for (int i = 0; i < 3; ++i) Test(a, NumberOf(a_, kAdams), vep, "A ADAMS", {QDate(2023, 1, 1 + i), QTime(9, 0)});
    const TPerson mary{"MARY", "MAYS", "MARY", QDate(1980, 8, 8), QDateTime(QDate(2020, 8, 8), QTime(8, 8))};
    const int32_t maryAtA = Patient(a, mary);
    const int32_t maryTest = Test(a, maryAtA, vep, "A MARY", {QDate(2024, 8, 8), QTime(9, 0)});
    ExportAll(a_, QStringLiteral("ANON"), true);
    TSQLBASE& b = At(b_);
    const int32_t erg = ProtocolAt(b_, "ERG B");
    QList<int32_t> atB;
    for (const char* family : {"JONES", "BROWN"}) {
        atB << Someone(b, family, "JO", {}, "", "", "", moment);
        Test(b, atB.last(), erg, ("B " + QByteArray(family)).constData(), {QDate(2024, 7, 2 + int(atB.size())), QTime(9, 0)});
    }
    for (const int32_t patient : atB)
        ExportOne(b_, patient, QStringLiteral("ANON.EXP"), {{QStringLiteral("Append")}, {QStringLiteral("No")}});
    Import(c_, QStringLiteral("ANON.EXP"));
    EXPECT_EQ(PeopleAt(At(c_).Database(), moment),
              (QStringList{QStringLiteral("||||JO BROWN|: B BROWN"), QStringLiteral("||||JO JONES|: B JONES"),
                           QStringLiteral("|||||: A SMITH")}));

    // (b) MARY comes to B under another number, her test under its own.
    ExportOne(a_, maryAtA, QStringLiteral("MARY"));
    Import(b_, QStringLiteral("MARY.EXP"));
    const int32_t maryAtB = NumberOf(b_, mary);
    ASSERT_NE(maryAtB, maryAtA);
    ASSERT_EQ(TestOf(b_, maryAtB), maryTest);
    const QByteArray written = files_.Read(QStringLiteral("MARY.EXP"));
    ExportOne(b_, maryAtB, QStringLiteral("MARY.EXP"), {{QStringLiteral("Append")}});
    EXPECT_EQ(files_.Read(QStringLiteral("MARY.EXP")), written);
}

// The question about three patients of one name and moment here, whom an
// anonymised record from a station of site 414 (a number of seven
// characters) agrees with alike, as the owner sees it: its words, and a
// grid with a column for the record being added and one for each of them,
// a row each for the number (there and here), hospital number, names, date
// of birth, sex, town, their tests and the moment of entry; the one asked
// about is the column "Asked now", those answered No are headed so.
TEST_F(StationExchangeTest, TheQuestionShowsWhatTellsThreeCandidatesApart) {
    MakeStation(c_, 414);
    ASSERT_FALSE(HasFatalFailure());
    const QDateTime moment(QDate(2016, 6, 6), QTime(6, 0));
    TSQLBASE& a = At(a_);
    const int32_t vep = ProtocolAt(a_, "VEP A");
    QList<int32_t> smiths;
    for (const char* code : {"RX-2016-0101", "RX-2016-0102", "RX-2016-0103"})
        smiths << Someone(a, "SMITH", "JOHN", QDate(1950, 1, 1), code, "M", "LEEDS", moment);
    Test(a, smiths.at(0), vep, "A SMITH 1", {QDate(2024, 1, 10), QTime(9, 0)});
    Test(a, smiths.at(1), vep, "A SMITH 2", {QDate(2024, 2, 10), QTime(9, 0)});
    Test(a, smiths.at(1), vep, "A SMITH 3", {QDate(2024, 3, 10), QTime(9, 0)});
    TSQLBASE& c = At(c_);
    c.ExecuteProcedure(QStringLiteral("UPDATEGENERATOR"), {4, 100});
    const int32_t atC = Someone(c, "", "", QDate(1950, 1, 1), "", "M", "LEEDS", moment);
    ASSERT_EQ(RecordNumberText(atC).size(), 7) << RecordNumberText(atC).toStdString();
    Test(c, atC, Protocol(c, "ERG C", "ERGTEST", "GLINTROVER", {QDate(2019, 7, 1), QTime(8, 0)}), "C SMITH",
         {QDate(2025, 1, 1), QTime(9, 0)});
    ExportAll(c_, QStringLiteral("THREE"), true);
    QStringList asked;
    WhenModal([&asked](QWidget* box) {
        asked << QuestionText(box);
        SaveGrab(box, QStringLiteral("same_patient_question"));
        PushButton(box, QStringLiteral("No"));
    });
    Answer({QStringLiteral("No"), QStringLiteral("No")}, asked);
    Import(a_, QStringLiteral("THREE.EXP"));
    ASSERT_EQ(asked.size(), 3);
    const auto date = [](const QDate& day) { return FormatShortDate(day); };
    const QString question =
        QStringLiteral("The patient being added, (no name) (born %1), agrees with 3 patients in this database entered "
                       "at the same moment, and what it brings does not tell which of them it is. Is it patient %2, "
                       "JOHN SMITH (born %1)?\n\n"
                       "Below, patient %2 is the highlighted column, headed \"Asked now\"; a value that differs from "
                       "the patient being added is in bold red.\n\n"
                       "Yes: it is him, and what comes with it is filed under him; No: not him (after the last of "
                       "them: another patient, added under a new number); Cancel: nothing is added\n\n"
                       "\tBeing added\tAsked now\tNot yet asked\tNot yet asked\n"
                       "Number\t%3 in file\t%4\t%5\t%6\n"
                       "Hospital no.\t\tRX-2016-0101\tRX-2016-0102\tRX-2016-0103\n"
                       "Family name\t\tSMITH\tSMITH\tSMITH\n"
                       "First name\t\tJOHN\tJOHN\tJOHN\n"
                       "Born\t%1\t%1\t%1\t%1\n"
                       "Sex\tM\tM\tM\tM\n"
                       "Town\tLEEDS\tLEEDS\tLEEDS\tLEEDS\n"
                       "Tests\t1\t1\t2\tnone\n"
                       "Latest test\t%7\t%8\t%9\t\n"
                       "Entered\t%10\t%10\t%10\t%10")
            .arg(date(QDate(1950, 1, 1)), RecordNumberText(smiths.at(0)), RecordNumberText(atC),
                 RecordNumberText(smiths.at(0)), RecordNumberText(smiths.at(1)), RecordNumberText(smiths.at(2)),
                 date(QDate(2025, 1, 1)), date(QDate(2024, 1, 10)), date(QDate(2024, 3, 10)))
            .arg(date(moment.date()) + QStringLiteral(" 06:00:00"));
    EXPECT_EQ(asked.at(0).toStdString(), question.toStdString());
    // After each No, the one answered is marked and the next is asked about.
    EXPECT_TRUE(asked.at(1).contains(QStringLiteral("Is it patient %1,").arg(RecordNumberText(smiths.at(1)))));
    EXPECT_TRUE(asked.at(1).contains(QLatin1String("\n\tBeing added\tAnswered No\tAsked now\tNot yet asked\n")))
        << asked.at(1).toStdString();
    EXPECT_TRUE(asked.at(2).contains(QStringLiteral("Is it patient %1,").arg(RecordNumberText(smiths.at(2)))));
    EXPECT_TRUE(asked.at(2).contains(QLatin1String("\n\tBeing added\tAnswered No\tAnswered No\tAsked now\n")))
        << asked.at(2).toStdString();
    EXPECT_EQ(PeopleAt(a.Database(), moment).size(), 4);
}

// Answers bind their own kind, and a record that came before is known
// again. (a) In one import, "No to all" about a named conflict (B's ZAK
// ZOE, entered at the moment of A's ZIA ZOE) does not answer B's patients
// without a name of the moments of A's XENA and YALE, and of UMA and VERA;
// "Yes to all" about the first of them picks no one for the second, who is
// asked about in turn. (b) The same file again asks nothing and adds
// nothing, although the answers were No. (c) A ring of four stations
// passing their patients (each entered at a moment of his own, with his
// test) on made anonymous: the tests they bring tell each of them, a
// station's own patients coming back without their names included;
// nobody is asked, nobody is added twice.
TEST_F(StationExchangeTest, AnswersBindTheirKindAndTheSameRecordsAskNothingAgain) {
    const QDateTime t1(QDate(2015, 1, 1), QTime(1, 0));
    const QDateTime t2(QDate(2015, 2, 2), QTime(2, 0));
    const QDateTime t3(QDate(2015, 3, 3), QTime(3, 0));
    TSQLBASE& a = At(a_);
    const int32_t zoe = Someone(a, "ZOE", "ZIA", {}, "", "", "", t1);
    const int32_t xena = Someone(a, "XENA", "XU", {}, "", "", "", t2);
    Someone(a, "YALE", "YU", {}, "", "", "", t2);
    Someone(a, "UMA", "UL", {}, "", "", "", t3);
    Someone(a, "VERA", "VI", {}, "", "", "", t3);
    TSQLBASE& b = At(b_);
    const int32_t erg = ProtocolAt(b_, "ERG B");
    Test(b, Someone(b, "ZOE", "ZAK", {}, "", "", "", t1), erg, "B ZED", {QDate(2024, 3, 1), QTime(9, 0)});
    Test(b, Someone(b, "", "", {}, "", "", "", t2), erg, "B NOBODY 2", {QDate(2024, 3, 2), QTime(9, 0)});
    Test(b, Someone(b, "", "", {}, "", "", "", t3), erg, "B NOBODY 3", {QDate(2024, 3, 3), QTime(9, 0)});
    ExportAll(b_, QStringLiteral("MIXED"), false);
    QStringList asked;
    Answer({QStringLiteral("No to all"), QStringLiteral("Yes to all"), QStringLiteral("No"), QStringLiteral("No")},
           asked);
    Import(a_, QStringLiteral("MIXED.EXP"));
    ASSERT_EQ(asked.size(), 4);
    EXPECT_TRUE(asked.at(0).startsWith(QStringLiteral("Patient %1 in this database is ZIA ZOE, and the patient being "
                                                      "added was entered at the same moment but is ZAK ZOE.")
                                           .arg(RecordNumberText(zoe))))
        << asked.at(0).toStdString();
    EXPECT_TRUE(asked.at(1).contains(QStringLiteral("agrees with 2 patients in this database entered at the same "
                                                    "moment, and what it brings does not tell which of them it is. Is "
                                                    "it patient %1, XU XENA?")
                                         .arg(RecordNumberText(xena))))
        << asked.at(1).toStdString();
    EXPECT_TRUE(asked.at(2).contains(QLatin1String("UL UMA?"))) << asked.at(2).toStdString();
    EXPECT_TRUE(asked.at(3).contains(QLatin1String("VI VERA?"))) << asked.at(3).toStdString();
    const QStringList held{QStringLiteral("||||XU XENA|: B NOBODY 2"), QStringLiteral("||||YU YALE|: ")};
    EXPECT_EQ(PeopleAt(a.Database(), t2), held);
    const auto all = [&](TSQLBASE& base) {
        return QStringList{PeopleAt(base.Database(), t1).join(QLatin1Char(';')),
                           PeopleAt(base.Database(), t2).join(QLatin1Char(';')),
                           PeopleAt(base.Database(), t3).join(QLatin1Char(';'))};
    };
    const QStringList first = all(a);
    EXPECT_EQ(first.at(0), QStringLiteral("||||ZAK ZOE|: B ZED;||||ZIA ZOE|: "));
    EXPECT_EQ(first.at(2), QStringLiteral("||||UL UMA|: ;||||VI VERA|: ;|||||: B NOBODY 3"));

    // (b) Again: nothing is asked (the summary is the only box), nothing
    // is added.
    EXPECT_EQ(Import(a_, QStringLiteral("MIXED.EXP")),
              QStringLiteral("Records of MIXED.EXP in this database:\nNothing was added or updated"));
    EXPECT_EQ(all(a), first);

    // (c) Four stations of their own in a ring.
    MakeStation(c_, 0);
    ASSERT_FALSE(HasFatalFailure());
    TStation more[3];
    for (TStation& station : more) {
        MakeStation(station, 0);
        ASSERT_FALSE(HasFatalFailure());
    }
    TStation* const ring[] = {&c_, &more[0], &more[1], &more[2]};
    TSQLBASE& c = At(c_);
    const int32_t vep = Protocol(c, "VEP C", "VEPERG", "VSGPATTERN", {QDate(2019, 9, 1), QTime(8, 0)});
    Test(c, Someone(c, "POOLE", "PIA", {}, "", "", "", {QDate(2013, 3, 3), QTime(1, 0)}), vep, "C POOLE",
         {QDate(2024, 9, 1), QTime(9, 0)});
    Test(c, Someone(c, "QUAY", "QI", {}, "", "", "", {QDate(2013, 3, 3), QTime(2, 0)}), vep, "C QUAY",
         {QDate(2024, 9, 2), QTime(9, 0)});
    TSQLBASE& d = At(more[0]);
    Test(d, Someone(d, "ROSS", "RAY", {}, "", "", "", {QDate(2013, 3, 3), QTime(3, 0)}),
         Protocol(d, "ERG D", "ERGTEST", "GLINTROVER", {QDate(2019, 9, 1), QTime(8, 0)}), "D ROSS",
         {QDate(2024, 9, 3), QTime(9, 0)});
    const auto patients = [&]() {
        QList<int> counts;
        for (TStation* station : ring) {
            QSqlQuery query(At(*station).Database());
            EXPECT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) && query.next());
            counts << query.value(0).toInt();
        }
        return counts;
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        QStringList asked;
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("RING%1%2").arg(round).arg(i);
            ExportAll(*ring[i], name, true);
            const auto answered = AnswerEvery(QStringLiteral("No"));
            EXPECT_TRUE(At(*ring[(i + 1) % 4]).ImportFromFile(files_.File(name + QStringLiteral(".EXP"))));
            asked += answered->asked;
        }
        EXPECT_EQ(patients(), (QList<int>{3, 3, 3, 3}));
        EXPECT_EQ(asked.size(), 0) << asked.join(QStringLiteral("\n----\n")).toStdString();
    }
    for (TStation& station : more) {
        station.base.reset();
        station.registry.reset();
    }
}

// One person twice in one source, as the matcher sees her: two copies with
// both names and her date of birth are joined; the newest of them decides
// whether she is hidden (the first, hidden, is not), and her shown test
// stays shown; the summary counts the records joined on a line of its own.
// A copy lacking her date of birth, and of another person of another
// moment a copy lacking his family name, are certain of nobody: each stays
// a record of its own, as at its source.
TEST_F(StationExchangeTest, OnePersonTwiceInOneSourceIsJoinedByTheMatcher) {
    MakeStation(c_, 3);
    ASSERT_FALSE(HasFatalFailure());
    const QDateTime entered(QDate(2014, 4, 4), QTime(4, 0, 0, 400));
    const QString source = FreshDatabase(QStringLiteral("PARKERS.FDB"));
    TSQLBASE& b = At(b_);
    ASSERT_TRUE(b.ConnectToFile(source));
    const int32_t protocol = Protocol(b, "VEP P", "VEPERG", "VSGPATTERN", {QDate(2019, 9, 1), QTime(8, 0)});
    const struct {
        int n;
        const char* family;
        const char* first;
        QDate born;
        int deleted;
        QDate updated;
        QDateTime entered;
    } copies[] = {{1, "PARKER", "PAM", QDate(1971, 1, 7), 1, QDate(2023, 1, 1), entered},
                  {2, "PARKER", "PAM", QDate(1971, 1, 7), 0, QDate(2023, 2, 1), entered},
                  {3, "PARKER", "PAM", QDate(), 0, QDate(2023, 1, 15), entered},
                  {4, "", "JO", QDate(1980, 2, 2), 0, QDate(2023, 1, 5), entered.addDays(1)},
                  {5, "BLOGGS", "JO", QDate(1980, 2, 2), 0, QDate(2023, 1, 1), entered.addDays(1)}};
    for (const auto& copy : copies)
        Stamp(b, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, ENTERED_DATE, "
                                "LAST_UPDATED, DELETED) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {(5 << 20) + copy.n, QLatin1String(copy.family), QLatin1String(copy.first),
               copy.born.isValid() ? QVariant(copy.born) : QVariant(), copy.entered,
               QDateTime(copy.updated, QTime(8, 0)), copy.deleted});
    // Her hidden copy's test is stored hidden with her, and the station
    // says so.
    AnswerNextBox(QStringLiteral("Ok"));
    Test(b, (5 << 20) + 1, protocol, "S PARKER 1", {QDate(2024, 1, 1), QTime(9, 0)});
    Test(b, (5 << 20) + 2, protocol, "S PARKER 2", {QDate(2024, 2, 1), QTime(9, 0)});
    const QString copied = Copy(b_, c_);
    EXPECT_TRUE(copied.contains(QLatin1String("\nPatients: 4 added, 0 under a new number, 0 updated, 0 left out\n")))
        << copied.toStdString();
    EXPECT_TRUE(copied.endsWith(QLatin1String("\nPatients: 1 record was joined as one with another of the same patient")))
        << copied.toStdString();
    EXPECT_EQ(PeopleAt(At(c_).Database(), entered),
              (QStringList{QStringLiteral("1971-01-07||||PAM PARKER|: S PARKER 1 (hidden), S PARKER 2"),
                           QStringLiteral("||||PAM PARKER|: ")}));
    EXPECT_EQ(PeopleAt(At(c_).Database(), entered.addDays(1)),
              (QStringList{QStringLiteral("1980-02-02||||JO BLOGGS|: "), QStringLiteral("1980-02-02||||JO|: ")}));
}

// A certain match is not taken where another person of the source is that
// patient as well: B holds two JOHN SMITHs born 1950 of one moment under
// other hospital numbers (C the same the other way round), A one JOHN SMITH
// born 1950 of that moment without a hospital number. Whichever comes first,
// each is asked about A's, the other named as agreeing alike; answered No,
// each is a patient of his own and A's keeps his record. The import and the
// copy, in both orders.
TEST_F(StationExchangeTest, ACertainMatchThatAnotherOfTheSourceSharesIsAskedAbout) {
    MakeStation(c_, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QDateTime moment(QDate(2012, 2, 2), QTime(2, 0));
    const QDate born(1950, 1, 1);
    const int32_t atA = Someone(At(a_), "SMITH", "JOHN", born, "", "M", "", moment);
    for (TStation* station : {&b_, &c_}) {
        TSQLBASE& base = At(*station);
        const int32_t protocol = Protocol(base, "ERG S", "ERGTEST", "GLINTROVER", {QDate(2019, 9, 1), QTime(8, 0)});
        const QList<QByteArray> codes = station == &b_ ? QList<QByteArray>{"H-1", "H-2"} : QList<QByteArray>{"H-2", "H-1"};
        for (const QByteArray& code : codes)
            Test(base, Someone(base, "SMITH", "JOHN", born, code.constData(), "M", "", moment), protocol,
                 ("S " + code).constData(), {QDate(2024, 1, code.endsWith('1') ? 1 : 2), QTime(9, 0)});
        ExportAll(*station, station == &b_ ? QStringLiteral("SMITHS1") : QStringLiteral("SMITHS2"), false);
    }
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    int n = 0;
    for (const bool copy : {false, true})
        for (TStation* station : {&b_, &c_}) {
            SCOPED_TRACE(QStringLiteral("%1 from %2").arg(copy ? "copy" : "import", station == &b_ ? "B" : "C").toStdString());
            const QString file = CopyOf(before, QStringLiteral("CERTAIN%1.FDB").arg(++n));
            QStringList asked;
            Answer({QStringLiteral("No"), QStringLiteral("No")}, asked);
            if (copy) {
                AnswerBoxes({{QStringLiteral("Ok")}, {QStringLiteral("No")}});
                EXPECT_TRUE(At(*station).CopyToDatabase(file));
            } else {
                ASSERT_TRUE(At(a_).ConnectToFile(file));
                Import(a_, station == &b_ ? QStringLiteral("SMITHS1.EXP") : QStringLiteral("SMITHS2.EXP"));
                At(a_).SetConnected(false);
            }
            ASSERT_EQ(asked.size(), 2) << asked.join(QStringLiteral("\n----\n")).toStdString();
            for (const QString& question : asked)
                EXPECT_TRUE(question.contains(QStringLiteral("agrees with patient %1 in %2, entered at the same moment, as "
                                                             "does another patient being %3")
                                                  .arg(RecordNumberText(atA), copy ? file : QStringLiteral("this database"),
                                                       copy ? QStringLiteral("copied") : QStringLiteral("added"))))
                    << question.toStdString();
            EXPECT_EQ(PeopleIn(file, At(b_).Database(), moment),
                      (QStringList{QStringLiteral("1950-01-01|H-1|M||JOHN SMITH|: S H-1"),
                                   QStringLiteral("1950-01-01|H-2|M||JOHN SMITH|: S H-2"),
                                   QStringLiteral("1950-01-01||M||JOHN SMITH|: ")}));
        }
}

// Names of patients entered at no known moment, as a Windows-1252 station
// holds them ("?" for each character the code page cannot hold): an
// invisible character typed inside a name, an accent written apart after
// its letter. Each such record, from that station's file or its copied
// database, joins the patient here whose name it degrades without a
// question, as its undegraded control does; a "?" where the name here
// holds no such character may stand for one the station held there, or
// for a letter: that record is asked about, and answered No, another
// patient.
TEST_F(StationExchangeTest, ANameDegradedWhereAnInvisibleCharacterOrAnAccentApartStoodJoinsItsPatient) {
    MakeStation(c_, 2);
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* family;  // here
        const char* first;
        const char* there;  // the other station's family name ...
        const char* thereFirst;
        bool joins;
    };
    const Case cases[] = {
        {"SMI\u200BTH", "JOHN", "SMI?TH", "JOHN", true},
        {"MARTIN", "E\u0301MILE", "MARTIN", "E?MILE", true},
        {"MARTIN", "\u00C9MILE", "MARTIN", "E?MILE", true},
        {"ZA\u200DHN", "RENE\u0301", "ZA?HN", "RENE?", true},
        // Controls: the names as typed.
        {"SMI\u200BTH", "JOHN", "SMI\u200BTH", "JOHN", true},
        {"MARTIN", "\u00C9MILE", "MARTIN", "\u00C9MILE", true},
        // A "?" where nothing the code page cannot hold stands here: asked.
        {"SMITH", "JANE", "SMI?TH", "JANE", false},
        {"SMI\u200BTH", "JOE", "S?MITH", "JOE", false},
    };
    const int asking = 2;
    const QDateTime entered(QDate(2015, 5, 5), QTime(9, 0));
    const int32_t vep = Protocol(At(a_), "VEP HERE", "VEPERG", "VSGPATTERN", {QDate(2015, 1, 1), QTime(8, 0)});
    const int32_t erg = Protocol(At(c_), "ERG THERE", "ERGTEST", "GLINTROVER", {QDate(2015, 2, 1), QTime(8, 0)});
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        const QDate born(1940 + n, 1, 1);
        const int32_t here = Someone(At(a_), c.family, c.first, born, "", "M", "", entered.addSecs(n));
        WithoutMoment(At(a_), here);
        Test(At(a_), here, vep, QStringLiteral("HERE %1").arg(n).toLatin1().constData(),
             {QDate(2024, 1, n), QTime(9, 0)});
        const int32_t there = Someone(At(c_), c.there, c.thereFirst, born, "", "M", "", entered.addSecs(100 + n));
        WithoutMoment(At(c_), there);
        Test(At(c_), there, erg, QStringLiteral("THERE %1").arg(n).toLatin1().constData(),
             {QDate(2024, 2, n), QTime(9, 0)});
    }
    ExportAll(c_, QStringLiteral("DEGRADED"), false);
    At(a_).SetConnected(false);
    const QString before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "import");
        const QString into = CopyOf(before, copy ? QStringLiteral("BY-COPY.FDB") : QStringLiteral("BY-FILE.FDB"));
        const auto answered = AnswerEvery(QStringLiteral("No"));
        if (copy) {
            EXPECT_TRUE(At(c_).CopyToDatabase(into));
        } else {
            ASSERT_TRUE(At(a_).ConnectToFile(into));
            EXPECT_TRUE(At(a_).ImportFromFile(files_.File(QStringLiteral("DEGRADED.EXP"))));
            At(a_).SetConnected(false);
        }
        EXPECT_FALSE(answered->closing.isEmpty());
        EXPECT_EQ(answered->asked.size(), asking) << answered->asked.join(QStringLiteral("\n----\n")).toStdString();
        n = 0;
        for (const Case& c : cases) {
            ++n;
            SCOPED_TRACE(QStringLiteral("%1 %2 / %3 %4")
                             .arg(QString::fromUtf8(c.first), QString::fromUtf8(c.family),
                                  QString::fromUtf8(c.thereFirst), QString::fromUtf8(c.there))
                             .toStdString());
            const QString born = QDate(1940 + n, 1, 1).toString(Qt::ISODate);
            const std::string patients = c.joins ? "1" : "2";
            EXPECT_EQ(ValuesIn(into, At(c_).Database(),
                               QStringLiteral("SELECT COUNT(*) FROM SUBJECTS WHERE DOB = '%1'").arg(born))
                          .join(QLatin1Char(','))
                          .toStdString(),
                      patients);
            // Both tests with the one patient, or each with his own.
            EXPECT_EQ(ValuesIn(into, At(c_).Database(),
                               QStringLiteral("SELECT COUNT(DISTINCT SUBJECT_NO) FROM TESTS WHERE COMMENT IN "
                                              "('HERE %1', 'THERE %1')")
                                   .arg(n))
                          .join(QLatin1Char(','))
                          .toStdString(),
                      patients);
        }
    }
}
