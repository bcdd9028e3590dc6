// The patient screen.
#include "database/subjects_form.h"

#include "core/conversions.h"
#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/module.h"
#include "core/module_list.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "platform/termination_signals.h"
#include "touchkit/db_controls.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QtDebug>

namespace {

// Pages of the details.
enum { kPatientPage = 0, kAddressPage = 1, kDetailsPage = 2 };

struct TSubjectField {
    // Passed unchanged to the combo's SetItemsString, so it controls what the field accepts.
    const char* descriptor;
    int page;
    char mark;     // '1', '0', 'A' (address page offered), 'D' (details page offered)
    bool choice;   // offers a list of choices
};

// Descriptors shared by several fields in kFields.
const char* const kName32 = "SRNS:0:32:1:0:0:0";
const char* const kChoice30 = "SRNS:0:30:1:0:0:0";
const char* const kAcuity = "SRNS:0:7:1:0:0:0";
const char* const kRefraction = "FRNS:0:5:0:-30:30:0.01";
const char* const kUser = "SMNS:0:32:0:0:0:0";

// The 31 detail fields in the order of "Subject Field Codes" and "Subject
// Field Names" (their columns: kSubjectFieldColumns).
static_assert(TSubjectsForm::kFieldCount == kSubjectFieldCount);
// Entry i describes the field stored in column kSubjectFieldColumns[i] and named by entry i of the
// field names. BuildDetails takes its page and look from here, and Prepare its mark. Entries 25 to
// 30 are a second address kept on the details page.
const TSubjectField kFields[TSubjectsForm::kFieldCount] = {
    {kName32, kPatientPage, '1', false},  // FAMILY_NAME
    {kName32, kPatientPage, '1', false},  // FIRST_NAME
    {"SRNS:0:8:1:0:0:0", kPatientPage, '1', false},  // INITIAL
    {"SRNS:0:10:1:0:0:0", kPatientPage, '1', false},  // DOB
    {kName32, kPatientPage, '1', false},  // HOSPITAL_CODE
    {kChoice30, kPatientPage, '0', true},  // SEX
    {kName32, kPatientPage, '1', false},  // REFERRING_DOCTOR
    {kChoice30, kPatientPage, '0', true},  // ETHNIC_ORIGIN
    {kChoice30, kPatientPage, '0', true},  // CATEGORY
    {kChoice30, kPatientPage, '0', true},  // NORMAL
    {"SRNS:0:128:1:0:0:0", kAddressPage, 'A', false},  // STREET
    {"SRNS:0:64:1:0:0:0", kAddressPage, 'A', false},  // TOWN
    {kName32, kAddressPage, 'A', false},  // STATE
    {"SRNS:0:16:1:0:0:0", kAddressPage, 'A', false},  // ZIPCODE
    {kName32, kAddressPage, 'A', false},  // COUNTRY
    {kName32, kAddressPage, 'A', false},  // TELEPHONE
    {kAcuity, kPatientPage, '0', true},  // OD_ACUITY
    {kRefraction, kPatientPage, '0', false},  // OD_REFRACTION
    {kAcuity, kPatientPage, '0', true},  // OS_ACUITY
    {kRefraction, kPatientPage, '0', false},  // OS_REFRACTION
    {"SRNS:0:255:1:0:0:0", kDetailsPage, 'D', false},  // COMMENT
    {"IRNS:0:5:0:0:9999:1", kPatientPage, '0', true},  // EYE_COLOR
    {kUser, kDetailsPage, 'D', false},  // USER_FIELD1
    {kUser, kDetailsPage, 'D', false},  // USER_FIELD2
    {kUser, kDetailsPage, 'D', false},  // USER_FIELD3
    {kName32, kDetailsPage, 'D', false},  // STREET
    {kName32, kDetailsPage, 'D', false},  // TOWN
    {kName32, kDetailsPage, 'D', false},  // STATE
    {"SRNS:0:16:1:0:0:0", kDetailsPage, 'D', false},  // ZIPCODE
    {kName32, kDetailsPage, 'D', false},  // COUNTRY
    {kName32, kDetailsPage, 'D', false},  // TELEPHONE
};

// Indexes into kFields, so they must follow its order. kUser1 starts the block whose fields can be
// hidden, and kSecondAddress starts the second address, which runs to the last field.
const int kSex = 5, kNormal = 9, kDob = 3, kEthnic = 7, kCategory = 8, kOdAcuity = 16, kOdRefraction = 17,
          kOsAcuity = 18, kOsRefraction = 19, kComment = 20, kEyeColor = 21, kUser1 = 22, kSecondAddress = 25;

// A DATABASE parameter's whole value (its items and its descriptor), with an
// empty first choice when asked; the field's own descriptor without one.
QString ParameterItems(TGlobal& registry, const QString& name, const QString& descriptor, bool emptyFirst) {
    // Takes everything after the first '=' of the parameter's line. Without a database module, a
    // '=' or any value, the field's descriptor is used. With emptyFirst, a '|' is put in front
    // unless one is already there, so "A|B|desc" becomes "|A|B|desc".
    QString value;
    if (TModule* database = registry.DatabaseModule()) {
        const QString line = database->Parameters().FindLine(name);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0) value = line.mid(eq + 1);
    }
    if (value.isEmpty()) return emptyFirst ? QStringLiteral("|") + descriptor : descriptor;
    if (emptyFirst && !value.startsWith(QLatin1Char('|'))) value.prepend(QLatin1Char('|'));
    return value;
}

// Gives an empty text when there is no database module, which Prepare treats as no field codes.
QString DatabaseParameter(TGlobal& registry, const QString& name) {
    TModule* database = registry.DatabaseModule();
    return database ? database->Parameters().GetCurrentValue(name) : QString();
}

}  // namespace

// Marks and required flags start cleared; Prepare sets them from the parameters before the form is
// used.
TSubjectsForm::TSubjectsForm(TSQLBASE& base, QWidget* owner) : TDatabaseForm(base, owner) {
    setObjectName(QStringLiteral("SubjectsForm"));
    setWindowTitle(QStringLiteral("Patient Database"));
    setFixedSize(800, 600);
    FMarks.fill(QLatin1Char('0'));
    FRequired.fill(false);
    BuildForm();
    BuildDetails();
}

TSubjectsForm::~TSubjectsForm() = default;

// Builds the list page: sort buttons, search edit, the grid of panels, filter controls and the row
// of actions.
void TSubjectsForm::BuildForm() {
    Notebook = MakeNotebook(this, SubjectsPage, DetailsPage);

    QWidget* page = SubjectsPage;
    const QString sortCaptions[4] = {QStringLiteral("Family Name"), QStringLiteral("First Name"),
                                     QStringLiteral("Date of Birth"), QStringLiteral("Hospital Code")};
    for (int i = 0; i < 4; ++i)
        SortButtons[i] =
            MakeFormButton(page, sortCaptions[i], QRect(10 + i * 146, 6, 142, 36), [this, i]() { SortButtonPush(i); });

    FindGroupLabel = MakeFormLabel(page, QStringLiteral("Find Family Name"), QRect(600, 2, 190, 18));
    FindEdit = new TTouchEdit(page);
    FindEdit->setGeometry(600, 20, 190, 30);
    FindEdit->SetItemsString(QStringLiteral("SRNS:0:32:1:0:0:0"));
    FindEdit->SetDescription(QStringLiteral("Find Family Name"));
    // Does nothing when option 0 is set. Otherwise it builds the text the key will give
    // (backspace, code 8, drops the last character; other control characters are ignored) and
    // searches on it.
    FindEdit->OnKeyPress = [this](QObject*, QChar& key) {
        if (FBase.Registry().GetOption(0)) return;
        QString text = FindEdit->GetText();
        if (key == QChar(8))
            text.chop(1);
        else if (key >= QChar(32))
            text += key;
        Find(text);
    };
    FindEdit->OnChange = [this](QObject*) { Find(FindEdit->GetText()); };

    // Each grid cell is painted by PaintPanel from the row that fills it.
    Grid = new TListGrid(FBase.Subjects().TASUBJECTSGRID, 4, 4,
                         [this](QPainter& p, const QRect& cell, const QSqlRecord& row, bool current) {
                             PaintPanel(p, cell, row, current);
                         },
                         page);
    Grid->setGeometry(10, 56, 780, 400);

    // The filter edit is read-only and upper case; a change rebuilds the list through
    // FilterChange.
    MakeFormLabel(page, QStringLiteral("Category or Date"), QRect(10, 462, 170, 18));
    FilterEdit = new TTouchEdit(page);
    FilterEdit->setGeometry(10, 480, 170, 34);
    FilterEdit->SetReadOnly(true);
    FilterEdit->SetCapsOnly(true);
    FilterEdit->SetDescription(QStringLiteral("Category or Date"));
    FilterEdit->OnChange = [this](QObject*) { FilterChange(); };
    NormalsRadio = new TTouchRadio(page);
    NormalsRadio->move(186, 462);
    MakeFormLabel(page, QStringLiteral("Normals"), QRect(186 + NormalsRadio->width() + 4, 462, 120, NormalsRadio->height()));
    NormalsRadio->OnPush = [this](QObject*) { NormalsRadioPush(); };
    DiagnosisRadio = new TTouchRadio(page);
    DiagnosisRadio->move(186, 462 + NormalsRadio->height() + 8);
    MakeFormLabel(page, QStringLiteral("Diagnosis Filter"),
                  QRect(186 + DiagnosisRadio->width() + 4, DiagnosisRadio->y(), 130, DiagnosisRadio->height()));
    DiagnosisRadio->OnPush = [this](QObject*) { DiagnosisRadioPush(); };
    ConfigureButton = MakeFormButton(page, QStringLiteral("Configure"), QRect(10, 540, 170, 48),
                                     [this]() { ConfigureButtonPush(); });

    // Buttons are 82 wide on an 86 pitch, in rows at 464, 508 and 552. Protocols spans two rows
    // and Old Tests two columns.
    const int x0 = 372, w = 82, h = 40;
    NewButton = MakeFormButton(page, QStringLiteral("New"), QRect(x0, 464, w, h), [this]() { NewButtonPush(); });
    ModifyButton =
        MakeFormButton(page, QStringLiteral("Modify"), QRect(x0 + 86, 464, w, h), [this]() { ModifyButtonPush(); });
    DeleteButton =
        MakeFormButton(page, QStringLiteral("Delete"), QRect(x0 + 172, 464, w, h), [this]() { DeleteButtonPush(); });
    TransferButton = MakeFormButton(page, QStringLiteral("Transfer"), QRect(x0 + 258, 464, w, h),
                                    [this]() { TransferButtonPush(); });
    BackButton = MakeFormButton(page, QStringLiteral("Back"), QRect(x0 + 344, 464, w, h), [this]() { BackButtonPush(); });
    FirstButton = MakeFormButton(page, QStringLiteral("First"), QRect(x0, 508, w, h), [this]() {
        FBase.Subjects().TASUBJECTSGRID.First();
    });
    PriorButton = MakeRepeatButton(FBase, page, QStringLiteral("Prior"), QRect(x0 + 86, 508, w, h),
                                   [this]() { FBase.Subjects().TASUBJECTSGRID.Prior(); });
    NextButton = MakeRepeatButton(FBase, page, QStringLiteral("Next"), QRect(x0 + 172, 508, w, h),
                                  [this]() { FBase.Subjects().TASUBJECTSGRID.Next(); });
    LastButton = MakeFormButton(page, QStringLiteral("Last"), QRect(x0 + 258, 508, w, h), [this]() {
        FBase.Subjects().TASUBJECTSGRID.Last();
    });
    ProtocolsButton = MakeFormButton(page, QStringLiteral("Protocols"), QRect(x0 + 344, 508, w, h * 2 + 4),
                                     [this]() { ProtocolsButtonPush(); });
    ReportsButton =
        MakeFormButton(page, QStringLiteral("Reports"), QRect(x0, 552, w, h), [this]() { ReportsButtonPush(); });
    DiagnoseButton = MakeFormButton(page, QStringLiteral("Diagnose"), QRect(x0 + 86, 552, w, h),
                                    [this]() { DiagnoseButtonPush(); });
    OldTestsButton = MakeFormButton(page, QStringLiteral("Old Tests"), QRect(x0 + 172, 552, w * 2 + 2, h),
                                    [this]() { OldTestsButtonPush(); });
}

// Builds the details page: the record header, the page buttons and one combo and label per field,
// placed on the page kFields names.
void TSubjectsForm::BuildDetails() {
    QWidget* page = DetailsPage;
    MakeFormLabel(page, QStringLiteral("Record #:"), QRect(10, 8, 80, 24));
    NumberLabel = MakeFormLabel(page, QString(), QRect(90, 8, 120, 24));
    MakeFormLabel(page, QStringLiteral("Last Updated:"), QRect(220, 8, 110, 24));
    UpdatedLabel = MakeFormLabel(page, QString(), QRect(330, 8, 120, 24));
    NewBox = new QCheckBox(QStringLiteral("New"), page);
    NewBox->setGeometry(470, 8, 80, 24);
    NewBox->setEnabled(false);
    ModifiedBox = new QCheckBox(QStringLiteral("Modified"), page);
    ModifiedBox->setGeometry(560, 8, 110, 24);
    ModifiedBox->setEnabled(false);

    // Pages are added in the order 0, 1, 2, so their indexes match kPatientPage, kAddressPage and
    // kDetailsPage.
    DetailNotebook = new QStackedWidget(page);
    DetailNotebook->setGeometry(10, 90, 780, 400);
    QWidget* pages[3];
    for (QWidget*& p : pages) {
        p = new QWidget;
        DetailNotebook->addWidget(p);
    }
    PatientPageButton = MakeFormButton(page, QStringLiteral("Patient"), QRect(10, 40, 120, 40),
                                       [this]() { DetailNotebook->setCurrentIndex(kPatientPage); });
    AddressPageButton = MakeFormButton(page, QStringLiteral("Address"), QRect(136, 40, 120, 40),
                                       [this]() { DetailNotebook->setCurrentIndex(kAddressPage); });
    DetailsPageButton = MakeFormButton(page, QStringLiteral("Details"), QRect(262, 40, 120, 40),
                                       [this]() { DetailNotebook->setCurrentIndex(kDetailsPage); });

    // Each page fills its own slots two to a row in kFields order. Slot 4 on a page lands in the
    // left column of the third row, at y = 4 + 2 * 44 = 92.
    int placed[3] = {0, 0, 0};
    TDataSource* row = &FBase.Subjects().TASUBJECTS;
    for (int i = 0; i < kFieldCount; ++i) {
        const TSubjectField& f = kFields[i];
        const int slot = placed[f.page]++;
        const int x = 10 + (slot % 2) * 390;
        const int y = 4 + (slot / 2) * 44;
        FLabels[i] = MakeFormLabel(pages[f.page], QString(), QRect(x, y, 150, 36));
        FLabels[i]->setWordWrap(true);
        auto* field = new TDBCOMBO(pages[f.page]);
        field->setGeometry(x + 155, y, 220, 36);
        field->SetItemsString(QString::fromLatin1(f.descriptor));
        // Choice fields cannot be typed into, only picked from their list.
        field->SetReadOnly(f.choice);
        // The comment is the only field that keeps lower case.
        field->SetCapsOnly(i != kComment);
        field->SetDataSource(row);
        field->SetDataField(QString::fromLatin1(kSubjectFieldColumns[i]));
        field->OnChange = [this](QObject*) { FieldChanged(); };
        // No text passes its descriptor's limit.
        field->UpdateChange = [field](QObject*, const TField& target) {
            // The text is first clamped to the descriptor. A non-numeric text longer than its
            // Characters limit is cut and written back to the field, so what is shown matches what
            // is stored; a limit of 0 or less cuts nothing.
            TATTRIBUTES& descriptor = field->Attributes();
            QString text = ClampToDescriptor(descriptor, field->GetText());
            const int limit = descriptor.GetInteger(TATTRIBUTES::Characters);
            if (!descriptor.IsNumeric() && limit > 0 && text.size() > limit) {
                text.truncate(limit);
                field->SetText(text);
            }
            target.SetAsString(text);
        };
        FFields[i] = field;
    }
    // Sex and Normal get fixed items in place of their table descriptors. Their cells are drawn by
    // DrawCodeCell rather than as text.
    FFields[kSex]->SetItemsString(QStringLiteral("M|F|SRN:0"));
    FFields[kNormal]->SetItemsString(QStringLiteral("0|1|SRN:0"));
    for (int i : {kSex, kNormal}) {
        TDBCOMBO* field = FFields[i];
        field->OnDrawCell = [this, field](QObject*, int col, int r, int index, const QString&, const QRect& rect,
                                          TGridDrawState state) {
            // Without a canvas nothing is drawn.
            if (!field->Canvas()) return;
            // The face shows the picture in place of the text.
            if (state & gdFixed) field->Canvas()->fillRect(rect, field->Canvas()->brush());
            FBase.DrawCodeCell(*field->Canvas(), field->Items(), col, state, rect, index, r);
        };
    }
    for (int i : {kOdRefraction, kOsRefraction}) {
        TDBCOMBO* field = FFields[i];
        field->OnDrawCell = [field](QObject*, int, int, int, const QString& text, const QRect& rect,
                                    TGridDrawState state) {
            // The face shows the value, the choice cells their item.
            const QString shown = (state & gdFixed) ? field->GetText() : text;
            // A value that reads as a non-negative number is shown with a '+' in front unless it
            // already has one: "1.25" shows "+1.25", while "-0.5" and text that is not a number
            // show as they are.
            bool ok = false;
            const double value = shown.toDouble(&ok);
            field->DrawCellText(rect, ok && value >= 0 && !shown.startsWith(QLatin1Char('+')) ? QStringLiteral("+") + shown
                                                                                               : shown,
                                state);
        };
    }
    // The date of birth is typed in the short date form.
    FFields[kDob]->UpdateChange = [this](QObject*, const TField&) { WriteDateOfBirth(FFields[kDob]->GetText()); };

    EditAllButton =
        MakeFormButton(page, QStringLiteral("Edit All"), QRect(540, 540, 120, 48), [this]() { EditAllButtonPush(); });
    CloseButton = MakeFormButton(page, QStringLiteral("Close"), QRect(670, 540, 120, 48), [this]() { CloseDetails(); });

    // The header follows the open row.
    FRowLink = std::make_unique<TCallbackLink>([this](const QString& field) {
        // An empty field name means the whole row changed, such as another subject being opened,
        // so the record number and update date are shown again.
        if (field.isEmpty()) ShowDetailHeader();
    });
    FRowLink->SetDataSource(row);
}

// ---- preparing ------------------------------------------------------------------------

void TSubjectsForm::Prepare() {
    // Rereads every parameter each time it runs, then shows the list page rebuilt from the start.
    // Changes to the database parameters therefore appear the next time the form is prepared.
    TGlobal& registry = FBase.Registry();
    // 2: choice lists.
    FFields[kEthnic]->SetItemsString(ParameterItems(registry, QStringLiteral("Ethnic origin"), kChoice30, false));
    // Only the category list gets an empty first choice, so a subject can be left without a
    // category.
    FFields[kCategory]->SetItemsString(ParameterItems(registry, QStringLiteral("Subject Category"), kChoice30, true));
    // Eye Color falls back to its own descriptor from kFields when the parameter is missing.
    FFields[kEyeColor]->SetItemsString(
        ParameterItems(registry, QStringLiteral("Eye Color"), QString::fromLatin1(kFields[kEyeColor].descriptor), false));
    for (int i : {kOdAcuity, kOsAcuity})
        FFields[i]->SetItemsString(ParameterItems(registry, QStringLiteral("Eye Acuity"), kAcuity, false));
    // The filter takes the categories, and dates or "SQL:" filters typed in
    // full: its texts may be long.
    QStringList filterItems =
        ParameterItems(registry, QStringLiteral("Subject Category"), kChoice30, true).split(QLatin1Char('|'));
    // The last '|' piece of the category items is their descriptor. Replacing it keeps the
    // categories as choices while letting long typed filter texts through.
    filterItems.last() = QStringLiteral("SANU:0:255:0:0:0:0");
    FilterEdit->SetItemsString(filterItems.join(QLatin1Char('|')));
    // Brings back the filter text kept from before, so it survives a new Prepare.
    FilterEdit->SetText(FFilterText);

    // 3: the detail pages offered.
    FAddressPage = SubjectParameterIsTrue(registry, QStringLiteral("Subject Address Entry"));
    FDetailsPage = SubjectParameterIsTrue(registry, QStringLiteral("Subject Details Entry"));
    AddressPageButton->setVisible(FAddressPage);
    DetailsPageButton->setVisible(FDetailsPage);

    // 4: labels and captions.
    const QStringList names = SubjectFieldNames(registry);
    for (int i = 0; i < kFieldCount; ++i) {
        FNames[i] = names.value(i);
        FLabels[i]->setText(FNames[i]);
        FFields[i]->SetDescription(FNames[i]);
    }
    // Fields 0, 1, 3 and 4 are the family name, first name, date of birth and hospital code that
    // the four sort buttons stand for. A button keeps its built caption when the name is empty.
    const int sortFields[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i)
        if (!names.value(sortFields[i]).isEmpty()) SortButtons[i]->SetCaption(names.value(sortFields[i]));

    // 5: marks and codes.
    const QString codes = DatabaseParameter(registry, QStringLiteral("Subject Field Codes"));
    // Field codes hold one character per field. '0' disables the field and clears its mark, and
    // '2' makes it required; any other character, or none, leaves the defaults. With codes "102",
    // field 0 stays as in the table, field 1 is disabled and unmarked, and field 2 is required.
    for (int i = 0; i < kFieldCount; ++i) {
        const char mark = kFields[i].mark;
        bool on = mark == '1';
        if (mark == 'A') on = FAddressPage;
        if (mark == 'D') on = FDetailsPage;
        FMarks[i] = on ? QLatin1Char('1') : QLatin1Char('0');
        FRequired[i] = false;
        bool enabled = true;
        if (i < codes.size()) {
            const QChar code = codes.at(i);
            if (code == QLatin1Char('0')) {
                enabled = false;
                FMarks[i] = QLatin1Char('0');
            }
            FRequired[i] = code == QLatin1Char('2');
        }
        // 6: the second address only when the address page is not offered.
        if (i >= kSecondAddress) enabled = enabled && !FAddressPage;
        // Fields from kSecondAddress on are enabled only when their code allows it and the address
        // page is not offered.
        FFields[i]->SetEnabled(enabled);
        // This overrides the table mark for the second address: it is edited with Edit All only
        // when it is enabled and the details page is offered.
        if (i >= kSecondAddress) FMarks[i] = enabled && FDetailsPage ? QLatin1Char('1') : QLatin1Char('0');
        // User fields and the second address are hidden together with their labels when disabled.
        // Other disabled fields stay visible.
        if (i >= kUser1) {
            FFields[i]->setVisible(enabled);
            FLabels[i]->setVisible(enabled);
        }
    }

    // 7, 8: Edit All with the touch screen; rights.
    EditAllButton->setVisible(registry.GetOption(0));
    // Modify and Delete show only in modes 0 and 1; New hides from mode 3 up.
    const int mode = OperatorMode();
    ModifyButton->setVisible(mode < 2);
    DeleteButton->setVisible(mode < 2);
    NewButton->setVisible(mode < 3);

    // 9: the list from the start, by family name.
    FBase.Subjects().Sort = {1, -1};
    // Column 0 is the family name, matching the first sort button.
    BuildList(0);
    Notebook->setCurrentWidget(SubjectsPage);
}

// Closes any progress message before the form appears.
void TSubjectsForm::showEvent(QShowEvent* event) {
    CloseProgressMessage();
    TDatabaseForm::showEvent(event);
}

// ---- the list -------------------------------------------------------------------------

void TSubjectsForm::BuildList(int32_t sortColumn) {
    // The search text is cleared before every rebuild. The list is then built from the current
    // sort, filter text, normals and diagnosis state, and the buttons follow whether any row is
    // left.
    FindEdit->SetText(QString());
    FBase.Subjects().BuildList(sortColumn, FBase.Registry().GetInteger(7), FDiagnosisFilter, FNormalsOnly, FFilterText,
                               FDiagnosisCodes);
    UpdateButtons();
    Grid->update();
}

// Each widget is cast to both button types and whichever matches gets the enabled state. New,
// Back, Protocols and Configure are not in the list and stay usable on an empty list.
void TSubjectsForm::UpdateButtons() {
    const bool rows = !FBase.Subjects().IsEmpty();
    for (QWidget* button : std::initializer_list<QWidget*>{ModifyButton, DeleteButton, TransferButton, PriorButton,
                                                           NextButton, FirstButton, LastButton, ReportsButton,
                                                           OldTestsButton, DiagnoseButton}) {
        if (auto* b = qobject_cast<TTouchBtn*>(button)) b->SetEnabled(rows);
        if (auto* s = qobject_cast<TTouchSpeed*>(button)) s->SetEnabled(rows);
    }
}

// Draws six lines, each a sixth of the inner height, in a font at 85% of the form's size. The
// first line is bold and, on the current row, red. A date of birth stored as a valid date is
// formatted by DateToText; any other non-null value is shown as text. Lines too long are cut with
// an ellipsis.
void TSubjectsForm::PaintPanel(QPainter& painter, const QRect& cell, const QSqlRecord& row, bool current) {
    const QPalette& pal = palette();
    painter.fillRect(cell, current ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    const QColor text = current ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText);
    QFont normal = font();
    normal.setBold(false);
    normal.setPointSizeF(normal.pointSizeF() * 0.85);
    QFont bold = normal;
    bold.setBold(true);
    const QRect inner = cell.adjusted(6, 4, -4, -4);
    const int line = inner.height() / 6;
    auto label = [this](int field) { return FNames[field]; };
    const QVariant dob = row.value(QStringLiteral("DOB"));
    QString dobText;
    if (!dob.isNull()) {
        const QDate date = dob.toDate();
        dobText = date.isValid() ? DateToText(DateTimeFromQt(date.startOfDay())) : dob.toString();
    }
    const QString lines[6] = {
        label(0) + QStringLiteral(": ") + row.value(QStringLiteral("FAMILY_NAME")).toString(),
        label(1) + QStringLiteral(": ") + row.value(QStringLiteral("FIRST_NAME")).toString(),
        label(3) + QStringLiteral(": ") + dobText,
        label(5) + QStringLiteral(": ") + row.value(QStringLiteral("SEX")).toString(),
        label(4) + QStringLiteral(": ") + InTypedOrder(row.value(QStringLiteral("HOSPITAL_CODE")).toString()),
        QStringLiteral("Record #: ") + RecordNumberText(row.value(QStringLiteral("SUBJECT_NO")).toInt()),
    };
    for (int i = 0; i < 6; ++i) {
        painter.setFont(i == 0 ? bold : normal);
        painter.setPen(i == 0 && current ? QColor(Qt::red) : text);
        painter.drawText(QRect(inner.left(), inner.top() + i * line, inner.width(), line),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(lines[i], Qt::ElideRight, inner.width()));
    }
}

// Remembers the column for later searches and rebuilds the list sorted by it. The date column's
// caption also shows the short date form expected.
void TSubjectsForm::SortButtonPush(int column) {
    FFindColumn = column;
    QString caption = QStringLiteral("Find ") + SortButtons[column]->GetCaption();
    if (column == 2) caption += QStringLiteral(" (") + ShortDateFormat() + QLatin1Char(')');
    FindGroupLabel->setText(caption);
    FindEdit->SetDescription(caption);
    BuildList(column);
}

// On the date column, text that is not yet a whole short date is searched as "0" rather than as
// the partial text.
void TSubjectsForm::Find(const QString& text) {
    QString search = text;
    if (FFindColumn == 2) {
        QDate date;
        if (!ParseShortDate(search, date)) search = QStringLiteral("0");
    }
    FBase.Subjects().FindSubject(FFindColumn, search);
}

// The text is kept in FFilterText, which BuildList passes on and Prepare puts back into the edit.
void TSubjectsForm::FilterChange() {
    FFilterText = FilterEdit->GetText();
    BuildList(-1);
}

void TSubjectsForm::NormalsRadioPush() {
    // Both radio handlers store the radio's state and rebuild the list with it.
    FNormalsOnly = NormalsRadio->GetDown();
    BuildList(-1);
}

void TSubjectsForm::DiagnosisRadioPush() {
    FDiagnosisFilter = DiagnosisRadio->GetDown();
    BuildList(-1);
}

// Works on a copy of the codes; if RunHidden returns false, the old codes are kept. The list is
// rebuilt only when the diagnosis filter is on, since otherwise the codes do not affect it.
void TSubjectsForm::ConfigureButtonPush() {
    TMODULELIST codes;
    for (const QString& code : FDiagnosisCodes) codes.Add(code);
    if (!RunHidden([&]() { FBase.SelectDiagnoses(codes); })) return;
    FDiagnosisCodes.clear();
    for (int i = 0; i < codes.Count(); ++i) FDiagnosisCodes << codes.GetLine(i);
    if (FDiagnosisFilter) BuildList(-1);
}

// ---- new, modify, delete ------------------------------------------------------------------

void TSubjectsForm::NewButtonPush() {
    // An empty record is saved first to obtain a subject number. 0 means it failed, and if the
    // record then cannot be opened, OpenDetails deletes it again.
    if (Refused(3)) return;
    TSUBJECTRECORD record;
    const int32_t number = FBase.Subjects().SaveSubject(record, true);
    if (number == 0) return;
    OpenDetails(number, true);
}

// Needs a current row to modify.
void TSubjectsForm::ModifyButtonPush() {
    if (Refused(2) || FBase.Subjects().IsEmpty()) return;
    OpenDetails(FBase.Subjects().GetSubjectNumber(), false);
}

// A ETAMRIXERROR from OpenSubject is shown and counts as not opened. A row made just for a new
// subject is then deleted, so no empty record is left behind.
void TSubjectsForm::OpenDetails(int32_t subjectNumber, bool isNew) {
    bool opened = false;
    try {
        opened = FBase.Subjects().OpenSubject(subjectNumber, true);
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
    if (!opened) {
        if (isNew) FBase.Subjects().DeleteSubject(subjectNumber, 0, -1);
        return;
    }
    FSubjectNumber = subjectNumber;
    FNew = isNew;
    FModified = false;
    NewBox->setChecked(isNew);
    ModifiedBox->setChecked(false);
    ShowDetailHeader();
    DetailNotebook->setCurrentIndex(kPatientPage);
    Notebook->setCurrentWidget(DetailsPage);
}

// Blank when no row is open. A LAST_UPDATED of 0 also shows blank instead of a date.
void TSubjectsForm::ShowDetailHeader() {
    const TDatabaseRow& row = FBase.Subjects().TASUBJECTS;
    if (!row.IsOpen()) {
        NumberLabel->clear();
        UpdatedLabel->clear();
        return;
    }
    NumberLabel->setText(RecordNumberText(row.Value(QStringLiteral("SUBJECT_NO")).toInt()));
    const double updated = row.DateTime(QStringLiteral("LAST_UPDATED"));
    UpdatedLabel->setText(updated == 0 ? QString() : FormatShortDate(DateTimeToQt(updated).date()));
}

// Any field change marks the details modified, which makes CloseDetails ask about saving.
void TSubjectsForm::FieldChanged() {
    FModified = true;
    ModifiedBox->setChecked(true);
}

// A blank text stores NULL. A text that is not a short date, or is a date after today, shows the
// expected form and resets the field, leaving the stored value as it was; today itself is
// accepted.
void TSubjectsForm::WriteDateOfBirth(const QString& text) {
    TDatabaseRow& row = FBase.Subjects().TASUBJECTS;
    QDate date;
    if (text.trimmed().isEmpty()) {
        row.SetValue(QStringLiteral("DOB"), QVariant());
        return;
    }
    // A date still to come is no date of birth: it is refused as an
    // unreadable one.
    if (!ParseShortDate(text.trimmed(), date) || date > DateTimeToQt(NowDateTime()).date()) {
        TouchMessageDlg(this, QString(),
                        QStringLiteral("Date of Birth has been entered incorrectly. Use form ") + ShortDateFormat(), 48);
        FFields[kDob]->Reset();
        return;
    }
    row.SetValue(QStringLiteral("DOB"), date);
}

bool TSubjectsForm::DetailsShown() const { return Notebook->currentWidget() == DetailsPage; }

// The check lambda stops the save at the first enabled required field whose column is blank and
// names it in a message. Answer 2 keeps the details open and returns false; only answer 6 counts
// as saved.
bool TSubjectsForm::CloseDetails() {
    TDMSUBJECTS& subjects = FBase.Subjects();
    TDatabaseRow& row = subjects.TASUBJECTS;
    const int answer = SaveQuestion(
        FModified, QStringLiteral("Patient details have changed, do you wish to save them"), row,
        [&]() {
            for (int i = 0; i < kFieldCount; ++i) {
                if (!FRequired[i] || !FFields[i]->GetEnabled()) continue;
                if (!row.FieldText(QString::fromLatin1(kSubjectFieldColumns[i])).trimmed().isEmpty()) continue;
                TouchMessageDlg(this, QString(),
                                FFields[i]->Description() + QStringLiteral(" subject field must not be blank"), 48);
                return false;
            }
            return true;
        },
        [&]() { subjects.PostWithUpdateDate(); });
    if (answer == 2) return false;
    const bool saved = answer == 6;
    // A new subject that was not saved is removed, so leaving without saving never keeps the empty
    // record made by NewButtonPush.
    if (FNew && !saved) DeleteNewRow();
    // After a save the list is reopened on the saved subject.
    if (saved) subjects.ReopenAt(FSubjectNumber);
    FNew = false;
    FModified = false;
    NewBox->setChecked(false);
    ModifiedBox->setChecked(false);
    UpdateButtons();
    Notebook->setCurrentWidget(SubjectsPage);
    return true;
}

// A ETAMRIXERROR on delete is shown and not passed on. The list is reopened at the current subject
// either way.
void TSubjectsForm::DeleteNewRow() {
    TDMSUBJECTS& subjects = FBase.Subjects();
    try {
        subjects.DeleteSubject(FSubjectNumber, 0, -1);
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
    subjects.ReopenAt(subjects.GetSubjectNumber());
}

// Closing is allowed at once on the list page; on the details page it goes through the save
// question.
bool TSubjectsForm::CanClose() { return !DetailsShown() || CloseDetails(); }

// Acts only for a new subject shown on the details page. An existing subject with unsaved changes
// is left as it is.
void TSubjectsForm::DiscardAtSignal() {
    if (!DetailsShown() || !FNew) return;
    TDatabaseRow& row = FBase.Subjects().TASUBJECTS;
    // Any edit in progress is cancelled before the row is deleted.
    if (row.IsOpen() && row.Editing()) row.Cancel();
    DeleteNewRow();
    FNew = false;
    FModified = false;
    qWarning().noquote() << QStringLiteral("The new patient %1, not yet saved, was thrown away at signal %2")
                                .arg(RecordNumberText(FSubjectNumber))
                                .arg(TerminationSignal());
}

// Asks once, and again with the test count and last test date when the subject has tests. Any
// answer other than 6 stops. A ETAMRIXERROR on delete is shown, and the buttons and grid are
// refreshed either way.
void TSubjectsForm::DeleteButtonPush() {
    if (Refused(2) || FBase.Subjects().IsEmpty()) return;
    if (TouchMessageDlg(this, QString(), QStringLiteral("Are your sure you want to delete the current patient"), 36) != 6)
        return;
    double last = 0;
    const int32_t count = FBase.Subjects().CountTests(last);
    if (count > 0) {
        const QString question = QStringLiteral("The subject to be deleted has ") + QString::number(count) +
                                 QStringLiteral(" test record(s), and the last recorded was ") +
                                 FormatShortDate(DateTimeToQt(last).date()) +
                                 QStringLiteral(". Do you want still want to delete the subject");
        if (TouchMessageDlg(this, QString(), question, 52) != 6) return;
    }
    try {
        FBase.Subjects().DeleteCurrent();
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
    UpdateButtons();
    Grid->update();
}

// ---- Edit All --------------------------------------------------------------------------------

int TSubjectsForm::NextMarkedField(int after) const {
    // Looks at the fields after `after`, wrapping round, with `after` itself checked last. With 31
    // fields, after = 30 starts at field 0. Gives -1 when no field is marked.
    for (int step = 1; step <= kFieldCount; ++step) {
        const int i = (after + step) % kFieldCount;
        if (FMarks[i] > QLatin1Char('0')) return i;
    }
    return -1;
}

// Loads the field's attributes, text and description into the shared keyboard.
void TSubjectsForm::EditFieldOnKeyboard(int field) {
    FKeyboardField = field;
    TDBCOMBO* edit = FFields[field];
    FKeyboard->Setup(&edit->Attributes(), edit->GetText(), {},
                     [this](QObject*, quint16& key, Qt::KeyboardModifiers) {
                         // Only key 9 (Tab) acts: it stores the text typed so far and sets the
                         // keyboard up again for the next marked field.
                         if (key != 9) return;
                         StoreKeyboardText();
                         EditFieldOnKeyboard(NextMarkedField(FKeyboardField));
                     },
                     {}, false, false, true, edit->Description());
}

void TSubjectsForm::StoreKeyboardText() {
    if (!FKeyboard || FKeyboardField < 0) return;
    TDBCOMBO* edit = FFields[FKeyboardField];
    const QString text = FKeyboard->GetText();
    // Nothing is written when the text is unchanged, so an untouched field does not count as
    // modified.
    if (text == edit->GetText()) return;
    edit->SetText(text);
    edit->Change();
}

// Runs only on the details page and only when some field is marked, starting from field 0 onward.
void TSubjectsForm::EditAllButtonPush() {
    const int first = NextMarkedField(kFieldCount - 1);
    if (first < 0 || !DetailsShown()) return;
    // The keyboard lives on the stack for the modal run, so FKeyboard and FKeyboardField are
    // cleared afterwards and a later StoreKeyboardText does nothing.
    TKeyboardForm keyboard(this);
    FKeyboard = &keyboard;
    EditFieldOnKeyboard(first);
    // Result 1 stores the field shown last; any other result drops only that field's text, since
    // fields left with Tab were already stored.
    if (keyboard.exec() == 1) StoreKeyboardText();
    FKeyboard = nullptr;
    FKeyboardField = -1;
}

// ---- going on ----------------------------------------------------------------------------------

void TSubjectsForm::ReportsButtonPush() {
    // Reports, Diagnose and Old Tests all need a current subject and pass its number to the screen
    // run through RunHidden.
    if (FBase.Subjects().IsEmpty()) return;
    const int32_t subject = FBase.Subjects().GetSubjectNumber();
    RunHidden([&]() { FBase.ShowReports(subject); });
}

void TSubjectsForm::DiagnoseButtonPush() {
    if (FBase.Subjects().IsEmpty()) return;
    const int32_t subject = FBase.Subjects().GetSubjectNumber();
    RunHidden([&]() { FBase.ShowDiagnoses(subject); });
}

void TSubjectsForm::OldTestsButtonPush() {
    if (FBase.Subjects().IsEmpty()) return;
    const int32_t subject = FBase.Subjects().GetSubjectNumber();
    RunHidden([&]() { FBase.ShowTests(subject, 0, true); });
}

void TSubjectsForm::ProtocolsButtonPush() {
    // Protocols also opens with an empty list, with subject 0.
    const int32_t subject = FBase.Subjects().IsEmpty() ? 0 : FBase.Subjects().GetSubjectNumber();
    int result = 0;
    if (!RunHidden([&]() { result = FBase.ShowProtocols(subject); })) return;
    Grid->update();
    // A result of 1 from the protocols screen closes this form with result 1 as well.
    if (result == 1) done(1);
}

// Needs a current subject before offering transfer options.
void TSubjectsForm::TransferButtonPush() {
    if (FBase.Subjects().IsEmpty()) return;
    FBase.ShowTransferOptions(2);
}
