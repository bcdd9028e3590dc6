/*
 * Drives a two-page touch dialog over the normals table: a list page that filters, sorts and picks
 * normals, and a details page that edits one normal. Prepare fills the choice lists and filters
 * and builds the list, Requery rebuilds it through Normals() whenever a filter or sort button
 * changes, and UpdateButtons follows each rebuild or move. New, Copy and Modify go through
 * OpenRecord, which saves a new or copied record at once, opens the row for editing and shows it
 * with ShowDetails. Edits reach the row field by field through ChangeData. CloseButtonPush or
 * reject then runs FinishEdit, which saves or drops the row before the list returns.
 */
#include "database/normals_form.h"

#include "core/conversions.h"
#include "core/database_records.h"
#include "core/dll_module.h"
#include "core/host_command.h"
#include "core/module.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/field_captions.h"
#include "database/normals_module.h"
#include "database/row_grid.h"
#include "database/save_refusal.h"
#include "database/screen_support.h"
#include "database/sql_base.h"
#include "touchkit/form_layout.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>
#include <cmath>

namespace {

// The columns of the detail fields.
const QString kName = QStringLiteral("NAME");
// The NAME column is named here too, but its constant is declared with the comment above; together
// these are the columns that kDetailFields and the stimulus handling read and write.
const QString kSex = QStringLiteral("SEX");
const QString kAmpMean = QStringLiteral("AMP_MEAN");
const QString kTimeMean = QStringLiteral("TIME_MEAN");
const QString kAge = QStringLiteral("AGE");
const QString kPupilSize = QStringLiteral("PUPIL_SIZE");
const QString kOrigin = QStringLiteral("ETHNIC_ORIGIN");
const QString kElectrode = QStringLiteral("ELECTRODE_TYPE");
const QString kTotals = QStringLiteral("TOTAL_NORMALS");
const QString kAgeRange = QStringLiteral("AGE_RANGE");
const QString kTimeDeviation = QStringLiteral("TIME_DEVIATION");
const QString kAmpDeviation = QStringLiteral("AMP_DEVIATION");
const QString kPupilRange = QStringLiteral("PUPIL_RANGE");
const QString kStimulusData = QStringLiteral("STIMULUS_DATA");

// The caption of a column's field.
QString Caption(const QString& column) { return FieldCaption(QStringLiteral("NORMALS"), column); }

// Items strings for the touch fields, passed to SetItemsString as they stand: the first for the
// four values kept in thousandths, the second for the two age fields, the third for the two pupil
// fields.
const QString kValueDescriptor = QStringLiteral("0|FMNS:0:10:0:-999:999:0.01");
const QString kDaysDescriptor = QStringLiteral("0|IMNS:0:5:0:0:50000:1");
const QString kPupilItems = QStringLiteral("0|1|2|3|4|5|6|7|8|9|10|SRNU:0:2:0:0:0:0");

// The column that a field edits, and whether its value is kept in
// thousandths.
struct TDetailField {
    // Pointer to the form's member field, so the one table below serves ShowDetails, ChangeData
    // and the OnChange wiring alike.
    TTouchEdit* TNormalsForm::*field;
    const QString* column;
    // Checked before `integer`, so an entry with both set takes the thousandths path in
    // ShowDetails and ChangeData.
    bool thousandths;
    // A whole-number column: shown through toInt and stored through TextToIntDef with 0 as its
    // default; with both flags false the text is stored as is, empty text as null.
    bool integer;
};
// Adding a detail field needs a member, an entry here and a field built in BuildDetailsPage;
// STIMULUS_DATA is not listed, because StimulusButtonPush edits it apart.
const TDetailField kDetailFields[] = {
    {&TNormalsForm::MarkerNameEdit, &kName, false, false},
    {&TNormalsForm::SexEdit, &kSex, false, false},
    {&TNormalsForm::AmplitudeEdit, &kAmpMean, true, true},
    {&TNormalsForm::TimeEdit, &kTimeMean, true, true},
    {&TNormalsForm::AgeEdit, &kAge, false, true},
    {&TNormalsForm::PupilSizeEdit, &kPupilSize, false, true},
    {&TNormalsForm::EthnicOriginEdit, &kOrigin, false, false},
    {&TNormalsForm::ElectrodeTypeEdit, &kElectrode, false, false},
    {&TNormalsForm::TotalNormalsEdit, &kTotals, false, true},
    {&TNormalsForm::AgeRangeEdit, &kAgeRange, false, true},
    {&TNormalsForm::TimeDeviationEdit, &kTimeDeviation, true, true},
    {&TNormalsForm::AmpDeviationEdit, &kAmpDeviation, true, true},
    {&TNormalsForm::PupilRangeEdit, &kPupilRange, false, true},
};

// A choice list from a settings line; an empty or missing line gives an
// empty choice.
QString ChoiceItems(const QString& line) {
    // indexOf returns -1 when the line has no '=', so mid(0) then takes the whole line.
    const QString items = line.mid(line.indexOf(QLatin1Char('=')) + 1);
    // An empty remainder, or one that begins with '|', gives the single-item list; any other line
    // goes to SetItemsString unchanged.
    return items.isEmpty() || items.startsWith(QLatin1Char('|')) ? QStringLiteral("|SRNU:0:40:0:0:0:0") : line;
}

}  // namespace

// Turns a stored whole number back into the typed value, e.g. 12345 shows as 12.345.
QString ThousandthsText(int32_t stored) { return FormatGeneral(stored / 1000.0, 6); }

// Text to thousandths, or nullopt when the value is not finite or does not fit in int32_t;
// ChangeData then refuses the entry.
std::optional<int32_t> ThousandthsValue(const QString& text) {
    // Text that does not read as a number gives the default 0; e.g. "2.5" becomes 2500.
    const double value = std::nearbyint(TextToFloatDef(text, 0) * 1000.0);
    if (!std::isfinite(value) || value < double(INT32_MIN) || value > double(INT32_MAX)) return std::nullopt;
    return int32_t(RoundHalfEven(value));
}

// Ages are kept in days: null or empty shows nothing, zero or less shows "0", 800 days shows " 2
// yrs" (800/365), 100 days shows "14 wks" (100/7); the %2d pads to two places.
QString AgeText(const QVariant& days) {
    if (days.isNull() || days.toString().isEmpty()) return QString();
    const int32_t n = days.toInt();
    if (n <= 0) return QStringLiteral("0");
    if (n > 364) return QString::asprintf("%2d yrs", n / 365);
    return QString::asprintf("%2d wks", n / 7);
}

// The checks run in this order and only the first that fails is reported; an enabled group with
// more than one normal and stimulus data gives an empty note, which hides the warning.
QString NormalUseNote(bool groupEnabled, int32_t totalNormals, const QString& stimulusData) {
    static const QString kNever = QStringLiteral("The tests never take limits from this normal: ");
    if (!groupEnabled)
        return kNever + QStringLiteral("it is a single normal. They take them from a group normal (\"Group Normal\" "
                                       "\"Enabled\", \"Total Normals\" above 1).");
    if (totalNormals <= 1)
        return kNever + QStringLiteral("with \"Total Normals\" 1 it is a single normal. A group normal counts more "
                                       "than one (\"Total Normals\" above 1).");
    if (stimulusData.isEmpty())
        return kNever + QStringLiteral("it has no stimulator parameters, and they take it only for a step with the "
                                       "same parameters.");
    return {};
}

// Both pages are built before the list page is shown; Prepare must still run before the form is of
// use, since it sets the filters and the first query.
TNormalsForm::TNormalsForm(TSQLBASE& base, QWidget* owner) : TTouchDialog(owner), FBase(base) {
    setWindowTitle(QStringLiteral("Normals Database"));
    setFixedSize(800, 600);
    Notebook = new QStackedWidget(this);
    Notebook->setGeometry(0, 0, 800, 600);
    BuildListPage();
    BuildDetailsPage();
    Notebook->setCurrentWidget(ListPage);
}

TNormalsForm::~TNormalsForm() = default;

// Every list and row call goes through the base's normals module, so the form keeps no copy of the
// data.
TDMNORMALS& TNormalsForm::Normals() const { return FBase.Normals(); }

void TNormalsForm::BuildListPage() {
    ListPage = new QWidget(Notebook);
    Notebook->addWidget(ListPage);
    // The grid's columns with the sort button over each.
    struct TGridColumn {
        // The sort number passed to Requery, and the index of the button in SortButtons; it
        // differs from the position on screen.
        int sort;
        const char* caption;
        int width;
    };
    // Header buttons and grid columns are laid in the same order with the same widths, so each
    // button stands over its column; changing one width needs the matching entry in
    // NormalGrid->Columns.
    const TGridColumn columns[] = {{0, "Method", 80},  {1, "Stimulus", 80},       {4, "Sex", 50},
                                   {3, "Name", 110},   {5, "Age", 70},            {6, "Range", 70},
                                   {7, "Origin", 110}, {8, "Electrode Type", 130}, {2, "Totals", 70}};
    NormalGrid = new TRowGrid(ListPage);
    NormalGrid->setGeometry(10, 52, 780, 12 * 32);
    // Each button starts where the previous ended: 10, 90, 170, 220 and so on, 2 pixels narrower
    // than its column to leave a gap.
    int x = 10;
    for (const TGridColumn& column : columns) {
        TTouchSpeed* button =
            MakeScreenSpeed(ListPage, QLatin1String(column.caption), QRect(x, 6, column.width - 2, 42));
        // Copied so the lambda keeps its own sort number rather than the loop variable.
        const int sort = column.sort;
        button->OnPush = [this, sort](QObject*) { normalOrderPush(sort); };
        SortButtons[sort] = button;
        x += column.width;
    }
    // The cell painters capture the base by pointer, as they outlive this call.
    TSQLBASE* base = &FBase;
    // Makes a painter that draws the module named in the given column.
    auto module = [base](const char* column) {
        const QString name = QLatin1String(column);
        return [base, name](QPainter& painter, const QRect& cell, const QSqlRecord& row) {
            PaintModuleCell(painter, base->Registry(), cell, row.value(name).toString());
        };
    };
    // Makes a text getter for the given column.
    auto text = [](const char* column) {
        const QString name = QLatin1String(column);
        return [name](const QSqlRecord& row) { return row.value(name).toString(); };
    };
    // One entry per column in the header order above; each gives its width and one of a text
    // getter, a picture getter or a painter, the rest left empty.
    NormalGrid->Columns = {
        {80, {}, {}, module("METHOD_MODULE")},
        {80, {}, {}, module("STIMULUS_MODULE")},
        {50, {},
         [base](const QSqlRecord& row) {
             QPixmap picture;
             base->LoadCodePicture(row.value(QStringLiteral("SEX")).toString(), picture);
             return picture;
         },
         {}},
        {110, text("NAME"), {}, {}},
        {70, [](const QSqlRecord& row) { return AgeText(row.value(QStringLiteral("AGE"))); }, {}, {}},
        {70, [](const QSqlRecord& row) { return AgeText(row.value(QStringLiteral("AGE_RANGE"))); }, {}, {}},
        {110, text("ETHNIC_ORIGIN"), {}, {}},
        {130, text("ELECTRODE_TYPE"), {}, {}},
        {70, text("TOTAL_NORMALS"), {}, {}},
    };
    // The grid asks for as many rows as it shows, and the normals module reports which of them is
    // current.
    NormalGrid->Rows = [this](int count, int* current) {
        return Normals().TANORMALSGRID.VisibleRows(count, current);
    };
    // `row` counts from the top of the shown rows; a click below the last one moves nothing but
    // still refreshes the buttons.
    NormalGrid->OnRowClick = [this](int row) {
        const QList<QSqlRecord>& shown = NormalGrid->ShownRows();
        if (row < shown.size()) Normals().LocateNormal(shown.at(row).value(QStringLiteral("NORMAL_NO")).toInt());
        UpdateButtons();
    };

    // Filters sit under the grid; each change stores its value and requeries with the sort reset
    // and the position kept.
    NameFilterCombo = AddCaptionedField(ListPage, QStringLiteral("Name Filter"), 10, 446, 170);
    SexFilterCombo = AddCaptionedField(ListPage, QStringLiteral("Sex Filter"), 190, 446, 110);
    SexFilterCombo->SetItemsString(QStringLiteral("|M|F|B|SRNU:0:1:0:0:0:0"));
    TotalsFilterCombo = AddCaptionedField(ListPage, QStringLiteral("Totals"), 310, 446, 110);
    TotalsFilterCombo->SetItemsString(QStringLiteral("|1|>1|SRNU:0:2:0:0:0:0"));
    SexFilterCombo->OnDrawCell = [this](QObject*, int col, int row, int, const QString& text, const QRect& rect,
                                        TGridDrawState state) {
        // Draws the sex codes as their pictures, only when the combo has a canvas to draw on.
        if (QPainter* canvas = SexFilterCombo->Canvas())
            FBase.DrawCodeCell(*canvas, {text}, col, int(state), rect, 0, row);
    };
    SexFilterCombo->SetCaption(QString());
    NameFilterCombo->OnChange = [this](QObject*) {
        FNameFilter = NameFilterCombo->GetText();
        Requery(-1, true);
    };
    SexFilterCombo->OnChange = [this](QObject*) {
        FSexFilter = SexFilterCombo->GetText();
        Requery(-1, true);
    };
    TotalsFilterCombo->OnChange = [this](QObject*) {
        // No selection (-1) counts as the first choice, 0.
        FTotals = std::max(0, TotalsFilterCombo->GetItemIndex());
        Requery(-1, true);
    };

    // The four arrow buttons move the current row of the grid list and then refresh the buttons.
    const TArrowButtons arrows = MakeArrowButtons(ListPage, FBase, 454, [this](int move) {
        MoveList(Normals().TANORMALSGRID, move);
        UpdateButtons();
    });
    FirstButton = arrows.first;
    UpButton = arrows.prior;
    DownButton = arrows.next;
    LastButton = arrows.last;

    const QString captions[] = {QStringLiteral("New"), QStringLiteral("Copy"), QStringLiteral("Modify"),
                                QStringLiteral("Delete"), QStringLiteral("Transfer")};
    TTouchBtn** buttons[] = {&NewButton, &CopyButton, &ModifyButton, &DeleteButton, &ExportButton};
    // Five buttons side by side, 105 pixels apart starting at x 10.
    for (int i = 0; i < 5; ++i) *buttons[i] = MakeScreenButton(ListPage, captions[i], QRect(10 + i * 105, 530, 100, 60));
    ListCloseButton = MakeScreenButton(ListPage, QStringLiteral("Close"), QRect(685, 530, 100, 60));
    NewButton->OnPush = [this](QObject*) { NewButtonPush(); };
    CopyButton->OnPush = [this](QObject*) { CopyButtonPush(); };
    ModifyButton->OnPush = [this](QObject*) { ModifyButtonPush(); };
    DeleteButton->OnPush = [this](QObject*) { DeleteButtonPush(); };
    ExportButton->OnPush = [this](QObject*) { ExportButtonPush(); };
    // The list page's Close goes through NextButtonPush.
    ListCloseButton->OnPush = [this](QObject*) { NextButtonPush(); };
}

void TNormalsForm::BuildDetailsPage() {
    DetailsPage = new QWidget(Notebook);
    Notebook->addWidget(DetailsPage);
    // Status strip: normal number, last update and the Modified and New boxes set by OpenRecord
    // and ChangeData.
    auto* status = new QGroupBox(DetailsPage);
    status->setGeometry(10, 4, 780, 58);
    NormalNoLabel = new QLabel(status);
    NormalNoLabel->setGeometry(10, 17, 200, 24);
    LastUpdatedLabel = new QLabel(status);
    LastUpdatedLabel->setGeometry(220, 17, 300, 24);
    ModifiedBox = MakeStatusBox(status, QStringLiteral("Modified"), QRect(530, 8, 120, 42));
    NewBox = MakeStatusBox(status, QStringLiteral("New"), QRect(660, 8, 110, 42));

    MarkerNameEdit = AddCaptionedField(DetailsPage, Caption(kName), 10, 66, 200);
    SexEdit = AddCaptionedField(DetailsPage, Caption(kSex), 220, 66, 100);
    SexEdit->SetItemsString(QStringLiteral("M|F|B|SRNU:0:1:0:0:0:0"));
    SexEdit->OnDrawCell = [this](QObject*, int col, int row, int, const QString& text, const QRect& rect,
                                 TGridDrawState state) {
        if (QPainter* canvas = SexEdit->Canvas()) FBase.DrawCodeCell(*canvas, {text}, col, int(state), rect, 0, row);
    };
    // The picture alone shows the value.
    SexEdit->SetCaption(QString());

    AddCaption(DetailsPage, Caption(kStimulusData), 340, 66, 300);
    // The button shows the stimulator module's icon and description, set in ShowDetails; pushing
    // it edits the stimulus settings.
    StimulusButton = MakeScreenButton(DetailsPage, QString(), QRect(340, 84, 440, 44));
    StimulusButton->OnPush = [this](QObject*) { StimulusButtonPush(); };
    StimulusDataLabel = new QLabel(DetailsPage);
    StimulusDataLabel->setGeometry(340, 130, 440, 22);
    // Read-only view of the settings as SetStimulusData describes them: one row per parameter,
    // three columns.
    ParameterGrid = new QTableWidget(0, 3, DetailsPage);
    ParameterGrid->setGeometry(340, 154, 440, 366);
    ParameterGrid->setHorizontalHeaderLabels({QStringLiteral("Parameters"), QStringLiteral("Value"),
                                              QStringLiteral("Units")});
    ParameterGrid->verticalHeader()->hide();
    ParameterGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ParameterGrid->setColumnWidth(0, 190);
    ParameterGrid->setColumnWidth(1, 150);
    ParameterGrid->horizontalHeader()->setStretchLastSection(true);

    auto* values = new QGroupBox(QStringLiteral("Normal Values"), DetailsPage);
    values->setGeometry(10, 128, 320, 200);
    AmplitudeEdit = AddCaptionedField(values, Caption(kAmpMean), 10, 20, 145);
    TimeEdit = AddCaptionedField(values, Caption(kTimeMean), 165, 20, 145);
    AgeEdit = AddCaptionedField(values, Caption(kAge), 10, 78, 145);
    PupilSizeEdit = AddCaptionedField(values, Caption(kPupilSize), 165, 78, 145);
    EthnicOriginEdit = AddCaptionedField(values, Caption(kOrigin), 10, 136, 145);
    ElectrodeTypeEdit = AddCaptionedField(values, Caption(kElectrode), 165, 136, 145);

    // The fields in this box are enabled only while the switch is down (ShowGroupEnabled).
    auto* group = new QGroupBox(QStringLiteral("Group Normal"), DetailsPage);
    group->setGeometry(10, 330, 320, 196);
    AverageRadio = AddCaptionedSwitch(group, QStringLiteral("Enabled"), 10, 20, 145);
    AverageRadio->OnPush = [this](QObject*) { AverageRadioPush(); };
    TotalNormalsEdit = AddCaptionedField(group, Caption(kTotals), 165, 20, 145);
    AgeRangeEdit = AddCaptionedField(group, Caption(kAgeRange), 10, 78, 145);
    PupilRangeEdit = AddCaptionedField(group, Caption(kPupilRange), 165, 78, 145);
    TimeDeviationEdit = AddCaptionedField(group, Caption(kTimeDeviation), 10, 136, 145);
    AmpDeviationEdit = AddCaptionedField(group, Caption(kAmpDeviation), 165, 136, 145);

    for (TTouchEdit* field : {AmplitudeEdit, TimeEdit, TimeDeviationEdit, AmpDeviationEdit}) {
        // The items string has no header: the field keeps its caption as its
        // description (the range message names it).
        const QString caption = field->Description();
        field->SetItemsString(kValueDescriptor);
        field->SetDescription(caption);
    }
    // Age and age range share the days descriptor; AgeText is what shows them in the list.
    for (TTouchEdit* field : {AgeEdit, AgeRangeEdit}) field->SetItemsString(kDaysDescriptor);
    TotalNormalsEdit->SetItemsString(QStringLiteral("1|IMNS:0:4:0:1:9999:1"));
    PupilSizeEdit->SetItemsString(kPupilItems);
    PupilRangeEdit->SetItemsString(kPupilItems);
    // Every table field reports its changes to ChangeData, which finds the column by the field.
    for (const TDetailField& detail : kDetailFields) {
        TTouchEdit* field = this->*detail.field;
        field->OnChange = [this, field](QObject*) { ChangeData(field); };
    }

    // Red text under the details, filled by ShowUseNote to warn when the tests would not use this
    // normal.
    UseNoteLabel = new QLabel(DetailsPage);
    UseNoteLabel->setObjectName(QStringLiteral("UseNoteLabel"));
    UseNoteLabel->setTextFormat(Qt::PlainText);
    UseNoteLabel->setWordWrap(true);
    UseNoteLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    UseNoteLabel->setGeometry(10, 528, 665, 64);
    QPalette warning = UseNoteLabel->palette();
    warning.setColor(QPalette::WindowText, QColor(176, 0, 0));
    UseNoteLabel->setPalette(warning);

    DetailsCloseButton = MakeScreenButton(DetailsPage, QStringLiteral("Close"), QRect(685, 530, 100, 60));
    DetailsCloseButton->OnPush = [this](QObject*) { CloseButtonPush(); };
}

// The threshold differs by action: New and Copy pass 3, Modify and Delete pass 2, the same limits
// Prepare uses to show those buttons.
bool TNormalsForm::Allowed(int32_t belowMode) { return OperatorModeBelow(FBase, this, belowMode); }

// ---- the list --------------------------------------------------------------------------------

void TNormalsForm::Prepare(const QString& methodModule, const QString& stimulusModule) {
    // The origin and electrode choices are set only when the DATABASE module is found; otherwise
    // they keep what they had.
    TGlobal& registry = FBase.Registry();
    if (const TModule* database = registry.FindModule(QStringLiteral("DATABASE"))) {
        EthnicOriginEdit->SetItemsString(ChoiceItems(database->Parameters().FindLine(QStringLiteral("Ethnic origin"))));
        ElectrodeTypeEdit->SetItemsString(ChoiceItems(registry.GetString(14)));
    }
    // An unknown method module leaves `markers` empty, so ChoiceItems gives the single-item list.
    QString markers;
    if (const TModule* method = registry.FindModule(methodModule))
        markers = method->Parameters().FindLine(QStringLiteral("Marker Names"));
    MarkerNameEdit->SetItemsString(ChoiceItems(markers));
    // The name filter: an empty choice first, and chosen.
    const QStringList names = MarkerNameEdit->Items();
    // The empty first item stands for no filter; it is chosen and FNameFilter cleared so the first
    // list is unfiltered.
    QStringList filter{QString()};
    for (const QString& name : names)
        if (!name.isEmpty()) filter << name;
    NameFilterCombo->SetItemsString(filter.join(QLatin1Char('|')) + QStringLiteral("|SRNU:0:40:0:0:0:0"));
    NameFilterCombo->SetItemIndex(0);
    FNameFilter.clear();

    // The registry mode sets which buttons show: Modify and Delete below 2, New below 3.
    const int32_t mode = registry.GetInteger(3);
    ModifyButton->setVisible(mode < 2);
    DeleteButton->setVisible(mode < 2);
    NewButton->setVisible(mode < 3);
    FMethod = methodModule;
    FStimulus = stimulusModule;
    Requery(-1, true);
    Notebook->setCurrentWidget(ListPage);
}

void TNormalsForm::Requery(int32_t sortColumn, bool keepPosition) {
    // -1 also clears the stored sort column, so a filter change drops the sort order chosen with
    // the header buttons.
    if (sortColumn == -1) Normals().Sort.column = -1;
    Normals().BuildList(sortColumn, FBase.Registry().GetInteger(7), FTotals, FNameFilter, FSexFilter, FMethod,
                        FStimulus, keepPosition);
    UpdateButtons();
}

void TNormalsForm::UpdateButtons() {
    // With no rows the buttons that need a current normal are disabled; New and Close stay
    // enabled.
    const bool rows = !Normals().IsEmpty();
    for (QWidget* button : std::initializer_list<QWidget*>{ModifyButton, DeleteButton, ExportButton, UpButton,
                                                           DownButton, FirstButton, LastButton, CopyButton})
        button->setEnabled(rows);
    NormalGrid->update();
}

// Pushed by the header button of that sort number, keeping the current position.
void TNormalsForm::normalOrderPush(int32_t sortNumber) { Requery(sortNumber, true); }

void TNormalsForm::NewButtonPush() {
    // A new normal opens with number 0; OpenRecord creates it.
    if (!Allowed(3)) return;
    OpenRecord(0, true, false);
}

void TNormalsForm::CopyButtonPush() {
    if (Normals().IsEmpty() || !Allowed(3)) return;
    OpenRecord(Normals().CurrentNumber(), false, true);
}

void TNormalsForm::ModifyButtonPush() {
    if (Normals().IsEmpty() || !Allowed(2)) return;
    OpenRecord(Normals().CurrentNumber(), false, false);
}

void TNormalsForm::DeleteButtonPush() {
    if (Normals().IsEmpty() || !Allowed(2)) return;
    // Only answer 6 deletes; any other answer leaves the row.
    if (TouchMessageDlg(this, QString(), QStringLiteral("Are your sure you want to delete the current normal"), 36) !=
        6)
        return;
    try {
        Normals().DeleteCurrent();
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
    // Runs also after a failed delete, so the buttons follow the list as it is.
    UpdateButtons();
}

void TNormalsForm::ExportButtonPush() {
    if (Normals().IsEmpty()) return;
    TransferNormals(FBase);
}

// ---- the details -------------------------------------------------------------------------------

void TNormalsForm::OpenRecord(int32_t normalNumber, bool isNew, bool copy) {
    // A stimulator that fails to load is reported and left null; the details then open without the
    // stimulus grid and the stimulus button does nothing.
    FStimulator.reset();
    try {
        if (!FStimulus.isEmpty()) FStimulator = std::make_unique<TDLLSTIMULUS>(FStimulus, GLOBALCommand);
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
    int32_t number = normalNumber;
    // New and copied normals are saved before editing, so the details page always edits a row that
    // exists.
    if (isNew || copy) {
        TNORMALRECORD record;
        if (copy) {
            if (!Normals().OpenNormal(normalNumber, false) || !Normals().CopyToRecord(record)) return;
            // Clearing the record number makes the save create a new row rather than overwrite the
            // source.
            record.SetInteger(TNORMALRECORD::RecordNumber, 0);
        } else {
            QString settings;
            try {
                // A new normal starts with the stimulator's settings, or empty settings if it has
                // none or fails.
                if (FStimulator) settings = FStimulator->GetSettings(1);
            } catch (const ETAMRIXERROR& e) {
                TouchMessageDlg(this, QString(), e.Message(), 48);
            }
            record.SetString(TNORMALRECORD::StimulusModuleData, settings);
            record.SetString(TNORMALRECORD::MethodModule, FMethod);
            record.SetString(TNORMALRECORD::StimulatorModule, FStimulus);
        }
        // 0 means the save made no row, and the form stays on the list.
        number = Normals().SaveNormal(record, true);
        if (number == 0) {
            FStimulator.reset();
            return;
        }
    }
    // Opens the row for editing; if that fails the details page is not shown.
    if (!Normals().OpenNormal(number, true)) {
        FStimulator.reset();
        return;
    }
    FNumber = number;
    // Only a new normal is flagged, so only its row is deleted when FinishEdit does not save it.
    FNew = isNew;
    FModified = false;
    NewBox->SetDown(FNew);
    ModifiedBox->SetDown(false);
    ShowDetails();
    Notebook->setCurrentWidget(DetailsPage);
}

void TNormalsForm::ShowDetails() {
    // Guards ChangeData and AverageRadioPush against the changes that SetText and the switch cause
    // while the row is shown.
    FLoading = true;
    const TDatabaseRow& row = Normals().TANORMALS;
    NormalNoLabel->setText(QStringLiteral("Normal No: ") + SiteNumberText(FNumber));
    LastUpdatedLabel->setText(QStringLiteral("Last Updated: ") + DateToText(row.DateTime(QStringLiteral("LAST_UPDATED"))));
    for (const TDetailField& detail : kDetailFields) {
        const QVariant value = row.Value(*detail.column);
        QString text = value.toString();
        // A thousandths column shows its value in units, e.g. a stored 1500 as 1.5.
        if (detail.thousandths) text = ThousandthsText(value.toInt());
        else if (detail.integer) text = QString::number(value.toInt());
        TTouchEdit* field = this->*detail.field;
        // Limits the field to what the column can take before the text goes in.
        LimitToColumn(*field, row, *detail.column);
        field->SetText(text);
        // A choice shows its item (and its picture).
        const int item = field->Items().indexOf(text);
        // Only a field with a choice list moves its selection, and only when the text is one of
        // its items.
        if (field->Items().size() > 1 && item >= 0) field->SetItemIndex(item);
    }
    QPixmap icon = ModuleIcon(FBase.Registry(), FStimulus, 36);
    StimulusButton->SetGlyph(icon);
    const TModule* module = FBase.Registry().FindModule(FStimulus);
    StimulusButton->SetCaption(module ? module->GetKey(TModule::KeyDescription) : FStimulus);
    SetStimulusData(row.Value(kStimulusData).toString());
    // The group switch follows the stored total: more than one normal means a group.
    ShowGroupEnabled(row.Value(kTotals).toInt() > 1);
    FLoading = false;
    // Runs after FLoading is cleared, from the switch and fields just shown.
    ShowUseNote();
}

void TNormalsForm::ShowUseNote() {
    const TDatabaseRow& row = Normals().TANORMALS;
    // Takes the switch and typed total from the screen, an unreadable total counting as 1, but the
    // stimulus data from the row, or empty when the row is closed.
    UseNoteLabel->setText(NormalUseNote(AverageRadio->GetDown(), TextToIntDef(TotalNormalsEdit->GetText(), 1),
                                        row.IsOpen() ? row.Value(kStimulusData).toString() : QString()));
}

void TNormalsForm::ChangeData(TTouchEdit* field) {
    // Only edits by the operator on an open row count; loading and a closed row change nothing.
    if (FLoading || !Normals().TANORMALS.Editing()) return;
    for (const TDetailField& detail : kDetailFields) {
        // The loop stops at no entry, but only the entry for this field passes this check.
        if (this->*detail.field != field) continue;
        const QString text = field->GetText();
        QVariant value;
        if (detail.thousandths) {
            const std::optional<int32_t> thousandths = ThousandthsValue(text);
            if (!thousandths) {
                // Refused with the field's own range; the stored value comes back.
                TATTRIBUTES& range = field->Attributes();
                TouchMessageDlg(this, QString(),
                                QStringLiteral("%1 is not a valid value for %2. The allowed range is %3 to %4")
                                    .arg(text, field->Description(), FormatGeneral(range.GetReal(TATTRIBUTES::Minimum)),
                                         FormatGeneral(range.GetReal(TATTRIBUTES::Maximum))),
                                48);
                // The restore is wrapped in FLoading so its own OnChange is ignored.
                FLoading = true;
                field->SetText(ThousandthsText(Normals().TANORMALS.Value(*detail.column).toInt()));
                FLoading = false;
                return;
            }
            value = *thousandths;
        } else if (detail.integer) {
            value = TextToIntDef(text, 0);
        } else {
            // Empty text is stored as null rather than an empty string.
            value = text.isEmpty() ? QVariant() : QVariant(text);
        }
        try {
            // A refused value is reported and the form stays unmodified.
            Normals().TANORMALS.SetValue(*detail.column, value);
        } catch (const ETAMRIXERROR& e) {
            TouchMessageDlg(this, QString(), e.Message(), 48);
            return;
        }
    }
    FModified = true;
    ModifiedBox->SetDown(true);
    ShowUseNote();
}

void TNormalsForm::SetStimulusData(const QString& settings) {
    StimulusDataLabel->setText(settings);
    ParameterGrid->setRowCount(0);
    // Without a stimulator or settings the grid stays empty and only the raw settings show.
    if (!FStimulator || settings.isEmpty()) return;
    TMODULELIST lines;
    try {
        FStimulator->DescribeSettings(0, QString(), settings, lines);
    } catch (const ETAMRIXERROR&) {
        return;
    }
    // The description comes four lines per parameter and the first three fill the row; e.g. 10
    // lines give 2 rows and the last 2 lines are not shown.
    const int count = lines.Count() / 4;
    ParameterGrid->setRowCount(count);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) ParameterGrid->setItem(i, c, new QTableWidgetItem(lines.GetLine(i * 4 + c)));
}

// Sets the switch and enables the group fields; the row itself changes only on save.
void TNormalsForm::ShowGroupEnabled(bool on) {
    AverageRadio->SetDown(on);
    for (TTouchEdit* field : {TotalNormalsEdit, AgeRangeEdit, TimeDeviationEdit, AmpDeviationEdit, PupilRangeEdit})
        field->SetEnabled(on);
}

// The view and note follow the switch at once, while FModified is set only while editing and not
// loading.
void TNormalsForm::AverageRadioPush() {
    ShowGroupEnabled(AverageRadio->GetDown());
    ShowUseNote();
    if (FLoading || !Normals().TANORMALS.Editing()) return;
    FModified = true;
    ModifiedBox->SetDown(true);
}

void TNormalsForm::StimulusButtonPush() {
    // Needs a stimulator and an open edit; otherwise the push is ignored.
    if (!FStimulator || !Normals().TANORMALS.Editing()) return;
    QString settings = Normals().TANORMALS.Value(kStimulusData).toString();
    const QString before = settings;
    try {
        // Only result 1 goes on; any other leaves the settings as they were.
        if (FStimulator->ShowDialog(settings, 64, 0) != 1) return;
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
        return;
    }
    // Settings that differ only in letter case count as unchanged.
    if (settings.compare(before, Qt::CaseInsensitive) == 0) return;
    // Empty settings are stored as null, as in ChangeData.
    Normals().TANORMALS.SetValue(kStimulusData, settings.isEmpty() ? QVariant() : QVariant(settings));
    SetStimulusData(settings);
    FModified = true;
    ModifiedBox->SetDown(true);
    ShowUseNote();
}

// Returns false to keep the details page open; true once the row is saved or dropped, the list
// relocated and the edit state cleared.
bool TNormalsForm::FinishEdit() {
    TDatabaseRow& row = Normals().TANORMALS;
    bool saved = false;
    if (FModified) {
        const int answer = TouchMessageDlg(this, QString(),
                                           QStringLiteral("Normal details have changed, do you wish to save them"), 35);
        // Answer 2 keeps editing; answer 6 saves; any other drops the changes below.
        if (answer == 2) return false;
        if (answer == 6) {
            // The name is required: with it empty nothing is saved and the page stays.
            if (row.Value(kName).toString().isEmpty()) {
                TouchMessageDlg(this, QString(), QStringLiteral("You must fill in the normal name"), 48);
                return false;
            }
            try {
                // With the group switch off the total is forced to 1 before the save, since the
                // switch alone does not write it.
                if (!AverageRadio->GetDown()) row.SetValue(kTotals, 1);
                Normals().StampAndPost();
                saved = true;
            } catch (const ETAMRIXERROR& e) {
                // The page stays with what was typed, the row in edit.
                TouchMessageDlg(this, QString(), SaveFailureText(row.Table(), e), 48);
                return false;
            }
        }
    }
    // Any edit not saved is cancelled so the row goes back to its stored values.
    if (!saved && row.IsOpen() && row.Editing()) row.Cancel();
    if (FNew && !saved) {
        try {
            // A new normal was saved when opened, so leaving it unsaved deletes that row; a failed
            // delete is reported and the list still reloads.
            Normals().CallDeleteNormal(FNumber, -1);
        } catch (const ETAMRIXERROR& e) {
            TouchMessageDlg(this, QString(), e.Message(), 48);
        }
        // The deleted normal cannot be located, so 0 is passed; otherwise the list returns to the
        // normal just edited.
        Normals().ReloadAndLocate(0);
    } else {
        Normals().ReloadAndLocate(FNumber);
    }
    // Closed only after the reload, which still needs FNumber.
    row.Close();
    UpdateButtons();
    FNew = false;
    FModified = false;
    FNumber = 0;
    FStimulator.reset();
    return true;
}

void TNormalsForm::CloseButtonPush() {
    // The list page returns only when FinishEdit lets the details go.
    if (FinishEdit()) Notebook->setCurrentWidget(ListPage);
}

void TNormalsForm::reject() {
    // Closing the dialog from the details page goes through FinishEdit too; when it refuses, the
    // dialog stays open.
    if (Notebook->currentWidget() == DetailsPage && !FinishEdit()) return;
    done(1);
}

// ---- entry ------------------------------------------------------------------------------------------

void TransferNormals(TSQLBASE& base) { base.ShowTransferOptions(3); }

// Runs the form modally; Prepare must come before exec, which returns the code given to done.
int ShowNormalsScreen(TSQLBASE& base, const QString& methodModule, const QString& stimulusModule) {
    TNormalsForm form(base);
    form.Prepare(methodModule, stimulusModule);
    return form.exec();
}
