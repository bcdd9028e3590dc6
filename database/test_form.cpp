// The test screen.
#include "database/test_form.h"

#include "core/conversions.h"
#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/field_captions.h"
#include "database/protocol_module.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "touchkit/db_controls.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_speed.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>

namespace {

// List columns of the headings, in heading order.
const int kHeadingColumns[7] = {0, 1, 2, 3, 4, 5, 6};
// Index of TEST_DATE in the tests module's list columns, counted from 0. Prepare first builds the
// list in this order, and heading 6 maps to the same column through kHeadingColumns.
const int kTestDateColumn = 6;

// Builds one filter toggle at a fixed place in the filter group. The push callback is moved into
// OnPush, which drops its QObject argument, so callers can pass plain member calls.
TTouchSpeed* MakeToggle(QWidget* parent, const QString& caption, const QRect& where, int group,
                        std::function<void()> push) {
    auto* toggle = new TTouchSpeed(caption, parent);
    toggle->setGeometry(where);
    toggle->SetGroupIndex(group);
    toggle->AllowAllUp = true;
    toggle->OnPush = [push = std::move(push)](QObject*) { push(); };
    return toggle;
}

// A patient number as its site and its own number.
QString PatientNumberText(const QVariant& value) {
    // A NULL SUBJECT_NO paints an empty cell rather than "0-0".
    if (value.isNull()) return {};
    const uint32_t n = value.toUInt();
    // Bits 20 to 30 give the site and the low 20 bits give the number. For example, 3145733 (3 ×
    // 1048576 + 5) prints as "3-5".
    return QStringLiteral("%1-%2").arg((n >> 20) & 0x7FF).arg(n & 0xFFFFF);
}

}  // namespace

TTestForm::TTestForm(TSQLBASE& base, QWidget* owner) : TDatabaseForm(base, owner) {
    setObjectName(QStringLiteral("TestForm"));
    setWindowTitle(QStringLiteral("Test Database"));
    // The fixed 800 by 600 size matches the absolute geometry that BuildForm gives every control.
    setFixedSize(800, 600);
    BuildForm();
}

TTestForm::~TTestForm() = default;

void TTestForm::BuildForm() {
    // MakeNotebook sets TestsPage and DetailsPage, which the rest of BuildForm fills.
    // ModifyButtonPush and CloseDetails move between the list and the details by switching
    // Notebook's current widget.
    Notebook = MakeNotebook(this, TestsPage, DetailsPage);
    QWidget* page = TestsPage;

    const QString headings[7] = {QStringLiteral("Method"),  QStringLiteral("Stimulus"),    QStringLiteral("Normal"),
                                 QStringLiteral("Protocol Description"), QStringLiteral("Comment"),
                                 QStringLiteral("Patient No."), QStringLiteral("Test Date")};
    // There are eight edges for seven headings. The last edge, 790, is the grid's right edge (10 +
    // 780).
    const int lefts[8] = {10, 84, 158, 222, 400, 560, 680, 790};
    MakeHeadings(page, headings, lefts, Headings, [this](int i) { HeadingPush(i); });
    // The grid draws rows of the tests module's paged list and hands each row to PaintRow. The
    // screen and the module therefore share one current row, which the First, Prior, Next and Last
    // buttons move and which Load, New, Modify and Delete act on.
    Grid = new TListGrid(FBase.Tests().TATestGrid, 1, 10,
                         [this](QPainter& p, const QRect& cell, const QSqlRecord& row, bool current) {
                             PaintRow(p, cell, row, current);
                         },
                         page);
    Grid->setGeometry(10, 40, 780, 340);

    FilterGroup = new QWidget(page);
    FilterGroup->setGeometry(10, 388, 780, 48);
    // The three toggles hold state only; each push rebuilds the list through RefreshList, which
    // reads their down state at every build.
    CurrentPatientButton = MakeToggle(FilterGroup, QStringLiteral("Current Patient"), QRect(0, 0, 200, 44), 1,
                                      [this]() { CurrentPatientPush(); });
    CurrentProtocolButton = MakeToggle(FilterGroup, QStringLiteral("Current Protocol"), QRect(210, 0, 200, 44), 2,
                                       [this]() { CurrentProtocolPush(); });
    NormalsOnlyButton = MakeToggle(FilterGroup, QStringLiteral("Normals Only"), QRect(420, 0, 200, 44), 3,
                                   [this]() { NormalsOnlyPush(); });

    const int w = 92, h = 44, y1 = 450, y2 = 500, y3 = 550;
    NewButton = MakeFormButton(page, QStringLiteral("New"), QRect(10, y1, w, h), [this]() { NewButtonPush(); });
    LoadButton = MakeFormButton(page, QStringLiteral("Load"), QRect(106, y1, w, h), [this]() { LoadButtonPush(); });
    ModifyButton = MakeFormButton(page, QStringLiteral("Modify"), QRect(202, y1, w, h), [this]() { ModifyButtonPush(); });
    DeleteButton = MakeFormButton(page, QStringLiteral("Delete"), QRect(298, y1, w, h), [this]() { DeleteButtonPush(); });
    TransferButton =
        MakeFormButton(page, QStringLiteral("Transfer"), QRect(10, y2, w, h), [this]() { TransferButtonPush(); });
    // First and Last move the list's current row in one step. Prior and Next are repeat buttons
    // built with FBase.
    FirstButton = MakeFormButton(page, QStringLiteral("First"), QRect(10, y3, w, h),
                                 [this]() { FBase.Tests().TATestGrid.First(); });
    PriorButton = MakeRepeatButton(FBase, page, QStringLiteral("Prior"), QRect(106, y3, w, h),
                                   [this]() { FBase.Tests().TATestGrid.Prior(); });
    NextButton = MakeRepeatButton(FBase, page, QStringLiteral("Next"), QRect(202, y3, w, h),
                                  [this]() { FBase.Tests().TATestGrid.Next(); });
    LastButton = MakeFormButton(page, QStringLiteral("Last"), QRect(298, y3, w, h),
                                [this]() { FBase.Tests().TATestGrid.Last(); });
    BackButton = MakeFormButton(page, QStringLiteral("Back"), QRect(600, 500, 190, 94), [this]() { BackButtonPush(); });

    // Details.
    page = DetailsPage;
    MakeFormLabel(page, QStringLiteral("Examining Doctor:"), QRect(10, 8, 140, 24));
    DoctorLabel = MakeFormLabel(page, QString(), QRect(150, 8, 100, 24));
    MakeFormLabel(page, QStringLiteral("Test No:"), QRect(260, 8, 70, 24));
    NumberLabel = MakeFormLabel(page, QString(), QRect(330, 8, 100, 24));
    MakeFormLabel(page, QStringLiteral("Last Updated:"), QRect(440, 8, 110, 24));
    UpdatedLabel = MakeFormLabel(page, QString(), QRect(550, 8, 110, 24));
    ModifiedBox = new QCheckBox(QStringLiteral("Modified"), page);
    ModifiedBox->setGeometry(670, 8, 110, 24);
    // The box only shows FModified; the operator cannot tick it.
    ModifiedBox->setEnabled(false);
    // Both combos are bound to the module's single test row, which ModifyButtonPush opens in edit
    // state before this page is shown.
    TDataSource* row = &FBase.Tests().TATest;
    const QString comment = FieldCaption(QStringLiteral("TESTS"), QStringLiteral("COMMENT"));
    const QString doctor = FieldCaption(QStringLiteral("TESTS"), QStringLiteral("EXAMINING_DOCTOR"));
    MakeFormLabel(page, comment, QRect(10, 60, 160, 40));
    CommentEdit = new TDBCOMBO(page);
    CommentEdit->setGeometry(170, 60, 400, 40);
    CommentEdit->SetItemsString(QStringLiteral("SRNS:0:30:1:0:0:0"));
    CommentEdit->SetDescription(comment);
    CommentEdit->SetDataSource(row);
    CommentEdit->SetDataField(QStringLiteral("COMMENT"));
    MakeFormLabel(page, doctor, QRect(10, 110, 160, 40));
    DoctorEdit = new TDBCOMBO(page);
    DoctorEdit->setGeometry(170, 110, 200, 40);
    DoctorEdit->SetItemsString(QStringLiteral("SRNS:0:7:1:0:0:0"));
    DoctorEdit->SetCapsOnly(true);
    DoctorEdit->SetDescription(doctor);
    DoctorEdit->SetDataSource(row);
    DoctorEdit->SetDataField(QStringLiteral("EXAMINING_DOCTOR"));
    // The doctor stays bound, so it shows the open row's value, but it cannot be changed on this
    // page.
    DoctorEdit->SetEnabled(false);
    // Any change to either combo marks the details as modified, and that flag is what makes
    // CloseDetails ask whether to save.
    for (TDBCOMBO* edit : {CommentEdit, DoctorEdit})
        edit->OnChange = [this](QObject*) {
            FModified = true;
            ModifiedBox->setChecked(true);
        };
    CloseButton = MakeFormButton(page, QStringLiteral("Close"), QRect(610, 520, 180, 60), [this]() { CloseDetails(); });
    // The link calls ShowDetailHeader whenever it reports on the test row, which keeps the header
    // labels in step with that row.
    FRowLink = std::make_unique<TCallbackLink>([this](const QString&) { ShowDetailHeader(); });
    FRowLink->SetDataSource(row);
}

// ---- preparing and the list ------------------------------------------------------------------

void TTestForm::Prepare(int32_t subjectNumber, int32_t protocolNumber, bool hideFilters) {
    // Modify and Delete appear only below operator mode 2.
    const int mode = OperatorMode();
    ModifyButton->setVisible(mode < 2);
    DeleteButton->setVisible(mode < 2);
    // New records a test: as Run, not from operator mode 3 on.
    NewButton->setVisible(mode < 3);
    // The module walk's method and stimulus exclusions are kept for every later build until the
    // next Prepare. Tests of protocols with those modules stay out of the list.
    const TModuleWalk walk = WalkModules(FBase.Registry());
    FMethodExclusions = walk.methodExclusions;
    FStimulusExclusions = walk.stimulusExclusions;
    FGivenPatient = subjectNumber;
    FGivenProtocol = protocolNumber;
    FHideFilters = hideFilters;
    // A given patient or protocol number of 0 starts its toggle up, so that filter does not narrow
    // the first build.
    CurrentPatientButton->SetDown(subjectNumber != 0);
    CurrentProtocolButton->SetDown(protocolNumber != 0);
    NormalsOnlyButton->SetDown(false);
    // Dropping the cached number sets makes the next renew ask the subjects and protocols modules
    // again. This picks up filters changed on those screens since the last Prepare.
    FPatientCache.reset();
    FProtocolCache.reset();
    // The stored sort is reset before the first build, which orders by test date. Later pushes
    // pass -1 to keep that order.
    FBase.Tests().Sort = {0, -1};
    FilterGroup->setVisible(!hideFilters);
    RefreshList(true, true, kTestDateColumn, true);
    Notebook->setCurrentWidget(TestsPage);
}

void TTestForm::RefreshList(bool renewPatient, bool renewProtocol, int32_t orderColumn, bool keepPosition) {
    // The patient condition is chosen as follows. With "Current Patient" down, only the given
    // patient is listed. Otherwise, if the patient list was filtered, every patient it lists is
    // included. Otherwise there is no patient condition (FPatientFilter 0, no set).
    if (renewPatient) {
        FUsePatientSet = false;
        FPatientFilter = 0;
        if (CurrentPatientButton->GetDown()) {
            FPatientFilter = FGivenPatient;
        } else if (FBase.Subjects().Filtered) {
            // The set is fetched once and kept until Prepare, so later renews reuse the patients
            // listed at that first fetch.
            if (!FPatientCache) FPatientCache = FBase.Subjects().SubjectNumbers();
            FUsePatientSet = true;
        }
    }
    if (renewProtocol) {
        FUseProtocolSet = false;
        FProtocolFilter = 0;
        if (CurrentProtocolButton->GetDown()) {
            FProtocolFilter = FGivenProtocol;
        } else if (FBase.Protocols().ListFiltered && !FHideFilters) {
            // The protocols' own filter counts only while the filter toggles are shown, whereas
            // the patients' filter applies even with hideFilters.
            if (!FProtocolCache) FProtocolCache = FBase.Protocols().ProtocolNumbers();
            FUseProtocolSet = true;
        }
    }
    // Registry integer 7 gives the DELETED value the list shows. A set pointer, when passed, takes
    // the place of the single number in the tests module's condition.
    FBase.Tests().BuildList(orderColumn, FBase.Registry().GetInteger(7), FPatientFilter, FProtocolFilter,
                            NormalsOnlyButton->GetDown() ? 1 : 0, FMethodExclusions, FStimulusExclusions,
                            FUsePatientSet ? &*FPatientCache : nullptr, FUseProtocolSet ? &*FProtocolCache : nullptr,
                            keepPosition);
    // A build can empty or fill the list, so the button states are set again after each one.
    UpdateButtons();
    Grid->update();
}

void TTestForm::UpdateButtons() {
    // Every list button needs a current test, so an empty list disables all of them. New is
    // included because it copies the current test's patient and protocol.
    const bool rows = !FBase.Tests().IsEmpty();
    for (TTouchBtn* button : {LoadButton, NewButton, ModifyButton, DeleteButton, TransferButton, FirstButton, LastButton})
        button->SetEnabled(rows);
    PriorButton->SetEnabled(rows);
    NextButton->SetEnabled(rows);
}

// Only the order changes: the filters stay as last computed, and the list keeps its position.
void TTestForm::HeadingPush(int heading) { RefreshList(false, false, kHeadingColumns[heading], true); }
// Each toggle renews only its own filter. "Normals Only" needs no renew because RefreshList reads
// that toggle on every build.
void TTestForm::CurrentPatientPush() { RefreshList(true, false, -1, true); }
void TTestForm::CurrentProtocolPush() { RefreshList(false, true, -1, true); }
void TTestForm::NormalsOnlyPush() { RefreshList(false, false, -1, true); }

void TTestForm::PaintRow(QPainter& painter, const QRect& cell, const QSqlRecord& row, bool current) {
    // PaintModuleRow draws the shared part of the row first, and the remaining columns are drawn
    // over it in the window text colour.
    PaintModuleRow(painter, FBase.Registry(), cell, row, current, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::WindowText));
    QPixmap normal;
    const QVariant normalValue = row.value(QStringLiteral("NORMAL"));
    // The NORMAL value names the code picture. A NULL value, a failed load or an empty picture
    // leaves the column blank. The picture is centred 180 pixels from the cell's left, inside the
    // Normal heading's span of 158 to 222, and vertically in the cell.
    if (!normalValue.isNull() && FBase.LoadCodePicture(QString::number(normalValue.toInt()), normal) && !normal.isNull())
        painter.drawPixmap(cell.left() + 180 - normal.width() / 2, cell.top() + (cell.height() - normal.height()) / 2,
                           normal);
    // Each text column starts a few pixels right of its heading's left edge and stops before the
    // next heading.
    PaintRowText(painter, cell, 216, 388, row.value(QStringLiteral("DESCRIPTION")).toString());
    PaintRowText(painter, cell, 392, 548, row.value(QStringLiteral("COMMENT")).toString());
    PaintRowText(painter, cell, 552, 668, PatientNumberText(row.value(QStringLiteral("SUBJECT_NO"))));
    PaintRowText(painter, cell, 672, 778, ListDateText(row.value(QStringLiteral("TEST_DATE"))));
}

// ---- buttons -----------------------------------------------------------------------------------

bool TTestForm::RunRecord(TTESTRECORD& record, int32_t subjectNumber, int32_t mode) {
    // RunHidden reports whether the screen stays after the run. The record's temporary files are
    // deleted in every case, and the list is rebuilt, at the same position, only when the screen
    // is still there.
    const bool stays = RunHidden([&]() { FBase.RunTestMethod(record, subjectNumber, mode); });
    record.DeleteTempFiles();
    if (!stays) return false;
    RefreshList(false, false, -1, true);
    return true;
}

void TTestForm::LoadButtonPush() {
    if (FBase.Tests().IsEmpty()) return;
    TTESTRECORD record;
    // ReadTestWithProtocol fills the record, including temporary files, from the current test and
    // its protocol. Those files are removed when it fails as well.
    if (!FBase.ReadTestWithProtocol(FBase.Tests().CurrentTestNumber(), record)) {
        record.DeleteTempFiles();
        return;
    }
    // A loaded test runs for the patient stored in its record, with mode 128; a new test uses mode
    // 64.
    RunRecord(record, record.GetInteger(TTESTRECORD::SubjectRecordNumber), 128);
}

void TTestForm::NewButtonPush() {
    if (Refused(3)) return;
    TDMTests& tests = FBase.Tests();
    // New uses the current test only for its patient and protocol, so an empty list gives a
    // message instead of starting a blank test.
    if (tests.IsEmpty()) {
        TouchMessageDlg(this, QString(), QStringLiteral("No Test has been selected"), 48);
        return;
    }
    const int32_t subject = tests.CurrentSubjectNumber();
    const int32_t protocol = tests.CurrentProtocolNumber();
    TTESTRECORD record;
    // The record starts as a copy of the protocol. CopyToRecord runs only when the protocol
    // opened, and temporary files are removed if either step fails.
    if (!FBase.Protocols().OpenProtocol(protocol, false) || !FBase.Protocols().CopyToRecord(record)) {
        record.DeleteTempFiles();
        return;
    }
    // The technician comes from registry string 0, not from the copied test.
    record.SetString(TTESTRECORD::Technician, FBase.Registry().GetString(0));
    RunRecord(record, subject, 64);
}

void TTestForm::ModifyButtonPush() {
    // The details open only on a row opened in edit state; if opening fails, the list page stays.
    if (Refused(2) || FBase.Tests().IsEmpty()) return;
    if (!FBase.Tests().OpenTest(FBase.Tests().CurrentTestNumber(), true)) return;
    // The flag starts cleared for each opened test, so CloseDetails asks only about edits made on
    // this visit.
    FModified = false;
    ModifiedBox->setChecked(false);
    ShowDetailHeader();
    Notebook->setCurrentWidget(DetailsPage);
}

void TTestForm::DeleteButtonPush() {
    if (Refused(2) || FBase.Tests().IsEmpty()) return;
    // Only an answer of 6 goes on to delete.
    if (TouchMessageDlg(this, QString(), QStringLiteral("Are your sure you want to delete the current test"), 36) != 6)
        return;
    // DeleteCurrent reads the list again itself. The buttons are reset because the deleted test
    // may have been the last one listed.
    FBase.Tests().DeleteCurrent();
    UpdateButtons();
    Grid->update();
}

void TTestForm::TransferButtonPush() {
    if (FBase.Tests().IsEmpty()) return;
    FBase.ShowTransferOptions(1);
}

void TTestForm::ShowDetailHeader() {
    const TDatabaseRow& row = FBase.Tests().TATest;
    // While no row is open, the labels keep their previous text.
    if (!row.IsOpen()) return;
    DoctorLabel->setText(row.Value(QStringLiteral("EXAMINING_DOCTOR")).toString());
    NumberLabel->setText(RecordNumberText(row.Value(QStringLiteral("TEST_NO")).toInt()));
    UpdatedLabel->setText(DateToText(row.DateTime(QStringLiteral("LAST_UPDATED"))));
}

bool TTestForm::DetailsShown() const { return Notebook->currentWidget() == DetailsPage; }

bool TTestForm::CloseDetails() {
    TDMTests& tests = FBase.Tests();
    TDatabaseRow& row = tests.TATest;
    // SaveQuestion gets the modified flag and a callback that stamps LAST_UPDATED and posts the
    // row. An answer of 2 keeps the details page. An answer of 6 rereads the list at the row's
    // key, so the list shows the stored values.
    const int answer = SaveQuestion(FModified, QStringLiteral("Test details have changed, do you wish to save them"),
                                    row, {}, [&]() { tests.StampAndPost(); });
    if (answer == 2) return false;
    const bool saved = answer == 6;
    if (saved) tests.ReloadAndLocate(row.Key());
    // Flag and box are cleared however the page was left, so the next test opened starts unmarked.
    FModified = false;
    ModifiedBox->setChecked(false);
    UpdateButtons();
    Notebook->setCurrentWidget(TestsPage);
    return true;
}

// Closing while the details are shown goes through CloseDetails, so unsaved edits are asked about,
// and an answer of 2 keeps the screen open.
bool TTestForm::CanClose() { return !DetailsShown() || CloseDetails(); }
