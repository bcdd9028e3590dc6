// The diagnoses' data module on a real database and the code tree read from
// diagnoses files.
#include "data_fixture.h"
#include "deep_code_file.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "database/diagnosis_codes.h"
#include "database/diagnosis_module.h"
#include "touchkit/outline_model.h"

namespace {

// The tree's lines: one per item, indented by level.
QStringList TreeLines(TOutlineModel& tree) {
    QStringList lines;
    // Items are numbered from 1 to GetItemCount inclusive. A level-1 item gets no leading space
    // and each deeper level one more, so a level-3 item starts with two spaces.
    for (int i = 1; i <= tree.GetItemCount(); ++i) {
        TTouchOutlineNode* node = tree.GetItem(i);
        lines << QString(node->Level() - 1, QLatin1Char(' ')) + node->Text();
    }
    return lines;
}

// In the INI-style text, a line starting with ';' is skipped, each [id] opens a node, and a dotted
// id names its parent by the part before the last dot. The tests expect ids to match without
// regard to case, spaces around keys and values to be trimmed, and both CRLF and bare LF line
// endings to be read.
const QByteArray kCodeFile =
    "; retina and optic nerve\r\n"
    "[1]\r\nname=Retina\r\n"
    "[1.1]\r\nname=Retinitis pigmentosa\r\ncode=H35.5\r\nnote=ignored\r\n"
    "[1.2]\r\nname=Macular dystrophy\r\ncode=H35.51\r\n"
    "[2.1]\r\nname=Optic neuritis\r\ncode=H46\r\n"  // before its parent: top level
    "[2]\r\nname=Optic nerve\r\n"
    "[2.2]\r\nname=Optic atrophy\r\ncode=h47.2\r\n"
    "[2.2.1]\r\nname=Dominant optic atrophy\r\ncode=H47.22\r\n"
    "[1.1.1]\n  name = Retinitis pigmentosa, X-linked  \ncode=H35.5\n"  // same code again, LF lines
    "[ONE.X]\r\nname=Under the first 1 (case)\r\ncode=X1\r\n"
    "[one]\r\nname=Second one\r\n"
    "[one.y]\r\nname=Under ONE\r\ncode=X2\r\n";

}  // namespace

TEST(DiagnosisCodes, TheTreeFromADiagnosesFile) {
    TDiagnosisCodes codes;
    // The [ONE] section is put in front so that [ONE.X] finds a parent already read; without it,
    // [ONE.X] comes before any "one" section and stays at top level, as in FindingTextInTheTree.
    codes.ReadCodeText(QByteArray("[ONE]\r\nname=First one\r\n") + kCodeFile);
    TOutlineModel tree;
    codes.BuildOutline(tree);
    // A child goes under its parent in file order even when read much later, as [1.1.1] does. Both
    // "ONE.X" and "one.y" go under the first section whose id matches case-insensitively, not
    // under "Second one".
    EXPECT_EQ(TreeLines(tree), (QStringList{
                                   "First one",
                                   " Under the first 1 (case)",
                                   " Under ONE",
                                   "Retina",
                                   " Retinitis pigmentosa",
                                   "  Retinitis pigmentosa, X-linked",
                                   " Macular dystrophy",
                                   "Optic neuritis",
                                   "Optic nerve",
                                   " Optic atrophy",
                                   "  Dominant optic atrophy",
                                   "Second one",
                               }));
    // The nodes keep file order, their ids and parents, and find their item.
    ASSERT_EQ(codes.Codes().size(), 12);
    // Node 4 is [2.1] (counting [ONE], [1], [1.1], [1.2] before it). Its parentId is still "2"
    // although it sits at top level, so parentId comes from the id text, not from where the node
    // landed.
    EXPECT_EQ(codes.Codes().at(4).id, QStringLiteral("2.1"));
    EXPECT_EQ(codes.Codes().at(4).parentId, QStringLiteral("2"));
    // All 12 nodes reach the tree here, so each outlineIndex must lead back through NodeOfItem to
    // the node with the same id.
    for (const TCode& node : codes.Codes()) {
        const TCode* found = codes.NodeOfItem(tree, node.outlineIndex);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, node.id);
    }
    // Descriptions: the first node of a code, any case; headings describe
    // nothing.
    EXPECT_EQ(codes.DescribeCode(QStringLiteral("h35.5")), QStringLiteral("Retinitis pigmentosa"));
    // The file spells this code "h47.2", so the match goes both ways in case.
    EXPECT_EQ(codes.DescribeCode(QStringLiteral("H47.2")), QStringLiteral("Optic atrophy"));
    // An empty code and a code in no node both give an empty description.
    EXPECT_EQ(codes.DescribeCode(QString()), QString());
    EXPECT_EQ(codes.DescribeCode(QStringLiteral("Z99")), QString());
}

TEST(DiagnosisCodes, BadFilesGiveAnEmptyOrPlainTree) {
    // A 200000-character name must come through whole, and the section after it must still be
    // read.
    const QByteArray endless(200000, 'A');
    struct Case {
        const char* what;
        QByteArray text;
        QStringList lines;
    };
    // Keys before any section are dropped, giving an empty tree. "[]" yields an item with empty
    // text, and "[.x]" stays at top level.
    const Case cases[] = {
        {"no sections", "name=Orphan\r\ncode=X\r\n", {}},
        {"duplicate ids: both shown, children under the first",
         "[1]\r\nname=A\r\n[1]\r\nname=B\r\n[1.1]\r\nname=C\r\ncode=C\r\n", {"A", " C", "B"}},
        {"a dot alone and empty names", "[.]\r\nname=Dot\r\n[]\r\n[.x]\r\nname=DotX\r\n", {"Dot", "", "DotX"}},
        {"an endless line", "[1]\r\nname=" + endless + "\r\n[1.1]\r\nname=Short\r\n",
         {QString::fromLatin1(endless), " Short"}},
    };
    // Each case uses a fresh reader and tree, so no nodes carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDiagnosisCodes codes;
        codes.ReadCodeText(c.text);
        TOutlineModel tree;
        codes.BuildOutline(tree);
        EXPECT_EQ(TreeLines(tree), c.lines);
    }
    // A path that does not exist and an empty path both read 0 nodes and leave Codes empty.
    TDiagnosisCodes missing;
    EXPECT_EQ(missing.ReadCodeFile(QStringLiteral("/nonexistent/DIAGNOSE.INI")), 0);
    EXPECT_EQ(missing.ReadCodeFile(QString()), 0);
    EXPECT_TRUE(missing.Codes().isEmpty());
}

TEST(DiagnosisCodes, WhatLiesTooDeepIsLeftOutWithoutAnErrorEach) {
    // The tree's own error report counts instead of showing boxes.
    class CountingTree : public TOutlineModel {
    public:
        // Counts calls of ShowOutlineError, the tree's error report, instead of showing a box.
        int errors = 0;

    protected:
        void ShowOutlineError(const QString&) override { ++errors; }
    };
    TDiagnosisCodes codes;
    // Of this 300-deep file, the test expects only 256 items in the tree, the last being "Level
    // 256", and no error report from the tree.
    codes.ReadCodeText(DeepCodeFile(300));
    CountingTree tree;
    codes.BuildOutline(tree);
    EXPECT_EQ(tree.errors, 0);
    EXPECT_EQ(tree.GetItemCount(), 256);
    EXPECT_EQ(tree.GetItem(256)->Text(), QStringLiteral("Level 256"));
    EXPECT_EQ(codes.DescribeCode(QStringLiteral("L256")), QStringLiteral("Level 256"));
    EXPECT_EQ(codes.NodeOfItem(tree, codes.Codes().at(255).outlineIndex)->code, QStringLiteral("L256"));
    // Node 256 (the 257th) got no item; outlineIndex 0 marks a node that is not in the tree.
    EXPECT_EQ(codes.Codes().at(256).outlineIndex, 0);
    // A file that fits leaves nothing out.
    codes.ReadCodeText(DeepCodeFile(200));
    codes.BuildOutline(tree);
    EXPECT_EQ(tree.GetItemCount(), 200);
}

TEST(DiagnosisCodes, FindingTextInTheTree) {
    TDiagnosisCodes codes;
    codes.ReadCodeText(kCodeFile);
    TOutlineModel tree;
    codes.BuildOutline(tree);
    // GetTextItem finds an item by its exact text, giving the indexes the cases compare against.
    auto indexOf = [&](const char* text) { return tree.GetTextItem(QLatin1String(text)); };
    // Collapsed branches hide their items; the top level is always searched.
    EXPECT_EQ(TDiagnosisCodes::FindInTree(tree, 0, QStringLiteral("dominant"), false), 0);
    // With every branch collapsed, only top-level items are visible. Retina does not contain
    // "optic", so the first match, found case-insensitively, is "Optic neuritis".
    EXPECT_EQ(TDiagnosisCodes::FindInTree(tree, 0, QStringLiteral("OPTIC"), false), indexOf("Optic neuritis"));
    tree.FullExpand();
    struct Case {
        const char* text;
        bool whole;
        int start;
        int expected;
    };
    // Without [ONE] in front, the expanded tree ends "Under the first 1 (case)", "Second one",
    // "Under ONE". So last is "Under ONE" and last - 1 is "Second one".
    const int last = tree.GetItemCount();
    // The search starts after the start item and wraps. From "Dominant optic atrophy", the three
    // items after it hold no "optic", so the search wraps to the top and stops at "Optic
    // neuritis". A whole-word "pigment" finds nothing in "pigmentosa", and no match gives 0.
    const Case cases[] = {
        {"optic", false, indexOf("Optic neuritis"), indexOf("Optic nerve")},
        {"optic", false, indexOf("Dominant optic atrophy"), indexOf("Optic neuritis")},  // wraps
        {"pigment", false, 0, indexOf("Retinitis pigmentosa")},
        {"pigment", true, 0, 0},
        {"retinitis pigmentosa", true, 0, indexOf("Retinitis pigmentosa")},
        {"atrophy", true, indexOf("Optic atrophy"), indexOf("Dominant optic atrophy")},
        // The last item is searched too, and the start item last of all.
        {"one", true, last - 1, last},
        {"Under ONE", false, last, last},
        {"nowhere", false, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TDiagnosisCodes::FindInTree(tree, c.start, QLatin1String(c.text), c.whole), c.expected);
    }
}

class DiagnosisModuleTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // Row 5 belongs to subject 3 and is stored with DELETED 1, so only lists of hidden rows
        // show it.
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}});
        AddSubject(3, {{"FAMILY_NAME", "CLARK"}});
        AddDiagnosis(1, 1, "H46", "DR ZED", At(Today().addDays(-3)));
        AddDiagnosis(2, 1, "H35.5", "DR AMES", At(Today().addDays(-1)));
        AddDiagnosis(3, 1, "A10", "DR MOSS", At(Today().addDays(-2)));
        AddDiagnosis(4, 2, "H46", "DR AMES", At(Today()));
        AddDiagnosis(5, 3, "H46", "DR AMES", At(Today()), 1);
        // A10 gets no description, so it sorts first by description ascending and last descending.
        Diagnoses().Describe = [](const QString& code) {
            if (code == QLatin1String("H46")) return QStringLiteral("Optic neuritis");
            if (code == QLatin1String("H35.5")) return QStringLiteral("Retinitis pigmentosa");
            return QString();
        };
    }
    void AddDiagnosis(int32_t n, int32_t subject, const char* code, const char* doctor, const QDateTime& date,
                      int deleted = 0) {
        // Every key is offset by kSite, and LAST_UPDATED equals the diagnosis date, which the
        // overwrite checks below compare against.
        Insert(QStringLiteral("DIAGNOSIS"), {{"DIAGNOSIS_NO", kSite + n},
                                             {"SUBJECT_NO", kSite + subject},
                                             {"DIAGNOSIS_CODE", code},
                                             {"EXAMINING_DOCTOR", doctor},
                                             {"DIAGNOSIS_DATE", date},
                                             {"LAST_UPDATED", date},
                                             {"DELETED", deleted}});
    }
    TDMDIAGNOSIS& Diagnoses() { return base_->Diagnoses(); }
};

// A new column keeps the direction in use and pressing the same column again flips it. After two
// presses of Description the direction is descending, so Doctor gives ZED, MOSS, AMES. Date
// descending gives 2 (-1 day), 3 (-2), 1 (-3). A second Date press gives ascending, and Code keeps
// ascending: A10, H35.5, H46.
TEST_F(DiagnosisModuleTest, ThePatientsListItsConditionsAndSorts) {
    Diagnoses().SubjectSort = {1, -1};
    Diagnoses().BuildSubjectList(kSite + 1, -1, false, nullptr, 0);
    EXPECT_EQ(Listed(Diagnoses().TADIAGNOSISGRID), Keys({3, 2, 1}));  // by code, ascending
    struct Case {
        int32_t sort;
        QList<qint64> expected;
    };
    // Each button: its column, in the direction in use (ascending), then the
    // same button again reverses it.
    const Case cases[] = {
        {TDMDIAGNOSIS::SortDescription, Keys({3, 1, 2})},  // "", Optic neuritis, Retinitis pigmentosa
        {TDMDIAGNOSIS::SortDescription, Keys({2, 1, 3})},
        {TDMDIAGNOSIS::SortDoctor, Keys({1, 3, 2})},  // descending now: ZED, MOSS, AMES
        {TDMDIAGNOSIS::SortDate, Keys({2, 3, 1})},
        {TDMDIAGNOSIS::SortDate, Keys({1, 3, 2})},
        {TDMDIAGNOSIS::SortCode, Keys({3, 2, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sort);
        Diagnoses().BuildSubjectList(kSite + 1, c.sort, true, nullptr, 0);
        EXPECT_EQ(Listed(Diagnoses().TADIAGNOSISGRID), c.expected);
    }
    // A list of patients; an empty list is every patient; hidden rows.
    const QList<int32_t> two{kSite + 2, kSite + 3};
    const QList<int32_t> none;
    // A non-empty list replaces the single subject, so subject 1's rows drop out. Subject 3's only
    // row is hidden, which leaves row 4 alone.
    Diagnoses().BuildSubjectList(kSite + 1, -1, false, &two, 0);
    EXPECT_EQ(Listed(Diagnoses().TADIAGNOSISGRID), Keys({4}));
    Diagnoses().BuildSubjectList(kSite + 1, -1, false, &none, 0);
    EXPECT_EQ(Listed(Diagnoses().TADIAGNOSISGRID).size(), 4);
    // With subject 0 and 1 as the last argument, only the hidden row 5 is listed.
    Diagnoses().BuildSubjectList(0, -1, false, nullptr, 1);
    EXPECT_EQ(Listed(Diagnoses().TADIAGNOSISGRID), Keys({5}));
}

TEST_F(DiagnosisModuleTest, AllCodesWithTheirPatientCounts) {
    Diagnoses().BuildAllList(-1, 0, true);  // by description (the patient list's column 0), descending
    auto listed = [&]() {
        QStringList rows;
        for (const auto& row : Diagnoses().TAALLDIAGNOSISGRID.Rows())
            rows << row.code + QLatin1Char('=') + QString::number(row.subjects);
        return rows;
    };
    // H46 counts 2 because subject 3's H46 row is hidden.
    EXPECT_EQ(listed(), (QStringList{"H35.5=1", "H46=2", "A10=1"}));
    // Column 1 orders these rows by their patient counts, 2 before 1 descending, then ascending
    // after the second press. A10 stays before H35.5 in both directions.
    Diagnoses().BuildAllList(1, 0, true);
    EXPECT_EQ(listed(), (QStringList{"H46=2", "A10=1", "H35.5=1"}));
    Diagnoses().BuildAllList(1, 0, true);
    EXPECT_EQ(listed(), (QStringList{"A10=1", "H35.5=1", "H46=2"}));
    // Next moves the cursor from the first row, A10, to H35.5.
    ASSERT_TRUE(Diagnoses().TAALLDIAGNOSISGRID.Next());
    EXPECT_EQ(Diagnoses().GetAllListCode(), QStringLiteral("H35.5"));
    Diagnoses().BuildAllList(0, 0, false);  // position kept
    EXPECT_EQ(Diagnoses().GetAllListCode(), QStringLiteral("H35.5"));
    // With 1 as the second argument, only the hidden row 5 is counted.
    Diagnoses().BuildAllList(0, 1, true);
    EXPECT_EQ(listed(), (QStringList{"H46=1"}));
}

TEST_F(DiagnosisModuleTest, SavesTheirQuestionsAndDeletes) {
    // New on the screen: the blank row of the patient.
    TDIAGNOSISRECORD blank;
    blank.SetInteger(TDIAGNOSISRECORD::SubjectRecordNumber, kSite + 2);
    blank.SetString(TDIAGNOSISRECORD::Coding, kBlankDiagnosisCode);
    blank.SetString(TDIAGNOSISRECORD::Doctor, QStringLiteral("DR NEW"));
    // The second argument true saves the record as a new row. The number it returns is also
    // written back into the record's RecordNumber.
    const int32_t number = Diagnoses().SaveDiagnosis(blank, true);
    ASSERT_NE(number, 0);
    EXPECT_EQ(blank.GetInteger(TDIAGNOSISRECORD::RecordNumber), number);
    // Choosing a code the patient carries already cannot be posted.
    ASSERT_TRUE(Diagnoses().OpenDiagnosis(kBlankDiagnosisCode, kSite + 2, true));
    Diagnoses().TADIAGNOSIS.SetValue(QStringLiteral("DIAGNOSIS_CODE"), QStringLiteral("H46"));
    // Subject 2 already carries H46 (row 4), so posting a second H46 for subject 2 throws.
    EXPECT_THROW(Diagnoses().PostWithUpdateDate(), ETAMRIXERROR);
    // Cancel drops the refused change; Edit reopens the row so that another code can be tried.
    Diagnoses().TADIAGNOSIS.Cancel();
    Diagnoses().TADIAGNOSIS.Edit();
    Diagnoses().TADIAGNOSIS.SetValue(QStringLiteral("DIAGNOSIS_CODE"), QStringLiteral("H35.5"));
    Diagnoses().PostWithUpdateDate();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS WHERE SUBJECT_NO = ?"), {kSite + 2}).toInt(), 2);

    // A patient who is not there.
    TDIAGNOSISRECORD stray = blank;
    stray.SetInteger(TDIAGNOSISRECORD::RecordNumber, 0);
    stray.SetInteger(TDIAGNOSISRECORD::SubjectRecordNumber, kSite + 77);
    QString text;
    AnswerNextBox(QStringLiteral("Ok"), &text);
    // No SUBJECTS row has number kSite + 77, so the save shows a box and returns 0.
    EXPECT_EQ(Diagnoses().SaveDiagnosis(stray, false), 0);
    EXPECT_EQ(text, QStringLiteral("Subject record not found in database for diagnosis being saved, ignoring "
                                   "current record"));

    // An import of an older record of the row asks; Cancel gives 0.
    ASSERT_TRUE(Diagnoses().OpenDiagnosis(QStringLiteral("H46"), kSite + 1, false));
    TDIAGNOSISRECORD stored;
    ASSERT_TRUE(Diagnoses().CopyToRecord(stored));
    EXPECT_EQ(stored.GetString(TDIAGNOSISRECORD::Doctor), QStringLiteral("DR ZED"));
    stored.SetString(TDIAGNOSISRECORD::Doctor, QStringLiteral("DR OLD"));
    // Clears any remembered answer to the overwrite question so that this save has to ask.
    base_->ResetOverwriteAnswer();
    AnswerNextBox(QStringLiteral("Cancel"), &text);
    // The incoming LastUpdated equals the stored row's, so the save asks, and Cancel gives 0.
    EXPECT_EQ(Diagnoses().SaveDiagnosis(stored, false), 0);
    EXPECT_TRUE(text.contains(QStringLiteral("Diagnosis"))) << text.toStdString();
    stored.SetDateTime(TDIAGNOSISRECORD::LastUpdated, 47000);  // later: written without a question
    // The existing row's number comes back, so the row is overwritten in place, not added.
    EXPECT_EQ(Diagnoses().SaveDiagnosis(stored, false), kSite + 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT EXAMINING_DOCTOR FROM DIAGNOSIS WHERE DIAGNOSIS_NO = ?"), {kSite + 1})
                  .toString(),
              QStringLiteral("DR OLD"));

    // Delete by the setting (hide), the list comes back.
    Diagnoses().SubjectSort = {1, 0};
    Diagnoses().BuildSubjectList(kSite + 1, -1, false, nullptr, 0);
    ASSERT_TRUE(Diagnoses().LocateDiagnosis(QStringLiteral("A10"), kSite + 1));
    // The row is hidden and the list is rebuilt at once without row 3, leaving H35.5 then H46.
    Diagnoses().DeleteCurrent();
    EXPECT_EQ(Listed(Diagnoses().TADIAGNOSISGRID), Keys({2, 1}));
    // The -1 call removes row 3 from the table, even though it was already hidden.
    Diagnoses().DeleteDiagnosis(QStringLiteral("A10"), kSite + 1, -1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS WHERE DIAGNOSIS_NO = ?"), {kSite + 3}).toInt(), 0);
}

TEST_F(DiagnosisModuleTest, DiagnosisRecordsInTransferFiles) {
    ASSERT_TRUE(Diagnoses().OpenDiagnosis(QStringLiteral("H35.5"), kSite + 1, false));
    TDIAGNOSISRECORD record;
    ASSERT_TRUE(Diagnoses().CopyToRecord(record));
    const QString file = folder_.File(QStringLiteral("D.EXP"));
    {
        // The writer lives in its own block so that the file is closed before the reader opens it.
        TRECORDSTREAM stream(file, QIODevice::WriteOnly | QIODevice::Truncate);
        // A diagnosis-type record with other header values and a two-item text list goes first.
        // ReadFromStream must refuse it and still leave the stream at the next record.
        stream.BeginWriteRecord(TDIAGNOSISRECORD::kType, 2, 0);
        StreamWriteTextList(stream, QStringList{QStringLiteral("1"), QStringLiteral("LATER")});
        stream.EndWriteRecord();
        EXPECT_TRUE(Diagnoses().WriteToStream(record, stream));
    }
    TRECORDSTREAM in(file, QIODevice::ReadOnly);
    TDIAGNOSISRECORD later;
    EXPECT_FALSE(Diagnoses().ReadFromStream(later, in));
    TDIAGNOSISRECORD back;
    ASSERT_TRUE(Diagnoses().ReadFromStream(back, in));
    EXPECT_EQ(back.ToStringList(), record.ToStringList());
    // A diagnosis record travels as 7 text fields.
    EXPECT_EQ(back.ToStringList().size(), 7);
    // Into the same database: the same row, unchanged (not later: asked, No).
    base_->ResetOverwriteAnswer();
    AnswerNextBox(QStringLiteral("No"));
    // No still returns the number of the matching row, unlike Cancel above, which returns 0.
    EXPECT_EQ(Diagnoses().SaveDiagnosis(back, false), kSite + 2);
}
