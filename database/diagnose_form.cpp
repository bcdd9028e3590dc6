/*
 * Shows a patient's diagnoses and lets the operator pick diagnosis codes, all on one 800×600
 * dialog whose stacked widget holds three pages: the patient's list, the list of every code with
 * its patient count, and an edit page with the code tree. The rows, their order and their saving
 * belong to the diagnosis module reached through Diagnoses(). The pages only show its lists
 * (TADIAGNOSISGRID, TAALLDIAGNOSISGRID) and edit its row TADIAGNOSIS. New and Modify enter the
 * edit page through OpenEdit, and every way off it goes through FinishEdit. The entry functions at
 * the end reuse one form per TSQLBASE, prepare a page and run it modally.
 */
#include "database/diagnose_form.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/module.h"
#include "core/module_list.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/diagnosis_module.h"
#include "database/field_captions.h"
#include "database/row_grid.h"
#include "database/save_refusal.h"
#include "database/screen_support.h"
#include "database/sql_base.h"
#include "touchkit/form_layout.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/outline_model.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_outline.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSqlField>
#include <QStackedWidget>

namespace {

const QString kCode = QStringLiteral("DIAGNOSIS_CODE");
const QString kDoctor = QStringLiteral("EXAMINING_DOCTOR");

// The date part of a stored date, with or without its time.
QString DatePart(const QVariant& value) {
    // A null value gives an empty text rather than a date.
    if (value.isNull()) return QString();
    // Any value that is not a QDate is read as a date-time and keeps only its date part; when that
    // fails, the invalid date also gives an empty text.
    const QDate date = value.typeId() == QMetaType::QDate ? value.toDate() : value.toDateTime().date();
    return date.isValid() ? FormatShortDate(date) : QString();
}

}  // namespace

TDiagnoseForm::TDiagnoseForm(TSQLBASE& base, QWidget* owner) : TTouchDialog(owner), FBase(base) {
    setWindowTitle(QStringLiteral("Diagnosis Database"));
    setFixedSize(800, 600);
    Notebook = new QStackedWidget(this);
    Notebook->setGeometry(0, 0, 800, 600);
    // One empty page widget for each entry of Pages, added in array order so that each page index
    // is also its stack index.
    for (QWidget*& page : Pages) {
        page = new QWidget(Notebook);
        Notebook->addWidget(page);
    }
    BuildSubjectPage();
    BuildAllPage();
    BuildEditPage();
    // The order matters: BuildEditPage makes CodeTree and ReadCodeFile fills FCodes, and only then
    // can BuildOutline put the codes into the tree.
    ReadCodeFile();
    BuildOutline();
    // The module may outlive the screen (and the screen the module, when
    // the control center goes): the describer checks that the screen is
    // still there.
    QPointer<TDiagnoseForm> self(this);
    // The describer is installed in the module, so lists built by the module can show
    // descriptions; once the form is gone it returns an empty text.
    Diagnoses().Describe = [self](const QString& code) { return self ? self->DescribeCode(code) : QString(); };
}

TDiagnoseForm::~TDiagnoseForm() = default;

TDMDIAGNOSIS& TDiagnoseForm::Diagnoses() const { return FBase.Diagnoses(); }

// The path read here, registry string 23, is the same one that BuildOutline's message names as the
// diagnoses file.
void TDiagnoseForm::ReadCodeFile() { FCodes.ReadCodeFile(FBase.Registry().GetString(23)); }

void TDiagnoseForm::BuildOutline() {
    // BuildOutline returns how many codes it could not place; zero means the whole file fits in
    // the tree.
    const int leftOut = FCodes.BuildOutline(*CodeTree);
    if (leftOut == 0) return;
    // One word for the whole file.
    TouchMessageDlg(this, QString(),
                    QStringLiteral("The diagnoses file ") + FBase.Registry().GetString(23) +
                        QStringLiteral(" nests its codes deeper than %1 levels: %2 code(s) below that depth are "
                                       "left out of the tree")
                            .arg(TOutlineModel::MaxLevel)
                            .arg(leftOut),
                    48);
}

// ---- building -------------------------------------------------------------------------------

void TDiagnoseForm::BuildSubjectPage() {
    QWidget* page = Pages[SubjectPage];
    struct TGridColumn {
        int sort;
        const char* caption;
        int width;
    };
    // Each header carries the sort number sent to BuildSubjectList, and that number is not the
    // column position: Date sorts with 3 and Diagnosed By with 2.
    const TGridColumn columns[] = {{0, "Code", 120}, {1, "Description", 370}, {3, "Date", 110},
                                   {2, "Diagnosed By", 180}};
    DiagnosisGrid = new TRowGrid(page);
    // The height of 12 × 32 = 384 px fits twelve rows of 32 px.
    DiagnosisGrid->setGeometry(10, 52, 780, 12 * 32);
    int x = 10;
    for (const TGridColumn& column : columns) {
        // The headers are laid out from x = 10 at 10, 130, 500 and 610, and each is 2 px narrower
        // than its column to leave a gap.
        TTouchSpeed* button = MakeScreenSpeed(page, QLatin1String(column.caption), QRect(x, 6, column.width - 2, 42));
        const int sort = column.sort;
        button->OnPush = [this, sort](QObject*) { SortButtonPush(sort); };
        // Indexed by the sort number, not by the header's position.
        SortButtons[sort] = button;
        x += column.width;
    }
    // The widths match the headers above (120, 370, 110, 180), and the description is looked up
    // from the code for each row.
    DiagnosisGrid->Columns = {
        {120, [](const QSqlRecord& row) { return row.value(kCode).toString(); }, {}},
        {370, [this](const QSqlRecord& row) { return DescribeCode(row.value(kCode).toString()); }, {}},
        {110, [](const QSqlRecord& row) { return DatePart(row.value(QStringLiteral("DIAGNOSIS_DATE"))); }, {}},
        {180, [](const QSqlRecord& row) { return row.value(kDoctor).toString(); }, {}},
    };
    DiagnosisGrid->Rows = [this](int count, int* current) {
        return Diagnoses().TADIAGNOSISGRID.VisibleRows(count, current);
    };
    DiagnosisGrid->OnRowClick = [this](int row) {
        const QList<QSqlRecord>& shown = DiagnosisGrid->ShownRows();
        // The row index counts from the top of the shown window. A click below the last shown row
        // selects nothing but still refreshes the buttons.
        if (row < shown.size()) Diagnoses().TADIAGNOSISGRID.Locate(shown.at(row).value(QStringLiteral("DIAGNOSIS_NO")).toLongLong());
        UpdateButtons();
    };
    // The move value from the arrow buttons goes straight to MoveList on the patient's list.
    const TArrowButtons arrows = MakeArrowButtons(page, FBase, 454, [this](int move) {
        MoveList(Diagnoses().TADIAGNOSISGRID, move);
        UpdateButtons();
    });
    FirstButton = arrows.first;
    PriorButton = arrows.prior;
    NextButton = arrows.next;
    LastButton = arrows.last;
    NewButton = MakeScreenButton(page, QStringLiteral("New"), QRect(10, 530, 100, 60));
    ModifyButton = MakeScreenButton(page, QStringLiteral("Modify"), QRect(115, 530, 100, 60));
    DeleteButton = MakeScreenButton(page, QStringLiteral("Delete"), QRect(220, 530, 100, 60));
    CloseButton = MakeScreenButton(page, QStringLiteral("Close"), QRect(685, 530, 100, 60));
    NewButton->OnPush = [this](QObject*) { NewButtonPush(); };
    ModifyButton->OnPush = [this](QObject*) { ModifyButtonPush(); };
    DeleteButton->OnPush = [this](QObject*) { DeleteButtonPush(); };
    // Closing from the list page gives modal result 1, the same result reject gives.
    CloseButton->OnPush = [this](QObject*) { done(1); };
}

void TDiagnoseForm::BuildAllPage() {
    QWidget* page = Pages[AllPage];
    AllGrid = new TRowGrid(page);
    AllGrid->setGeometry(10, 52, 780, 12 * 32);
    // Buttons 0 and 1 are the sort numbers that AllSortButtonPush sends to BuildAllList.
    AllSortButtons[0] = MakeScreenSpeed(page, QStringLiteral("Description"), QRect(70, 6, 518, 42));
    AllSortButtons[1] = MakeScreenSpeed(page, QStringLiteral("Total Patients"), QRect(590, 6, 198, 42));
    AllSortButtons[0]->OnPush = [this](QObject*) { AllSortButtonPush(0); };
    AllSortButtons[1]->OnPush = [this](QObject*) { AllSortButtonPush(1); };
    TSQLBASE* base = &FBase;
    AllGrid->Columns = {
        {60, {}, [this, base](const QSqlRecord& row) {
             QPixmap picture;
             // The picture shows whether the row's code is in FSelected, so each grid update
             // redraws the marks after Select or Remove.
             base->LoadCodePicture(FSelected.contains(row.value(0).toString()) ? QStringLiteral("1")
                                                                                : QStringLiteral("0"),
                                   picture);
             return picture;
         }},
        {520, [this](const QSqlRecord& row) {
             const QString code = row.value(0).toString();
             const QString description = DescribeCode(code);
             // When the code has no description, the code stands alone.
             return description.isEmpty() ? code : description + QStringLiteral("  (") + code + QLatin1Char(')');
         }, {}},
        {200, [](const QSqlRecord& row) { return row.value(1).toString(); }, {}},
    };
    AllGrid->Rows = [this](int count, int* current) {
        // The whole list is in memory; the window keeps the current row in view.
        const TCodeCountList& list = Diagnoses().TAALLDIAGNOSISGRID;
        const int index = list.Index();
        // The window is centred on the current row and clamped to the list. With 30 rows, 12 shown
        // and index 20, top = min(14, 18) = 14, so rows 14–25 show and the current row is 6. With
        // index 2, top = 0. A list shorter than the window always starts at 0.
        const int top = std::max(0, std::min(index - count / 2, int(list.Rows().size()) - count));
        QList<QSqlRecord> rows;
        for (int i = top; i < list.Rows().size() && rows.size() < count; ++i) {
            QSqlRecord record;
            // The records get two fields in this order, so the columns above read the code as
            // value(0) and the count as value(1).
            QSqlField code(QStringLiteral("DIAGNOSIS_CODE"), QMetaType(QMetaType::QString));
            code.setValue(list.Rows().at(i).code);
            QSqlField subjects(QStringLiteral("SUBJECTS"), QMetaType(QMetaType::Int));
            subjects.setValue(list.Rows().at(i).subjects);
            record.append(code);
            record.append(subjects);
            rows << record;
        }
        *current = index - top;
        return rows;
    };
    AllGrid->OnRowClick = [this](int row) {
        // QList::value gives an empty record for a row past the end, so the code is then empty and
        // only a row with an empty code would match.
        const QString code = AllGrid->ShownRows().value(row).value(0).toString();
        const auto& rows = Diagnoses().TAALLDIAGNOSISGRID.Rows();
        // The loop has no break, so with duplicate codes the list ends on the last row that
        // matches.
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).code == code) Diagnoses().TAALLDIAGNOSISGRID.MoveTo(i);
        AllGrid->update();
    };
    const TArrowButtons arrows = MakeArrowButtons(page, FBase, 454, [this](int move) {
        TCodeCountList& all = Diagnoses().TAALLDIAGNOSISGRID;
        switch (move) {
            case 0: all.First(); break;
            case 1: all.Prior(); break;
            case 2: all.Next(); break;
            // Move values 0, 1 and 2 are First, Prior and Next; any other value goes to the last
            // row.
            default: all.Last(); break;
        }
        AllGrid->update();
    });
    AllFirstButton = arrows.first;
    AllPriorButton = arrows.prior;
    AllNextButton = arrows.next;
    AllLastButton = arrows.last;
    AllSelectButton = MakeScreenButton(page, QStringLiteral("Select"), QRect(10, 530, 100, 60));
    AllRemoveButton = MakeScreenButton(page, QStringLiteral("Remove"), QRect(115, 530, 100, 60));
    AllRemoveAllButton = MakeScreenButton(page, QStringLiteral("Remove All"), QRect(220, 530, 100, 60));
    AllCloseButton = MakeScreenButton(page, QStringLiteral("Close"), QRect(685, 530, 100, 60));
    AllSelectButton->OnPush = [this](QObject*) { AllSelectButtonPush(); };
    AllRemoveButton->OnPush = [this](QObject*) { AllRemoveButtonPush(); };
    AllRemoveAllButton->OnPush = [this](QObject*) { AllRemoveAllButtonPush(); };
    AllCloseButton->OnPush = [this](QObject*) { done(1); };
}

void TDiagnoseForm::BuildEditPage() {
    QWidget* page = Pages[EditPage];
    auto* status = new QGroupBox(page);
    status->setGeometry(10, 4, 780, 58);
    CodeDescriptionLabel = new QLabel(status);
    CodeDescriptionLabel->setGeometry(10, 17, 500, 24);
    ModifiedBox = MakeStatusBox(status, QStringLiteral("Modified"), QRect(530, 8, 120, 42));
    NewBox = MakeStatusBox(status, QStringLiteral("New"), QRect(660, 8, 110, 42));
    DoctorEdit =
        AddCaptionedField(page, FieldCaption(QStringLiteral("DIAGNOSIS"), QStringLiteral("EXAMINING_DOCTOR")), 10, 66, 300);
    DoctorEdit->SetCapsOnly(true);
    // Typing outside an edit is ignored. An empty doctor is stored as null, and FinishEdit reads
    // null as empty and refuses to save it.
    DoctorEdit->OnChange = [this](QObject*) {
        if (!Diagnoses().TADIAGNOSIS.Editing()) return;
        const QString doctor = DoctorEdit->GetText();
        Diagnoses().TADIAGNOSIS.SetValue(kDoctor, doctor.isEmpty() ? QVariant() : QVariant(doctor));
        SetModified();
    };
    FindEdit = AddCaptionedField(page, QStringLiteral("Find"), 320, 66, 250);
    FindEdit->SetItemsString(QStringLiteral("|SANS:0:40:0:0:0:0"));
    WholeWordButton = MakeScreenSpeed(page, QStringLiteral("Whole Word"), QRect(580, 84, 100, 40));
    // Grouped with AllowAllUp, the button works as a toggle that can be left up; FindInTree reads
    // its down state as the whole-word choice.
    WholeWordButton->SetGroupIndex(7);
    WholeWordButton->AllowAllUp = true;
    FindFirstButton = MakeScreenButton(page, QStringLiteral("Find First"), QRect(685, 66, 100, 28));
    FindNextButton = MakeScreenButton(page, QStringLiteral("Find Next"), QRect(685, 96, 100, 28));
    FindFirstButton->OnPush = [this](QObject*) { FindFirstButtonPush(); };
    FindNextButton->OnPush = [this](QObject*) { FindNextButtonPush(); };

    CodeTree = new TTouchCustomOutline(page);
    CodeTree->setGeometry(10, 132, 640, 458);
    CodeTree->SetStyle(TTouchCustomOutline::otOwnerDraw);
    CodeTree->SetItemHeight(38);
    CodeTree->ItemSeparator = QStringLiteral("\\");

    const char* captions[] = {"Select", "Expand", "Collapse", "Expand All", "Collapse All"};
    TTouchBtn** buttons[] = {&SelectCodeButton, &ExpandButton, &CollapseButton, &ExpandAllButton,
                             &CollapseAllButton};
    for (int i = 0; i < 5; ++i)
        *buttons[i] = MakeScreenButton(page, QLatin1String(captions[i]), QRect(660, 132 + i * 56, 125, 50));
    SelectCodeButton->OnPush = [this](QObject*) { SelectCodeButtonPush(); };
    auto selected = [this]() -> TTouchOutlineNode* {
        try {
            const int index = CodeTree->GetSelectedItem();
            // Item index 0 or an outline error counts as no selection.
            return index > 0 ? CodeTree->GetItem(index) : nullptr;
        } catch (const EOutlineError&) {
            return nullptr;
        }
    };
    ExpandButton->OnPush = [selected](QObject*) {
        try {
            if (TTouchOutlineNode* node = selected()) node->Expand();
        } catch (const EOutlineError&) {
        }
    };
    CollapseButton->OnPush = [selected](QObject*) {
        try {
            if (TTouchOutlineNode* node = selected()) node->Collapse();
        } catch (const EOutlineError&) {
        }
    };
    ExpandAllButton->OnPush = [this](QObject*) { CodeTree->FullExpand(); };
    CollapseAllButton->OnPush = [this](QObject*) { CodeTree->FullCollapse(); };
    TreePriorButton = MakeScreenSpeed(page, QStringLiteral("Prior"), QRect(660, 412, 60, 50), &FBase);
    TreeNextButton = MakeScreenSpeed(page, QStringLiteral("Next"), QRect(725, 412, 60, 50), &FBase);
    // Prior and Next move the tree selection as the Up and Down keys would.
    TreePriorButton->OnPush = [this](QObject*) { CodeTree->KeyPressed(Qt::Key_Up, Qt::NoModifier); };
    TreeNextButton->OnPush = [this](QObject*) { CodeTree->KeyPressed(Qt::Key_Down, Qt::NoModifier); };
    EditCloseButton = MakeScreenButton(page, QStringLiteral("Close"), QRect(685, 530, 100, 60));
    EditCloseButton->OnPush = [this](QObject*) { EditCloseButtonPush(); };
}

// ---- showing --------------------------------------------------------------------------------

void TDiagnoseForm::ShowForPatient(int32_t subjectNumber) {
    // Each opening gives the form the subject's caption, which replaces any caption
    // SetDiagnosisCaption set earlier.
    SetDiagnosisCaption(FBase, FBase.SubjectCaption());
    TGlobal& registry = FBase.Registry();
    // New, Modify and Delete are shown only while registry integer 3 is below 2. Allowed checks
    // the operator mode again when they are pushed.
    const bool rights = registry.GetInteger(3) < 2;
    for (QWidget* button : std::initializer_list<QWidget*>{NewButton, ModifyButton, DeleteButton})
        button->setVisible(rights);
    QString doctors;
    if (const TModule* global = registry.FindModule(QStringLiteral("GLOBAL")))
        doctors = global->Parameters().FindLine(QStringLiteral("Examining Doctor"));
    // The doctor choices come from the GLOBAL module's "Examining Doctor" line, with a fixed items
    // string when it has none.
    DoctorEdit->SetItemsString(doctors.isEmpty() ? QStringLiteral("|SMNS:0:255:1:0:0:0") : doctors);
    FSubject = subjectNumber;
    // By code; an opening never turns the order round.
    const int32_t sort = Diagnoses().SubjectSort.column == TDMDIAGNOSIS::SortCode ? -1 : TDMDIAGNOSIS::SortCode;
    Diagnoses().BuildSubjectList(subjectNumber, sort, true, nullptr, registry.GetInteger(7));
    UpdateButtons();
    Notebook->setCurrentIndex(SubjectPage);
}

void TDiagnoseForm::ShowForFilter() {
    // Clearing the patient list's sort column means the next ShowForPatient asks for the code sort
    // again.
    Diagnoses().SubjectSort.column = -1;
    Diagnoses().BuildAllList(-1, FBase.Registry().GetInteger(7), false);
    AllGrid->update();
    Notebook->setCurrentIndex(AllPage);
}

void TDiagnoseForm::GetSelectedCodes(TMODULELIST& list) const { list.SetStrings(FSelected); }

void TDiagnoseForm::UpdateButtons() {
    // New and Close stay enabled, because with no rows only a new diagnosis makes sense.
    const bool rows = !Diagnoses().IsEmpty();
    for (QWidget* button : std::initializer_list<QWidget*>{ModifyButton, DeleteButton, PriorButton, NextButton,
                                                           FirstButton, LastButton})
        button->setEnabled(rows);
    DiagnosisGrid->update();
}

bool TDiagnoseForm::Allowed() { return OperatorModeBelow(FBase, this, 2); }

void TDiagnoseForm::SortButtonPush(int32_t sortNumber) {
    Diagnoses().BuildSubjectList(FSubject, sortNumber, true, nullptr, FBase.Registry().GetInteger(7));
    UpdateButtons();
}

// ---- the patient's diagnoses -------------------------------------------------------------------

void TDiagnoseForm::NewButtonPush() {
    if (!Allowed()) return;
    // A placeholder row with the blank code and the doctor from registry string 0 is saved first,
    // so the edit page has a row to open. FinishEdit removes it again when the edit is left
    // unsaved.
    TDIAGNOSISRECORD record;
    record.SetInteger(TDIAGNOSISRECORD::SubjectRecordNumber, FSubject);
    record.SetString(TDIAGNOSISRECORD::Coding, kBlankDiagnosisCode);
    record.SetString(TDIAGNOSISRECORD::Doctor, FBase.Registry().GetString(0));
    // A result of 0 from SaveDiagnosis leaves the list page as it is.
    if (Diagnoses().SaveDiagnosis(record, true) == 0) return;
    OpenEdit(kBlankDiagnosisCode, true);
}

void TDiagnoseForm::ModifyButtonPush() {
    if (Diagnoses().IsEmpty() || !Allowed()) return;
    OpenEdit(Diagnoses().GetCode(), false);
}

void TDiagnoseForm::DeleteButtonPush() {
    if (Diagnoses().IsEmpty() || !Allowed()) return;
    // The row is deleted only for answer 6; any other answer leaves it.
    if (TouchMessageDlg(this, QString(), QStringLiteral("Are your sure you want to delete the current diagnosis"),
                        36) != 6)
        return;
    try {
        Diagnoses().DeleteCurrent();
    } catch (const ETAMRIXERROR& e) {
        // A refused delete is reported and the buttons are refreshed all the same.
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
    UpdateButtons();
}

void TDiagnoseForm::OpenEdit(const QString& code, bool isNew) {
    // When the module cannot open the row, no flag or page changes.
    if (!Diagnoses().OpenDiagnosis(code, FSubject, true)) return;
    FNew = isNew;
    FModified = false;
    NewBox->SetDown(isNew);
    ModifiedBox->SetDown(false);
    // The doctor field is limited to the column before its text is set from the row.
    LimitToColumn(*DoctorEdit, Diagnoses().TADIAGNOSIS, kDoctor);
    DoctorEdit->SetText(Diagnoses().TADIAGNOSIS.Value(kDoctor).toString());
    ShowEditStatus();
    Notebook->setCurrentIndex(EditPage);
}

void TDiagnoseForm::ShowEditStatus() {
    QString code = Diagnoses().TADIAGNOSIS.Value(kCode).toString();
    // The placeholder code of a new row is shown as no code.
    if (code == kBlankDiagnosisCode) code.clear();
    const QString description = DescribeCode(code);
    CodeDescriptionLabel->setText(description.isEmpty() ? code : code + QStringLiteral("  ") + description);
}

void TDiagnoseForm::SetModified() {
    FModified = true;
    ModifiedBox->SetDown(true);
}

void TDiagnoseForm::SelectCodeButtonPush() {
    // A code is taken only while the row is in edit.
    if (!Diagnoses().TADIAGNOSIS.Editing()) return;
    const TCode* node = nullptr;
    try {
        node = FCodes.NodeOfItem(*CodeTree, CodeTree->GetSelectedItem());
    } catch (const EOutlineError&) {
        node = nullptr;
    }
    // Headings carry no code and cannot be chosen.
    if (!node || node->code.isEmpty()) return;
    Diagnoses().TADIAGNOSIS.SetValue(kCode, node->code);
    SetModified();
    ShowEditStatus();
}

// A hit selects its item, and a miss or an outline error leaves the selection where it was.
void TDiagnoseForm::FindInTree(int startItem) {
    try {
        const int found = TDiagnosisCodes::FindInTree(*CodeTree, startItem, FindEdit->GetText(),
                                                      WholeWordButton->GetDown());
        if (found > 0) CodeTree->SetSelectedItem(found);
    } catch (const EOutlineError&) {
        // The search ends quietly.
    }
}

void TDiagnoseForm::FindNextButtonPush() {
    int start = 0;
    // The search starts from the selected item, or from 0 when none can be read.
    try {
        start = CodeTree->GetSelectedItem();
    } catch (const EOutlineError&) {
        start = 0;
    }
    FindInTree(start);
}

// Returns false to stay on the edit page with the row still in edit. Returns true after the row is
// closed and the list page is shown again. Answer 2 stays, answer 6 saves, and any other answer to
// the changes question discards them.
bool TDiagnoseForm::FinishEdit() {
    TDatabaseRow& row = Diagnoses().TADIAGNOSIS;
    bool saved = false;
    if (FModified) {
        const int answer = TouchMessageDlg(
            this, QString(), QStringLiteral("Diagnosis details have changed, do you wish to save them"), 35);
        if (answer == 2) return false;
        if (answer == 6) {
            const QString code = row.Value(kCode).toString();
            // The placeholder code counts as blank, so a new row must get a real code from the
            // tree before it can be saved.
            if (code.isEmpty() || code == kBlankDiagnosisCode) {
                TouchMessageDlg(this, QString(), QStringLiteral("Diagnosis code must not be blank"), 48);
                return false;
            }
            if (row.Value(kDoctor).toString().isEmpty()) {
                TouchMessageDlg(this, QString(), QStringLiteral("Diagnosing practitioner must not be blank"), 48);
                return false;
            }
            try {
                // A code the patient had before, and whose row a delete hid,
                // is given again: that row comes back with this date and
                // doctor.
                const int32_t hidden = Diagnoses().HiddenDiagnosis(code, FSubject);
                if (hidden != 0)
                    Diagnoses().BringBack(hidden);
                else
                    Diagnoses().PostWithUpdateDate();
                saved = true;
                // The list is reopened on the saved code, so it shows the row just stored.
                Diagnoses().ReopenAt(code, FSubject);
            } catch (const ETAMRIXERROR& e) {
                // The page stays with the code and doctor chosen, the row in
                // edit: another code can be chosen, saved again once another
                // station is done with it, or the edit left with No. The
                // code is one the patient has already when the engine
                // refuses it for the key of patient and code (the row's own
                // number is never written); any other refusal (another
                // station's, a text longer than its column, the row removed
                // meanwhile) says itself what it is.
                const auto* refused = dynamic_cast<const ESaveRefused*>(&e);
                TouchMessageDlg(this, QString(),
                                refused && refused->Kind() == TRefusalKind::KeyTaken
                                    ? QStringLiteral("Diagnosis already exists in the database for this subject")
                                    : SaveFailureText(row.Table(), e),
                                48);
                return false;
            }
        }
    } else if (FNew) {
        // A new row left with no changes is dropped only once the operator confirms; otherwise the
        // edit stays open.
        if (TouchMessageDlg(this, QString(),
                            QStringLiteral("No diagnosis code has been selected, do you want to abort"), 52) != 6)
            return false;
    }
    // Everything not saved is cancelled first, so the close below never leaves an open edit
    // behind.
    if (!saved && row.IsOpen() && row.Editing()) row.Cancel();
    if (FNew && !saved) {
        try {
            // The placeholder row that New saved is deleted; a failed delete is reported, and the
            // page is still left.
            Diagnoses().DeleteDiagnosis(kBlankDiagnosisCode, FSubject, -1);
        } catch (const ETAMRIXERROR& e) {
            TouchMessageDlg(this, QString(), e.Message(), 48);
        }
        Diagnoses().ReopenAt(QString(), FSubject);
    }
    row.Close();
    UpdateButtons();
    FNew = false;
    FModified = false;
    Notebook->setCurrentIndex(SubjectPage);
    return true;
}

void TDiagnoseForm::EditCloseButtonPush() { FinishEdit(); }

void TDiagnoseForm::reject() {
    // Closing the dialog from the edit page must pass FinishEdit first; if it keeps the edit open,
    // the dialog stays open too.
    if (Notebook->currentIndex() == EditPage && !FinishEdit()) return;
    done(1);
}

// ---- all diagnoses --------------------------------------------------------------------------------

void TDiagnoseForm::AllSortButtonPush(int32_t sortNumber) {
    // Unlike ShowForFilter, a header push passes true as the last argument.
    Diagnoses().BuildAllList(sortNumber, FBase.Registry().GetInteger(7), true);
    AllGrid->update();
}

void TDiagnoseForm::AllSelectButtonPush() {
    const QString code = Diagnoses().GetAllListCode();
    // Empty codes and codes already chosen are not added, so FSelected holds no duplicates.
    if (!code.isEmpty() && !FSelected.contains(code)) FSelected << code;
    AllGrid->update();
}

void TDiagnoseForm::AllRemoveButtonPush() {
    // removeAll drops every copy of the current code, and does nothing when it is not chosen.
    FSelected.removeAll(Diagnoses().GetAllListCode());
    AllGrid->update();
}

void TDiagnoseForm::AllRemoveAllButtonPush() {
    FSelected.clear();
    AllGrid->update();
}

// ---- entry ----------------------------------------------------------------------------------------

TDiagnoseForm& DiagnoseForm(TSQLBASE& base) {
    // Only a TDiagnoseForm that is a direct child of base is found. The first call makes one with
    // base as its Qt parent, so later calls reuse it and base deletes it.
    auto* form = base.findChild<TDiagnoseForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!form) form = new TDiagnoseForm(base, &base);
    return *form;
}

int ShowDiagnosesScreen(TSQLBASE& base, int32_t subjectNumber) {
    TDiagnoseForm& form = DiagnoseForm(base);
    form.ShowForPatient(subjectNumber);
    // Returns the dialog's modal result, which is 1 from both Close and reject.
    return form.exec();
}

void SelectDiagnosesScreen(TSQLBASE& base, TMODULELIST& codes) {
    TDiagnoseForm& form = DiagnoseForm(base);
    // The form's selection starts from the given codes, with empty entries dropped.
    form.SelectedCodes() = codes.ToStringList();
    form.SelectedCodes().removeAll(QString());
    form.ShowForFilter();
    form.exec();
    // The list is overwritten with the selection however the dialog was closed.
    form.GetSelectedCodes(codes);
}

void SetDiagnosisCaption(TSQLBASE& base, const QString& caption) {
    // Nothing changes while no form exists yet. An empty caption gives back the default title.
    if (auto* form = base.findChild<TDiagnoseForm*>(QString(), Qt::FindDirectChildrenOnly))
        form->setWindowTitle(caption.isEmpty() ? QStringLiteral("Diagnosis Database") : caption);
}
