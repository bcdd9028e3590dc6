// The normal values' data module on a real database: the list's sorts and
// filters, the matching group normal the test engine asks for, saves and
// normal records in transfer files.
#include "data_fixture.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "core/transfer_buffer.h"
#include "database/normals_module.h"

// Helpers put rows straight into NORMALS and put questions to the module through a transfer
// buffer. Row numbers are offset by kSite, so a test names its rows 1, 2, 3 and Keys() maps them
// to the stored numbers.
class NormalsModuleTest : public DataModuleTest {
protected:
    void AddNormal(int32_t n, const QVariantMap& values) {
        QVariantMap row = values;
        row[QStringLiteral("NORMAL_NO")] = kSite + n;
        // A row is listed and can match unless a case passes DELETED 1 itself; the filter test's
        // "all" case relies on this to leave out only row 5.
        if (!row.contains(QStringLiteral("DELETED"))) row[QStringLiteral("DELETED")] = 0;
        Insert(QStringLiteral("NORMALS"), row);
    }
    // A group normal of P100 for the pattern VEP.
    void AddGroup(int32_t n, const QVariantMap& values) {
        // With these defaults the age window is AGE to AGE + AGE_RANGE, 7300 to 10950 days, and
        // the pupil window is 300 to 500. TOTAL_NORMALS 20 makes the row a group normal. The
        // matching test's edge cases are traced against these numbers.
        QVariantMap row{{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "VSGPATTERN"}, {"STIMULUS_DATA", "S1"},
                        {"NAME", "P100"}, {"SEX", "B"}, {"AGE", 7300}, {"AGE_RANGE", 3650},
                        {"PUPIL_SIZE", 300}, {"PUPIL_RANGE", 200}, {"TOTAL_NORMALS", 20},
                        {"ETHNIC_ORIGIN", "Caucasian"}, {"ELECTRODE_TYPE", "Gold Cup"}, {"TIME_MEAN", 101000},
                        {"TIME_DEVIATION", 4000}, {"AMP_MEAN", 9000}, {"AMP_DEVIATION", 2500}};
        // The caller's values are written after the defaults, so they replace any default of the
        // same key.
        for (auto it = values.begin(); it != values.end(); ++it) row[it.key()] = it.value();
        AddNormal(n, row);
    }
    // What a test asks about one measured marker.
    static TNORMALRECORD Measured(const QString& sex, int32_t age, int32_t pupil) {
        // AmplitudeMean 12345 differs from the stored 9000, so a test can see whether the answer
        // carries the normal's values or the request's.
        TNORMALRECORD record;
        record.SetString(TNORMALRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetString(TNORMALRECORD::StimulatorModule, QStringLiteral("VSGPATTERN"));
        record.SetString(TNORMALRECORD::StimulusModuleData, QStringLiteral("S1"));
        record.SetString(TNORMALRECORD::Name, QStringLiteral("P100"));
        record.SetString(TNORMALRECORD::Sex, sex);
        record.SetInteger(TNORMALRECORD::Age, age);
        record.SetInteger(TNORMALRECORD::PupilSize, pupil);
        record.SetString(TNORMALRECORD::EthnicOrigin, QStringLiteral("Caucasian"));
        record.SetString(TNORMALRECORD::ElectrodeType, QStringLiteral("Gold Cup"));
        record.SetInteger(TNORMALRECORD::AmplitudeMean, 12345);
        return record;
    }
    // Service 5: the number of the matching normal's row (read back by its
    // time mean, which identifies the rows here), or 0.
    int32_t Match(const TNORMALRECORD& measured, TNORMALRECORD* answer = nullptr) {
        // The unique_ptr with FreeTransferBuffer as deleter frees the buffer on both return paths.
        std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(),
                                                                            FreeTransferBuffer);
        measured.SaveToBuffer(buffer.get());
        // Only a result of 1 counts as a match; the service writes the found normal over the
        // request in the same buffer, and that is read back below.
        if (base_->FindMatchingNormal(buffer.get()) != 1) return 0;
        TNORMALRECORD found;
        found.LoadFromBuffer(buffer.get());
        if (answer) *answer = found;
        // In TheMatchingGroupNormal each row's TIME_MEAN equals its n, so this value tells which
        // row answered.
        return found.GetInteger(TNORMALRECORD::TimeMean);
    }
    // RecordNumber is left unset, so SaveNormal(record, true) adds a row and writes the new number
    // back into the record.
    TNORMALRECORD NewRecord() {
        TNORMALRECORD record;
        record.SetString(TNORMALRECORD::MethodModule, QStringLiteral("ERGTEST"));
        record.SetString(TNORMALRECORD::StimulatorModule, QStringLiteral("GLINTROVER"));
        record.SetString(TNORMALRECORD::StimulusModuleData, QStringLiteral("GLINTROVER:1:2:3"));
        record.SetString(TNORMALRECORD::Name, QStringLiteral("b-wave"));
        record.SetInteger(TNORMALRECORD::Age, 9000);
        record.SetInteger(TNORMALRECORD::AmplitudeMean, 250000);
        record.SetInteger(TNORMALRECORD::TimeMean, 45000);
        record.SetInteger(TNORMALRECORD::TestRecordNumber, kSite + 9);
        record.SetString(TNORMALRECORD::Comment, QStringLiteral("from a normal subject"));
        return record;
    }
    TDMNORMALS& Normals() { return base_->Normals(); }
};

// Across the three rows every column holds a different value. This way each sort key gives its own
// order, and a wrong column shows up as a wrong key list.
TEST_F(NormalsModuleTest, EverySortButtonOrdersByTheColumnItNames) {
    // Each row sorts differently in each column (NULL-free).
    AddNormal(1, {{"METHOD_MODULE", "A"}, {"STIMULUS_MODULE", "C"}, {"TOTAL_NORMALS", 2}, {"NAME", "B"},
                  {"SEX", "M"}, {"AGE", 30}, {"AGE_RANGE", 1}, {"ETHNIC_ORIGIN", "B"}, {"ELECTRODE_TYPE", "C"}});
    AddNormal(2, {{"METHOD_MODULE", "B"}, {"STIMULUS_MODULE", "A"}, {"TOTAL_NORMALS", 3}, {"NAME", "C"},
                  {"SEX", "F"}, {"AGE", 10}, {"AGE_RANGE", 3}, {"ETHNIC_ORIGIN", "C"}, {"ELECTRODE_TYPE", "A"}});
    AddNormal(3, {{"METHOD_MODULE", "C"}, {"STIMULUS_MODULE", "B"}, {"TOTAL_NORMALS", 1}, {"NAME", "A"},
                  {"SEX", "B"}, {"AGE", 20}, {"AGE_RANGE", 2}, {"ETHNIC_ORIGIN", "A"}, {"ELECTRODE_TYPE", "B"}});
    // Every filter is off here (deleted 0, totals 0, empty texts), so all three rows are listed
    // and only the sort changes.
    auto build = [&](int32_t sort) { Normals().BuildList(sort, 0, 0, {}, {}, {}, {}, true); };

    // The screen's first list: by method, descending; a first press of
    // Method keeps that order, the second reverses it.
    Normals().Sort.column = -1;
    build(-1);
    EXPECT_EQ(Listed(Normals().TANORMALSGRID), Keys({3, 2, 1}));
    // Button 0 is the method column. Because the list is already by method, the first press does
    // not reverse it.
    build(0);
    EXPECT_EQ(Listed(Normals().TANORMALSGRID), Keys({3, 2, 1}));
    build(0);
    EXPECT_EQ(Listed(Normals().TANORMALSGRID), Keys({1, 2, 3}));

    struct Case {
        int32_t sort;
        const char* column;
        QList<qint64> ascending;
    };
    // The expected keys follow from the rows' values. For example, STIMULUS_MODULE is C, A, B for
    // rows 1, 2, 3, so ascending gives 2, 3, 1.
    const Case cases[] = {
        {1, "STIMULUS_MODULE", Keys({2, 3, 1})}, {2, "TOTAL_NORMALS", Keys({3, 1, 2})},
        {3, "NAME", Keys({3, 1, 2})},           {4, "SEX", Keys({3, 2, 1})},
        {5, "AGE", Keys({2, 3, 1})},            {6, "AGE_RANGE", Keys({1, 3, 2})},
        {7, "ETHNIC_ORIGIN", Keys({3, 1, 2})},  {8, "ELECTRODE_TYPE", Keys({2, 3, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // SortColumnName maps a button number to the column it sorts by.
        EXPECT_EQ(TDMNORMALS::SortColumnName(c.sort), QLatin1String(c.column));
        // Another button keeps the direction in use (ascending here).
        build(c.sort);
        EXPECT_EQ(Listed(Normals().TANORMALSGRID), c.ascending);
    }
}

// Each case sets one filter, or one pair of filters, and names the rows that remain.
TEST_F(NormalsModuleTest, TheListsFilters) {
    AddNormal(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "VSGPATTERN"}, {"NAME", "P100"}, {"SEX", "M"},
                  {"TOTAL_NORMALS", 1}});
    AddNormal(2, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "VSGPATTERN"}, {"NAME", "N75"}, {"SEX", "F"},
                  {"TOTAL_NORMALS", 12}});
    AddNormal(3, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"NAME", "P100"}, {"SEX", "B"},
                  {"TOTAL_NORMALS", 30}});
    AddNormal(4, {{"METHOD_MODULE", "ERGTEST"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"NAME", "P100"}, {"SEX", "M"},
                  {"TOTAL_NORMALS", 1}});
    // Row 5 is hidden: it appears only when the deleted filter is 1.
    AddNormal(5, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "VSGPATTERN"}, {"NAME", "P100"}, {"SEX", "M"},
                  {"DELETED", 1}});
    struct Case {
        const char* what;
        int32_t deleted;
        int32_t totals;
        const char* name;
        const char* sex;
        const char* method;
        const char* stimulus;
        QList<qint64> expected;
    };
    // Totals 1 keeps rows with TOTAL_NORMALS 1 (rows 1 and 4). Totals 2 keeps those above 1 (rows
    // 2 with 12 and 3 with 30).
    const Case cases[] = {
        {"all", 0, 0, "", "", "", "", Keys({1, 2, 3, 4})},
        {"hidden", 1, 0, "", "", "", "", Keys({5})},
        {"single", 0, 1, "", "", "", "", Keys({1, 4})},
        {"group", 0, 2, "", "", "", "", Keys({2, 3})},
        {"name", 0, 0, "P100", "", "", "", Keys({1, 3, 4})},
        {"sex", 0, 0, "", "M", "", "", Keys({1, 4})},
        {"method and stimulus", 0, 0, "", "", "VEPERG", "VSGPATTERN", Keys({1, 2})},
        {"a quote is a value", 0, 0, "P100' OR ''='", "", "", "", {}},
    };
    Normals().Sort = {1, 10};  // by number, ascending
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sort of -1 keeps the Sort set above rather than pressing a button.
        Normals().BuildList(-1, c.deleted, c.totals, QLatin1String(c.name), QLatin1String(c.sex),
                            QLatin1String(c.method), QLatin1String(c.stimulus), false);
        // Sort number 10 is none of the nine: by method, then the number.
        EXPECT_EQ(Listed(Normals().TANORMALSGRID).size(), c.expected.size());
        QList<qint64> sorted = Listed(Normals().TANORMALSGRID);
        // Sorting the keys first compares the set of rows without depending on the list's order.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, c.expected);
    }
}

// Row 4 differs from the request in STIMULUS_DATA (S2 against S1), row 3 is a single normal and
// row 5 is hidden. That leaves rows 1 and 2 as possible answers. Row 2 is female only, with an age
// window of 0 to 100 days.
TEST_F(NormalsModuleTest, TheMatchingGroupNormal) {
    AddGroup(1, {{"SEX", "B"}, {"TIME_MEAN", 1}});
    AddGroup(2, {{"SEX", "F"}, {"AGE", 0}, {"AGE_RANGE", 100}, {"TIME_MEAN", 2}});
    AddGroup(3, {{"TOTAL_NORMALS", 1}, {"AGE", 0}, {"AGE_RANGE", 50000}, {"TIME_MEAN", 3}});  // single
    AddGroup(4, {{"SEX", "M"}, {"STIMULUS_DATA", "S2"}, {"TIME_MEAN", 4}});
    AddGroup(5, {{"SEX", "B"}, {"DELETED", 1}, {"TIME_MEAN", 5}});
    struct Case {
        const char* what;
        const char* sex;
        int32_t age;
        int32_t pupil;
        int32_t expected;
    };
    // For "a day too old", 10951 is one more than 7300 + 3650. For "pupil too wide", 501 is one
    // more than 300 + 200. With an age of 0 the age is not checked, so rows 1 and 2 both fit and
    // the lower number, 1, is returned.
    const Case cases[] = {
        {"B matches a male", "M", 8000, 400, 1},
        {"B matches a female (first by number)", "F", 8000, 400, 1},
        {"age at the lower edge", "M", 7300, 400, 1},
        {"age at the upper edge", "M", 10950, 400, 1},
        {"a day too old", "M", 10951, 400, 0},
        {"a day too young", "M", 7299, 400, 0},
        {"pupil at the lower edge", "M", 8000, 300, 1},
        {"pupil at the upper edge", "M", 8000, 500, 1},
        {"pupil too wide", "M", 8000, 501, 0},
        {"pupil 0 skips the pupil", "M", 8000, 0, 1},
        {"age 0 skips the age: the first by number", "F", 0, 400, 1},
        {"a young female: only the female normal", "F", 50, 400, 2},
        {"a young male: nothing (the single normal never matches)", "M", 50, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Match(Measured(QLatin1String(c.sex), c.age, c.pupil)), c.expected);
    }
    // The same answer every time, and the measured values are not handed
    // back as the normal's.
    TNORMALRECORD answer;
    // Asking three times and checking each answer shows that the same row comes back on repeated
    // requests.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Match(Measured(QStringLiteral("F"), 8000, 0), &answer), 1);
    // 9000 is the stored AMP_MEAN, not the request's 12345. TotalInAverage comes from the stored
    // TOTAL_NORMALS of 20.
    EXPECT_EQ(answer.GetInteger(TNORMALRECORD::AmplitudeMean), 9000);
    EXPECT_EQ(answer.GetInteger(TNORMALRECORD::TimeDeviation), 4000);
    EXPECT_EQ(answer.GetInteger(TNORMALRECORD::TotalInAverage), 20);

    // Nothing of another method: 0 and the buffer as it came, but for what
    // the stored normals lack in its comment.
    TNORMALRECORD other = Measured(QStringLiteral("M"), 8000, 0);
    // No stored row has this method, so the service must fail at its first condition.
    other.SetString(TNORMALRECORD::MethodModule, QStringLiteral("EOGTEST"));
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    other.SaveToBuffer(buffer.get());
    EXPECT_EQ(base_->FindMatchingNormal(buffer.get()), 0);
    TNORMALRECORD back;
    back.LoadFromBuffer(buffer.get());
    // The expected comment is put into the request copy, so the whole-record comparison checks
    // that only the comment changed.
    other.SetString(TNORMALRECORD::Comment, QStringLiteral("no normal value of it is stored for this test method"));
    EXPECT_EQ(back.ToStringList(), other.ToStringList());
}

// A marker without a matching normal is told why: the first of the match's
// conditions, in the order a test's request meets them, that no stored
// normal meets together with those before it.
TEST_F(NormalsModuleTest, WithoutAMatchTheRequestSaysWhatTheStoredNormalsLack) {
    // Each case stores a single group normal with one field changed from the default. The expected
    // text names the first condition that this field breaks.
    struct Case {
        const char* what;
        QVariantMap stored;  // over a group normal that the request matches
        const char* sex;
        int32_t age;
        int32_t pupil;
        const char* lack;
    };
    const Case cases[] = {
        {"nothing of this method", {{"METHOD_MODULE", "EOGTEST"}}, "M", 8000, 400,
         "no normal value of it is stored for this test method"},
        {"only another marker", {{"NAME", "N75"}}, "M", 8000, 400,
         "no normal value of it is stored for this test method"},
        {"hidden", {{"DELETED", 1}}, "M", 8000, 400, "its normal values are hidden"},
        {"another stimulator", {{"STIMULUS_MODULE", "GLINTROVER"}}, "M", 8000, 400,
         "no normal value of it is stored for this stimulator"},
        {"a group normal of one", {{"TOTAL_NORMALS", 1}}, "M", 8000, 400,
         "only single normals of it are stored (Total Normals 1); the limits come from a group normal (Total "
         "Normals above 1)"},
        {"other stimulus settings", {{"STIMULUS_DATA", "S2"}}, "M", 8000, 400,
         "its group normals are for other stimulus settings than this step's"},
        {"another ethnic origin", {{"ETHNIC_ORIGIN", "Asian"}}, "M", 8000, 400,
         "no group normal of it is for this ethnic origin"},
        {"another electrode", {{"ELECTRODE_TYPE", "DTL Fibre"}}, "M", 8000, 400,
         "no group normal of it is for this electrode type"},
        {"another sex", {{"SEX", "F"}}, "M", 8000, 400, "no group normal of it is for the sex M"},
        {"another pupil", {}, "M", 8000, 501, "no group normal of it is for a pupil size of 501 mm"},
        {"another age", {}, "M", 10951, 400, "no group normal of it is for the patient's age (10951 days)"},
        {"a match", {}, "M", 8000, 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the table first means each case sees only its own row.
        Run(base_->Database(), QStringLiteral("DELETE FROM NORMALS"));
        AddGroup(1, c.stored);
        std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(),
                                                                            FreeTransferBuffer);
        const TNORMALRECORD request = Measured(QLatin1String(c.sex), c.age, c.pupil);
        request.SaveToBuffer(buffer.get());
        const int32_t found = base_->FindMatchingNormal(buffer.get());
        // An empty lack text marks the case where the request should match.
        EXPECT_EQ(found, *c.lack ? 0 : 1);
        TNORMALRECORD back;
        back.LoadFromBuffer(buffer.get());
        // The comment is checked only on failure; on a match the buffer holds the stored normal
        // instead.
        if (!found) {
            EXPECT_EQ(back.GetString(TNORMALRECORD::Comment).toStdString(), c.lack);
        }
    }
}

TEST_F(NormalsModuleTest, SavesReadsDeletesAndTheNewerRecordQuestion) {
    TNORMALRECORD record = NewRecord();
    // With true, the record has no number and is added as a new row. The returned number is also
    // written into the record.
    const int32_t number = Normals().SaveNormal(record, true);
    ASSERT_NE(number, 0);
    EXPECT_EQ(record.GetInteger(TNORMALRECORD::RecordNumber), number);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT AMP_MEAN FROM NORMALS WHERE NORMAL_NO = ?"), {number}).toInt(), 250000);

    // Read back through service 2: every field but the number.
    ASSERT_TRUE(Normals().OpenNormal(number, false));
    TNORMALRECORD read;
    ASSERT_TRUE(Normals().CopyToRecord(read));
    // CopyToRecord leaves the record number at 0. That is why saving this read-back record below
    // adds a second row instead of overwriting the first.
    EXPECT_EQ(read.GetInteger(TNORMALRECORD::RecordNumber), 0);
    // Integer fields are compared through GetString as well, so one loop covers texts and numbers.
    for (int field : {TNORMALRECORD::Name, TNORMALRECORD::StimulusModuleData, TNORMALRECORD::Sex,
                      TNORMALRECORD::Comment, TNORMALRECORD::Age, TNORMALRECORD::TestRecordNumber,
                      TNORMALRECORD::TotalInAverage})
        EXPECT_EQ(read.GetString(field), record.GetString(field)) << field;

    // A copy (number 0) is a new row with the same values.
    const int32_t copy = Normals().SaveNormal(read, true);
    EXPECT_NE(copy, 0);
    EXPECT_NE(copy, number);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NORMALS WHERE NAME = 'b-wave' AND AMP_MEAN = 250000"))
                  .toInt(),
              2);

    // Import mode: an older record asks before it overwrites; No keeps the
    // row, Yes writes it.
    TNORMALRECORD older = record;
    // A LastUpdated of 40000 makes the record older than the stored row. Saving it with false then
    // asks before overwriting.
    older.SetDateTime(TNORMALRECORD::LastUpdated, 40000);
    older.SetString(TNORMALRECORD::Name, QStringLiteral("a-wave"));
    for (const auto& [answer, name] : {std::pair{"No", "b-wave"}, std::pair{"Yes", "a-wave"}}) {
        // The remembered answer is cleared so that each round shows the box again; both rounds
        // expect its text.
        base_->ResetOverwriteAnswer();
        QString text;
        AnswerNextBox(QLatin1String(answer), &text);
        // Whether the answer is No or Yes, the save reports the existing row's number. Only the
        // stored NAME shows which answer was taken.
        EXPECT_EQ(Normals().SaveNormal(older, false), number);
        EXPECT_TRUE(text.contains(QStringLiteral("Normal"))) << text.toStdString();
        EXPECT_EQ(Scalar(QStringLiteral("SELECT NAME FROM NORMALS WHERE NORMAL_NO = ?"), {number}).toString(),
                  QLatin1String(name));
    }

    // Delete by the setting (Hide), and for good with -1.
    Normals().Sort = {1, 10};
    // The list has to be built before LocateNormal can find the copy and DeleteCurrent can act on
    // it.
    Normals().BuildList(-1, 0, 0, {}, {}, {}, {}, false);
    ASSERT_TRUE(Normals().LocateNormal(copy));
    // This delete only sets DELETED to 1. The row stays in the table but drops out of the list, as
    // the next two checks show.
    Normals().DeleteCurrent();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DELETED FROM NORMALS WHERE NORMAL_NO = ?"), {copy}).toInt(), 1);
    EXPECT_EQ(Listed(Normals().TANORMALSGRID), (QList<qint64>{number}));
    // With -1 the row is removed from the table itself.
    Normals().CallDeleteNormal(copy, -1);
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT COUNT(*) FROM NORMALS WHERE NORMAL_NO = ?"), {copy}).toInt() == 0);
}

TEST_F(NormalsModuleTest, ExportedNormalsComeInAsNewRowsEveryTime) {
    // The record is saved and read back first, so that the export holds exactly what the database
    // returns.
    TNORMALRECORD record = NewRecord();
    const int32_t number = Normals().SaveNormal(record, true);
    ASSERT_TRUE(Normals().OpenNormal(number, false));
    TNORMALRECORD stored;
    ASSERT_TRUE(Normals().CopyToRecord(stored));
    const QString file = folder_.File(QStringLiteral("N.EXP"));
    {
        TRECORDSTREAM stream(file, QIODevice::WriteOnly | QIODevice::Truncate);
        EXPECT_TRUE(Normals().ExportRecord(stored, stream));
        // A second record of the normal type is written after the exported one. The import below
        // refuses it, yet reads it through to the end of the file.
        stream.BeginWriteRecord(TNORMALRECORD::kType, 2, 0);
        StreamWriteTextList(stream, QStringList{QStringLiteral("0"), QStringLiteral("LATER")});
        stream.EndWriteRecord();
    }
    EXPECT_EQ(FileBytes(file).at(8), 0);  // tag 0

    // Importing the same file twice shows that an exported normal is never matched to an existing
    // row.
    for (int round = 0; round < 2; ++round) {
        TRECORDSTREAM in(file, QIODevice::ReadOnly);
        TNORMALRECORD imported;
        ASSERT_TRUE(Normals().ImportRecord(imported, in));
        // The import leaves the record number at 0, so SaveNormal adds a row instead of asking
        // about an overwrite.
        EXPECT_EQ(imported.GetInteger(TNORMALRECORD::RecordNumber), 0);
        EXPECT_EQ(imported.GetString(TNORMALRECORD::Name), QStringLiteral("b-wave"));
        TNORMALRECORD later;
        EXPECT_FALSE(Normals().ImportRecord(later, in));
        // After the refused record, the stream stands at the end of the file.
        EXPECT_EQ(in.pos(), in.size());
        base_->ResetOverwriteAnswer();
        const int32_t added = Normals().SaveNormal(imported, false);
        EXPECT_NE(added, 0);
        EXPECT_NE(added, number);
    }
    // The table holds three rows: the saved original plus one row from each round.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NORMALS")).toInt(), 3);
}
