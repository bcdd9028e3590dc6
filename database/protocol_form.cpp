// The protocol screen.
#include "database/protocol_form.h"

#include "core/conversions.h"
#include "core/database_records.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/dll_module.h"
#include "core/host_command.h"
#include "core/module.h"
#include "core/module_list.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"
#include "database/field_captions.h"
#include "database/protocol_module.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "platform/termination_signals.h"
#include "touchkit/db_controls.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QtDebug>

namespace {

// An extra module-filter choice, offered after the empty (no filter) entry and before the
// available modules.
const QString kCompatible = QStringLiteral("Compatible Protocols");
// Appended by ItemsWith as the last '|' item of every choice list built in this file; its fields
// are not read here.
const QString kChoiceDescriptor = QStringLiteral("SRNS:0:30:1:0:0:0");
// Bit of PROTOCOL_FLAGS that marks a protocol hidden. It drives the list marker, the Show Hidden
// filter and the details page's hide switch.
constexpr int kHiddenBit = 2;
// List columns of the headings (Totals orders by the patient's total).
const int kHeadingColumns[7] = {0, 1, 4, 5, 6, 7, 8};

// Lets the unique_ptr in ParametersButtonPush release the transfer buffer through
// FreeTransferBuffer on every exit, including the early return when the dialog is not accepted and
// a thrown ETAMRIXERROR.
struct BufferFree {
    void operator()(TTRANSFERBUFFER* buffer) const { FreeTransferBuffer(buffer); }
};

// Joins the items with '|' and adds the descriptor as the last item. For example, {"1","2"} gives
// "1|2|" followed by the descriptor; an empty list gives the descriptor alone.
QString ItemsWith(const QStringList& items, const QString& descriptor) {
    QStringList all = items;
    all << descriptor;
    return all.join(QLatin1Char('|'));
}

}  // namespace

// BuildForm must run first: its MakeNotebook call creates ProtocolsPage and MethodPage, and
// BuildDetails places its controls on MethodPage.
TProtocolForm::TProtocolForm(TSQLBASE& base, QWidget* owner) : TDatabaseForm(base, owner) {
    setObjectName(QStringLiteral("ProtocolForm"));
    setWindowTitle(QStringLiteral("Protocol Database"));
    setFixedSize(800, 600);
    BuildForm();
    BuildDetails();
}

// FEdit's temp files, written by copies and by the parameters dialog, are removed only here.
TProtocolForm::~TProtocolForm() { FEdit.DeleteTempFiles(); }

void TProtocolForm::BuildForm() {
    Notebook = MakeNotebook(this, ProtocolsPage, MethodPage);
    QWidget* page = ProtocolsPage;

    const QString headings[7] = {QStringLiteral("Method"),   QStringLiteral("Stimulus"), QStringLiteral("Protocol Description"),
                                 QStringLiteral("Category"), QStringLiteral("Chans"),    QStringLiteral("Last Date"),
                                 QStringLiteral("Totals")};
    // There is one more edge than headings. The last, 790, is the grid's right edge (10 + 780).
    const int lefts[8] = {10, 84, 158, 384, 494, 554, 664, 790};
    // A heading push re-sorts through HeadingPush, which maps the heading's index to a list column
    // via kHeadingColumns.
    MakeHeadings(page, headings, lefts, Headings, [this](int i) { HeadingPush(i); });
    // The grid shows the TAProtocolGrid list and draws each row through PaintRow. The Prior and
    // Next buttons move that same list.
    Grid = new TListGrid(FBase.Protocols().TAProtocolGrid, 1, 10,
                         [this](QPainter& p, const QRect& cell, const QSqlRecord& row, bool current) {
                             PaintRow(p, cell, row, current);
                         },
                         page);
    Grid->setGeometry(10, 40, 780, 340);

    MakeFormLabel(page, QStringLiteral("Method & Stimulus Filter"), QRect(10, 386, 220, 18));
    ModuleFilterEdit = new TTouchEdit(page);
    ModuleFilterEdit->setGeometry(10, 404, 220, 36);
    ModuleFilterEdit->SetReadOnly(true);
    // Both filter edits and the Show Hidden radio feed FilterChange, which reads all three
    // controls again and rebuilds the list.
    ModuleFilterEdit->OnChange = [this](QObject*) { FilterChange(); };
    // Module names in the filter's choices are drawn with their icon and description by
    // DrawModuleCell.
    ModuleFilterEdit->OnDrawCell = [this](QObject*, int, int, int, const QString& text, const QRect& rect, int state) {
        DrawModuleCell(ModuleFilterEdit, text, rect, state);
    };
    MakeFormLabel(page, QStringLiteral("Category Filter"), QRect(240, 386, 160, 18));
    CategoryFilterEdit = new TTouchEdit(page);
    CategoryFilterEdit->setGeometry(240, 404, 160, 36);
    CategoryFilterEdit->SetReadOnly(true);
    CategoryFilterEdit->SetCapsOnly(true);
    CategoryFilterEdit->OnChange = [this](QObject*) { FilterChange(); };
    MakeFormLabel(page, QStringLiteral("Show Hidden"), QRect(410, 386, 110, 18));
    ShowHiddenRadio = new TTouchRadio(page);
    ShowHiddenRadio->move(410, 406);
    ShowHiddenRadio->OnPush = [this](QObject*) { FilterChange(); };

    // Three rows of buttons at y1, y2 and y3, each w by h, 96 pixels apart horizontally.
    const int w = 92, h = 44, y1 = 450, y2 = 500, y3 = 550;
    NewButton = MakeFormButton(page, QStringLiteral("New"), QRect(10, y1, w, h), [this]() { NewButtonPush(); });
    ModifyButton = MakeFormButton(page, QStringLiteral("Modify"), QRect(106, y1, w, h), [this]() { ModifyButtonPush(); });
    CopyButton = MakeFormButton(page, QStringLiteral("Copy"), QRect(202, y1, w, h), [this]() { CopyButtonPush(); });
    DeleteButton = MakeFormButton(page, QStringLiteral("Delete"), QRect(298, y1, w, h), [this]() { DeleteButtonPush(); });
    NormalsButton =
        MakeFormButton(page, QStringLiteral("Normals"), QRect(10, y2, w, h), [this]() { NormalsButtonPush(); });
    TransferButton =
        MakeFormButton(page, QStringLiteral("Transfer"), QRect(106, y2, w, h), [this]() { TransferButtonPush(); });
    // Two button widths plus the gap (92 * 2 + 4 = 188), so Old Tests ends at 390, where Delete
    // ends above it.
    OldTestsButton = MakeFormButton(page, QStringLiteral("Old Tests"), QRect(202, y2, w * 2 + 4, h),
                                    [this]() { OldTestsButtonPush(); });
    // The repeat buttons move the grid's list directly; the enabled state set by UpdateButtons
    // stays as it is, since moving does not change whether rows exist.
    PriorButton = MakeRepeatButton(FBase, page, QStringLiteral("Prior"), QRect(10, y3, w, h),
                                   [this]() { FBase.Protocols().TAProtocolGrid.Prior(); });
    NextButton = MakeRepeatButton(FBase, page, QStringLiteral("Next"), QRect(106, y3, w, h),
                                  [this]() { FBase.Protocols().TAProtocolGrid.Next(); });
    BackButton = MakeFormButton(page, QStringLiteral("Back"), QRect(202, y3, w, h), [this]() { BackButtonPush(); });
    RunButton = MakeFormButton(page, QStringLiteral("Run"), QRect(600, 450, 190, 144), [this]() { RunButtonPush(); });
    RunButton->setStyleSheet(QStringLiteral("font-size: 20pt;"));
}

void TProtocolForm::BuildDetails() {
    QWidget* page = MethodPage;
    NewBox = new QCheckBox(QStringLiteral("New"), page);
    NewBox->setGeometry(10, 8, 70, 24);
    // The New and Modified boxes are indicators only. EditProtocol, ShowModified and CloseDetails
    // set them; the user cannot.
    NewBox->setEnabled(false);
    ModifiedBox = new QCheckBox(QStringLiteral("Modified"), page);
    ModifiedBox->setGeometry(80, 8, 100, 24);
    ModifiedBox->setEnabled(false);
    MakeFormLabel(page, QStringLiteral("Protocol No:"), QRect(190, 8, 100, 24));
    NumberLabel = MakeFormLabel(page, QString(), QRect(290, 8, 100, 24));
    MakeFormLabel(page, QStringLiteral("Compatibility Code:"), QRect(400, 8, 150, 24));
    CompatibilityLabel = MakeFormLabel(page, QString(), QRect(550, 8, 100, 24));
    MakeFormLabel(page, QStringLiteral("Last Updated:"), QRect(10, 36, 110, 24));
    UpdatedLabel = MakeFormLabel(page, QString(), QRect(120, 36, 120, 24));

    // Every detail combo is bound to TAProtocol, the protocol row that EditProtocol opens for
    // editing.
    TDataSource* row = &FBase.Protocols().TAProtocol;
    // Each field gets its caption from FieldCaption. `choice` makes the combo read only, so its
    // value comes from its list; only Description is created with free text.
    auto field = [&](const QString& column, int y, int width, bool choice) {
        const QString label = FieldCaption(QStringLiteral("PROTOCOL"), column);
        MakeFormLabel(page, label, QRect(10, y, 200, 40));
        auto* edit = new TDBCOMBO(page);
        edit->setGeometry(210, y, width, 40);
        edit->SetReadOnly(choice);
        edit->SetDescription(label);
        edit->SetDataSource(row);
        edit->SetDataField(column);
        return edit;
    };
    MethodEdit = field(QStringLiteral("METHOD_MODULE"), 80, 300, true);
    StimulusEdit = field(QStringLiteral("STIMULUS_MODULE"), 130, 300, true);
    ChannelsEdit = field(QStringLiteral("TOTAL_CHANNELS"), 180, 120, true);
    CategoryEdit = field(QStringLiteral("CATEGORY"), 230, 300, true);
    CategoryEdit->SetCapsOnly(true);
    DescriptionEdit = field(QStringLiteral("DESCRIPTION"), 280, 570, false);
    DescriptionEdit->SetItemsString(QStringLiteral("SRNS:0:255:1:0:0:0"));
    // The method and stimulus choices are drawn with module icons, like the module filter.
    for (TDBCOMBO* edit : {MethodEdit, StimulusEdit})
        edit->OnDrawCell = [this, edit](QObject*, int, int, int, const QString& text, const QRect& rect, int state) {
            DrawModuleCell(edit, text, rect, state);
        };
    MethodEdit->OnChange = [this](QObject*) { MethodPicked(); };
    StimulusEdit->OnChange = [this](QObject*) { StimulusPicked(); };
    ChannelsEdit->OnChange = [this](QObject*) { ChannelsPicked(); };
    // Any Category or Description change sets DetailsMarker. Once it is set, MethodPicked,
    // StimulusPicked and ChannelsPicked no longer clear their markers when the original value is
    // picked back.
    for (TDBCOMBO* edit : {CategoryEdit, DescriptionEdit})
        edit->OnChange = [this](QObject*) {
            FMarkers[DetailsMarker] = true;
            ShowModified();
        };
    MakeFormLabel(page, FieldCaption(QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_FLAGS")),
                  QRect(10, 336, 200, 30));
    HideRadio = new TTouchRadio(page);
    HideRadio->move(210, 336);
    HideRadio->OnPush = [this](QObject*) { HideRadioPush(); };

    ParametersButton = MakeFormButton(page, QStringLiteral("Parameters"), QRect(10, 520, 180, 60),
                                      [this]() { ParametersButtonPush(); });
    CloseButton = MakeFormButton(page, QStringLiteral("Close"), QRect(610, 520, 180, 60), [this]() { CloseDetails(); });

    // Calls ShowDetailHeader whenever TAProtocol tells its links, keeping the number,
    // compatibility and date labels in step with the row.
    FRowLink = std::make_unique<TCallbackLink>([this](const QString&) { ShowDetailHeader(); });
    FRowLink->SetDataSource(row);
}

// ---- preparing ------------------------------------------------------------------------------

int TProtocolForm::ConsoleChannels() const { return GLOBALCommand(-1, 0, HostChannelCount, 0, 0); }

// Order matters: the filter and choice lists are set up first, then BuildList reads FModuleFilter,
// FCategoryFilter and FShowHidden to build the list.
void TProtocolForm::Prepare(int32_t subjectNumber) {
    TGlobal& registry = FBase.Registry();
    FSubjectNumber = subjectNumber;
    // Hidden protocols are left out again each time the screen is prepared, while the module
    // filter is kept from the last visit.
    FShowHidden = false;
    ShowHiddenRadio->SetDown(false);

    // The module walk, in registry order.
    TModuleWalk walk = WalkModules(registry);
    const QStringList& methods = walk.methods;
    // Filter choices: an empty entry (no filter), kCompatible, then each available module from the
    // walk.
    QStringList filters = QStringList{QString(), kCompatible} + walk.available;
    FMethodExclusions = walk.methodExclusions;
    FStimulusExclusions = walk.stimulusExclusions;
    ModuleFilterEdit->SetItemsString(ItemsWith(filters, kChoiceDescriptor));
    ModuleFilterEdit->SetText(FModuleFilter);
    MethodEdit->SetItemsString(ItemsWith(methods, kChoiceDescriptor));
    // The first method and its stimuli are preselected, so a New pushed on an empty list still has
    // modules to default to.
    if (!methods.isEmpty()) {
        MethodEdit->SetItemIndex(0);
        FillStimulusChoices(methods.first(), QString());
    }

    // Categories.
    QString categories = QStringLiteral("|") + kChoiceDescriptor;
    QString categoryFilter;
    if (TModule* database = registry.DatabaseModule()) {
        // The part of the "Protocol Category" line after '=' becomes the choice list, behind a
        // leading '|' that gives an empty first choice. For example, "Protocol Category=A|B" gives
        // "|A|B". Without '=' the default, an empty choice plus the descriptor, stays.
        const QString line = database->Parameters().FindLine(QStringLiteral("Protocol Category"));
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0) categories = QStringLiteral("|") + line.mid(eq + 1);
        categoryFilter = database->Parameters().GetCurrentValue(QStringLiteral("Protocol Category Filter"));
    }
    CategoryEdit->SetItemsString(categories);
    CategoryEdit->SetItemIndex(0);
    CategoryFilterEdit->SetItemsString(categories);
    CategoryFilterEdit->SetText(categoryFilter);
    FCategoryFilter = categoryFilter;

    // Channels 1 to the console's count.
    QStringList channels;
    // A console count of 4 gives the choices 1|2|3|4 plus the descriptor; a count below 1 gives
    // none.
    for (int i = 1; i <= ConsoleChannels(); ++i) channels << QString::number(i);
    ChannelsEdit->SetItemsString(ItemsWith(channels, kChoiceDescriptor));

    // Rights.
    const int mode = OperatorMode();
    // The editing buttons are shown only below mode 2 and Run only below mode 3. The push handlers
    // check the same levels again through Refused.
    for (TTouchBtn* button : {NewButton, DeleteButton, CopyButton, ModifyButton, NormalsButton})
        button->setVisible(mode < 2);
    RunButton->setVisible(mode < 3);

    // Starts sorted on list column 0, the Method column.
    BuildList(0, true);
    Notebook->setCurrentWidget(ProtocolsPage);
}

void TProtocolForm::BuildList(int32_t sortColumn, bool keepPosition) {
    FBase.Protocols().BuildList(FSubjectNumber, sortColumn, FBase.Registry().GetInteger(7), FModuleFilter,
                                FCategoryFilter, FMethodExclusions, FStimulusExclusions, FShowHidden, keepPosition);
    UpdateButtons();
    Grid->update();
}

void TProtocolForm::UpdateButtons() {
    // An empty list disables the row buttons. Old Tests and Run also need a current patient in the
    // subjects list.
    const bool rows = !FBase.Protocols().IsEmpty();
    for (TTouchBtn* button : {ModifyButton, DeleteButton, CopyButton, TransferButton, NormalsButton})
        button->SetEnabled(rows);
    PriorButton->SetEnabled(rows);
    NextButton->SetEnabled(rows);
    const bool patient = rows && !FBase.Subjects().IsEmpty();
    OldTestsButton->SetEnabled(patient);
    RunButton->SetEnabled(patient);
}

// Heading index to list column. For example, heading 6 (Totals) sorts on column 8.
void TProtocolForm::HeadingPush(int heading) { BuildList(kHeadingColumns[heading], true); }

void TProtocolForm::FilterChange() {
    FModuleFilter = ModuleFilterEdit->GetText();
    FCategoryFilter = CategoryFilterEdit->GetText();
    FShowHidden = ShowHiddenRadio->GetDown();
    FBase.Protocols().Sort.column = -1;
    BuildList(-1, true);
}

// ---- drawing -------------------------------------------------------------------------------

void TProtocolForm::PaintRow(QPainter& painter, const QRect& cell, const QSqlRecord& row, bool current) {
    PaintModuleRow(painter, FBase.Registry(), cell, row, current, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::WindowText));
    PaintRowText(painter, cell, 152, 360, row.value(QStringLiteral("DESCRIPTION")).toString());
    // The hidden marker.
    const QRect marker(cell.left() + 362, cell.top() + (cell.height() - 8) / 2, 8, 8);
    // The 8-pixel square at x 362 is filled 1 pixel inside its edge only when the hidden bit is
    // set.
    if (row.value(QStringLiteral("PROTOCOL_FLAGS")).toInt() & kHiddenBit)
        painter.fillRect(marker.adjusted(1, 1, -1, -1), Qt::black);
    PaintRowText(painter, cell, 376, 482, row.value(QStringLiteral("CATEGORY")).toString());
    PaintRowText(painter, cell, 486, 540, row.value(QStringLiteral("TOTAL_CHANNELS")).toString(), Qt::AlignHCenter);
    PaintRowText(painter, cell, 546, 652, ListDateText(row.value(QStringLiteral("LAST_DATE"))));
    // The Totals column reads "patients / tests" for the protocol.
    PaintRowText(painter, cell, 656, 778,
                 row.value(QStringLiteral("SUBJECT_TOTAL")).toString() + QStringLiteral(" / ") +
                     row.value(QStringLiteral("TESTS_TOTAL")).toString());
}

void TProtocolForm::DrawModuleCell(TTouchEdit* field, const QString& text, const QRect& rect, int state) {
    QPainter* painter = field->Canvas();
    // Without a canvas there is nothing to draw on, so the cell stays blank.
    if (!painter) return;
    // An empty text, or a name the registry does not know, is drawn as plain text indented 5
    // pixels.
    TModule* module = text.isEmpty() ? nullptr : FBase.Registry().FindModule(text);
    if (!module) {
        field->DrawCellText(rect.adjusted(5, 0, 0, 0), text, state);
        return;
    }
    // The icon is at most 32 pixels and 4 less than the cell height; a 30-pixel cell gets a
    // 26-pixel icon.
    const QPixmap icon = ModuleIcon(FBase.Registry(), text, std::min(32, rect.height() - 4));
    int left = rect.left() + 4;
    if (!icon.isNull()) {
        painter->drawPixmap(left, rect.top() + (rect.height() - icon.height()) / 2, icon);
        left += icon.width() + 4;
    }
    // The module's description is shown in place of its name when it has one.
    const QString description = module->GetKey(TModule::KeyDescription);
    field->DrawCellText(QRect(left, rect.top(), rect.right() - left, rect.height()),
                        description.isEmpty() ? text : description, state);
}

// ---- buttons of the list ------------------------------------------------------------------

bool TProtocolForm::CurrentModulesPass() {
    // Modify, Copy and Normals act only when both the method and the stimulus module of the
    // current protocol pass the registry's check.
    TDMProtocol& protocols = FBase.Protocols();
    if (protocols.IsEmpty()) return false;
    return FBase.Registry().CheckModule(protocols.CurrentMethodModule()) &&
           FBase.Registry().CheckModule(protocols.CurrentStimulusModule());
}

void TProtocolForm::NewButtonPush() {
    if (Refused(2)) return;
    // Number 0 with isNew: EditProtocol creates and saves a fresh row at once to obtain its
    // number.
    EditProtocol(0, true, false);
}

void TProtocolForm::ModifyButtonPush() {
    if (Refused(2) || !CurrentModulesPass()) return;
    EditProtocol(FBase.Protocols().CurrentNumber(), false, false);
}

void TProtocolForm::CopyButtonPush() {
    if (Refused(2) || !CurrentModulesPass()) return;
    EditProtocol(FBase.Protocols().CurrentNumber(), false, true);
}

void TProtocolForm::NormalsButtonPush() {
    if (Refused(2) || !CurrentModulesPass()) return;
    // Both module names are taken before RunHidden, from the protocol current at the push.
    const QString method = FBase.Protocols().CurrentMethodModule();
    const QString stimulus = FBase.Protocols().CurrentStimulusModule();
    RunHidden([&]() { FBase.ShowNormals(method, stimulus); });
}

void TProtocolForm::DeleteButtonPush() {
    if (Refused(2) || FBase.Protocols().IsEmpty()) return;
    bool testsOnly = false;
    // Only a protocol with tests gets the three-way question. Otherwise a plain yes/no
    // confirmation is enough.
    if (FBase.Protocols().CurrentTestsTotal() > 0) {
        const int flags = 6 | mfIconExclamation | mfDefaultMiddle | mfWithButtons;
        TMessageForm box(this,
                         QStringLiteral("WARNING!   You will lose all test data assigned to this protocol, do you want "
                                        "to continue with deleting"),
                         QStringLiteral("Tamrix"), QString(), flags);
        box.Buttonleft->SetCaption(QStringLiteral("Tests Only"));
        box.ButtonMiddle->SetCaption(QStringLiteral("Cancel"));
        box.ButtonRight->SetCaption(QStringLiteral("Protocol"));
        // Answer 1 (left, Tests Only) keeps the protocol and drops its tests. Answer 3 (right,
        // Protocol) deletes it all. Any other answer, Cancel included, stops.
        const int answer = TouchMessageResult(flags, box.exec());
        if (answer == 1)
            testsOnly = true;
        else if (answer != 3)
            return;
    } else if (TouchMessageDlg(this, QString(), QStringLiteral("Are your sure you want to delete the current protocol"),
                               36) != 6) {
        return;
    }
    // A failed delete is reported. The buttons and grid are refreshed on both paths, since the
    // list may have changed either way.
    try {
        FBase.Protocols().DeleteCurrent(testsOnly);
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
    UpdateButtons();
    Grid->update();
}

void TProtocolForm::OldTestsButtonPush() {
    if (FBase.Protocols().IsEmpty() || FBase.Subjects().IsEmpty()) return;
    const int32_t subject = FBase.Subjects().GetSubjectNumber();
    const int32_t protocol = FBase.Protocols().CurrentNumber();
    // The list is rebuilt, without keeping the position, only when RunHidden returns true; the
    // tests screen may have changed the totals.
    if (!RunHidden([&]() { FBase.ShowTests(subject, protocol, false); })) return;
    FBase.Protocols().Sort.column = -1;
    BuildList(-1, false);
}

void TProtocolForm::RunButtonPush() {
    if (Refused(3)) return;
    TDMProtocol& protocols = FBase.Protocols();
    if (protocols.IsEmpty()) {
        TouchMessageDlg(this, QString(), QStringLiteral("No protocol has been selected"), 48);
        return;
    }
    if (FBase.Subjects().IsEmpty()) {
        TouchMessageDlg(this, QString(), QStringLiteral("No subject has been selected"), 48);
        return;
    }
    // With registry option 11 set, the operator must confirm the current patient before the test
    // runs.
    if (FBase.Registry().GetOption(11)) {
        const QString question = QStringLiteral("Current patient is ") + FBase.Subjects().GetName() +
                                 QStringLiteral(". Is this correct for the test being performed");
        if (TouchMessageDlg(this, QString(), question, 36) != 6) return;
    }
    const int32_t protocol = protocols.CurrentNumber();
    TTESTRECORD record;
    // The record's temp files are deleted on every path after the protocol is copied, whether or
    // not the run happens.
    if (!protocols.OpenProtocol(protocol, false) || !protocols.CopyToRecord(record)) {
        record.DeleteTempFiles();
        return;
    }
    record.SetString(TTESTRECORD::Technician, FBase.Registry().GetString(0));
    // When RunHidden returns false, the list is not reloaded and the buttons are not updated.
    const bool stays = RunHidden([&]() { FBase.RunTestMethod(record, FSubjectNumber, 64); });
    record.DeleteTempFiles();
    if (!stays) return;
    // Reloaded so the run's new totals and last date show, with the same protocol current.
    protocols.ReloadAndLocate(protocol);
    UpdateButtons();
    Grid->update();
}

void TProtocolForm::TransferButtonPush() {
    if (FBase.Protocols().IsEmpty()) return;
    FBase.ShowTransferOptions(0);
}

// ---- the details page -----------------------------------------------------------------------

void TProtocolForm::EditProtocol(int32_t protocolNumber, bool isNew, bool isCopy) {
    // The three modes differ before the common part. New and Copy save a real row straight away to
    // get a number; CloseDetails and DiscardAtSignal delete that row again when it is not saved.
    TDMProtocol& protocols = FBase.Protocols();
    FMarkers.fill(false);
    FIsNew = isNew;
    FIsCopy = isCopy;
    NewBox->setChecked(isNew);
    ModifiedBox->setChecked(false);
    int32_t number = protocolNumber;
    if (isNew) {
        FEdit.SetInteger(TPROTOCOLRECORD::RecordNumber, 0);
        // Defaults come from the current list row, falling back to the combos' choices when that
        // row has none. A channel count of 0 becomes 1.
        QString method = protocols.CurrentMethodModule();
        QString stimulus = protocols.CurrentStimulusModule();
        QString extra = protocols.CurrentExtraModule();
        int32_t channels = protocols.CurrentTotalChannels();
        if (method.isEmpty()) method = MethodEdit->GetText();
        if (stimulus.isEmpty()) stimulus = StimulusEdit->GetText();
        // With no extra module from the list, the one the picked stimulus module includes is used.
        if (extra.isEmpty() && StimulusEdit->GetItemIndex() >= 0)
            if (TModule* module = FBase.Registry().FindModule(StimulusEdit->GetText()))
                extra = module->GetKey(TModule::KeyIncludeModule);
        if (channels == 0) channels = 1;
        FEdit.SetString(TPROTOCOLRECORD::MethodModule, method);
        FEdit.SetString(TPROTOCOLRECORD::StimulatorModule, stimulus);
        FEdit.SetString(4, extra);
        FEdit.SetString(TPROTOCOLRECORD::Category, protocols.CurrentCategory());
        FEdit.SetString(TPROTOCOLRECORD::Description, protocols.CurrentDescription());
        FEdit.SetInteger(TPROTOCOLRECORD::TotalChannels, channels);
        number = protocols.SaveProtocol(FEdit, true);
        // SaveProtocol returns 0 on failure; the details page then does not open.
        if (number == 0) return;
        // A new protocol starts with all three module markers set. CloseDetails will not save it
        // until ParametersButtonPush has run and cleared them.
        FMarkers[MethodMarker] = FMarkers[StimulusMarker] = FMarkers[ChannelsMarker] = true;
    } else if (isCopy) {
        // The source is opened without editing (false), copied into FEdit, and saved with record
        // number 0 as a new row.
        if (!protocols.OpenProtocol(protocolNumber, false) || !protocols.CopyToRecord(FEdit)) return;
        FEdit.SetInteger(TPROTOCOLRECORD::RecordNumber, 0);
        number = protocols.SaveProtocol(FEdit, true);
        if (number == 0) return;
    } else {
        if (!protocols.OpenProtocol(protocolNumber, true) || !protocols.CopyToRecord(FEdit)) return;
    }
    // The protocol, whether the same one for Modify or the new number, is opened for editing
    // (true) before the page shows.
    if (!protocols.OpenProtocol(number, true)) return;
    FEditNumber = number;
    FOpenMethod = FEdit.GetString(TPROTOCOLRECORD::MethodModule);
    FOpenStimulus = FEdit.GetString(TPROTOCOLRECORD::StimulatorModule);
    FOpenChannels = FEdit.GetInteger(TPROTOCOLRECORD::TotalChannels);
    // The choices of the stored method; the stored channel count is shown
    // whether or not it is one of them, and nothing counts as changed yet.
    FOpening = true;
    FillStimulusChoices(FOpenMethod, FOpenStimulus);
    FOpening = false;
    ChannelsEdit->SetValue(QString::number(FOpenChannels), false);
    // A protocol that already has tests keeps its method, stimulus and channels. New and Copy rows
    // have no tests, so they are never locked.
    FLocked = !isNew && !isCopy && protocols.CurrentTestsTotal() > 0;
    for (TDBCOMBO* edit : {MethodEdit, StimulusEdit, ChannelsEdit}) edit->SetEnabled(!FLocked);
    // FillStimulusChoices ran before FLocked was set for this protocol, so it may have enabled the
    // stimulus combo; this disables it again.
    if (FLocked) StimulusEdit->SetEnabled(false);
    HideRadio->SetDown(protocols.TAProtocol.Value(QStringLiteral("PROTOCOL_FLAGS")).toInt() & kHiddenBit);
    ShowModified();
    Notebook->setCurrentWidget(MethodPage);
}

void TProtocolForm::ShowDetailHeader() {
    const TDatabaseRow& row = FBase.Protocols().TAProtocol;
    if (!row.IsOpen()) return;
    NumberLabel->setText(RecordNumberText(row.Value(QStringLiteral("PROTOCOL_NO")).toInt()));
    CompatibilityLabel->setText(row.Value(QStringLiteral("COMPATIBILITY_CODE")).toString());
    const double updated = row.DateTime(QStringLiteral("LAST_UPDATED"));
    // An update date of 0 shows an empty label.
    UpdatedLabel->setText(updated == 0 ? QString() : FormatShortDate(DateTimeToQt(updated).date()));
}

void TProtocolForm::ShowModified() {
    bool any = false;
    // The Modified box is the OR of all the markers.
    for (bool marker : FMarkers) any = any || marker;
    ModifiedBox->setChecked(any);
}

void TProtocolForm::WriteRow(const QString& column, const QVariant& value) {
    TDatabaseRow& row = FBase.Protocols().TAProtocol;
    // Writes only while the row is open and in edit; otherwise the value is dropped.
    if (row.IsOpen() && row.Editing()) row.SetValue(column, value);
}

void TProtocolForm::FillChannelChoices(const QString& items) {
    const int limit = ConsoleChannels();
    QStringList choices;
    for (const QString& item : items.split(QLatin1Char('|'))) {
        // Items are taken in order and the loop stops at the first one above the console count, so
        // later items are dropped too. For example, "1|2|4|8" on a 4-channel console gives 1, 2
        // and 4; an unreadable item counts as 1.
        if (TextToIntDef(item.trimmed(), 1) > limit) break;
        choices << item.trimmed();
    }
    const QString before = ChannelsEdit->GetText();
    ChannelsEdit->SetItemsString(ItemsWith(choices, kChoiceDescriptor));
    int index = choices.indexOf(before);
    // A count the method does not offer gives way to the largest it offers
    // that is not above it (the smallest when all are): left empty, the
    // protocol's count would be stored as 0.
    if (index < 0 && !choices.isEmpty()) {
        // For example, a shown "6" with choices 1, 2 and 4 picks index 2 ("4"), and a shown ""
        // counts as 0 and picks index 0.
        const int shown = TextToIntDef(before.trimmed(), 0);
        index = 0;
        for (int i = 0; i < choices.size(); ++i)
            if (TextToIntDef(choices[i], 1) <= shown) index = i;
    }
    if (index >= 0)
        ChannelsEdit->SetItemIndex(index);
    else
        ChannelsEdit->SetText(QString());
    // A count changed by the new choices goes into the row and is marked through ChannelsPicked,
    // except while EditProtocol is opening the page.
    if (ChannelsEdit->GetText() != before && !FOpening) {
        WriteRow(QStringLiteral("TOTAL_CHANNELS"), TextToIntDef(ChannelsEdit->GetText(), 0));
        ChannelsPicked();
    }
}

void TProtocolForm::FillStimulusChoices(const QString& method, const QString& preferred) {
    TGlobal& registry = FBase.Registry();
    // An unknown method leaves the channel choices as they were.
    if (TModule* module = registry.FindModule(method)) FillChannelChoices(module->GetKey(TModule::KeyChannels));
    QStringList stimuli;
    for (int i = 0; i < registry.ModuleCount(); ++i) {
        TModule* module = registry.Module(i);
        // A stimulus is listed when its test-method key contains the method's name as text and the
        // module is available.
        if (!method.isEmpty() && module->GetKey(TModule::KeyTestMethod).contains(method) && module->IsAvailable())
            stimuli << module->Name();
    }
    StimulusEdit->SetItemsString(ItemsWith(stimuli, kChoiceDescriptor));
    // With no stimulus for the method, the combo is disabled and no index is set.
    if (stimuli.isEmpty()) {
        StimulusEdit->SetEnabled(false);
        return;
    }
    const int index = stimuli.indexOf(preferred);
    // The preferred stimulus is picked when listed, else the first.
    StimulusEdit->SetItemIndex(index >= 0 ? index : 0);
    StimulusEdit->SetEnabled(!FLocked);
}

void TProtocolForm::MethodPicked() {
    const QString method = MethodEdit->GetText();
    FillStimulusChoices(method, QString());
    // The stimulus may have changed with the method, so it is written to the row before the
    // markers are judged.
    WriteRow(QStringLiteral("STIMULUS_MODULE"), StimulusEdit->GetText());
    const QString stimulus = StimulusEdit->GetText();
    const bool existing = !FIsNew;
    // For an existing protocol, picking back the opened method, while the method was marked and no
    // details changed, clears the method marker, and the stimulus marker too when the stimulus
    // also matches. Any other pick sets the method marker, and the stimulus marker when the
    // stimulus differs from the opened one.
    if (existing && FMarkers[MethodMarker] && !FMarkers[DetailsMarker] && method == FOpenMethod) {
        FMarkers[MethodMarker] = false;
        if (stimulus == FOpenStimulus) FMarkers[StimulusMarker] = false;
    } else {
        FMarkers[MethodMarker] = true;
        if (stimulus != FOpenStimulus) FMarkers[StimulusMarker] = true;
    }
    StimulusPicked();
}

void TProtocolForm::StimulusPicked() {
    const bool existing = !FIsNew;
    // The marker is cleared only for an existing protocol, when it was already set, no details
    // changed and the opened stimulus is shown again. Every other case sets it.
    if (existing && FMarkers[StimulusMarker] && !FMarkers[DetailsMarker] && StimulusEdit->GetText() == FOpenStimulus)
        FMarkers[StimulusMarker] = false;
    else
        FMarkers[StimulusMarker] = true;
    ShowModified();
}

void TProtocolForm::ChannelsPicked() {
    const bool existing = !FIsNew;
    // The same rule as StimulusPicked, comparing the channel counts as numbers, where unreadable
    // text counts as 0.
    if (existing && FMarkers[ChannelsMarker] && !FMarkers[DetailsMarker] &&
        TextToIntDef(ChannelsEdit->GetText(), 0) == FOpenChannels)
        FMarkers[ChannelsMarker] = false;
    else
        FMarkers[ChannelsMarker] = true;
    ShowModified();
}

void TProtocolForm::HideRadioPush() {
    // Any push marks the hide switch as changed, even one that turns it back.
    FMarkers[HiddenMarker] = true;
    TDatabaseRow& row = FBase.Protocols().TAProtocol;
    if (row.IsOpen() && row.Editing()) {
        int flags = row.Value(QStringLiteral("PROTOCOL_FLAGS")).toInt();
        // For example, flags 5 with hide on become 7, and with hide off stay 5.
        flags = HideRadio->GetDown() ? flags | kHiddenBit : flags & ~kHiddenBit;
        row.SetValue(QStringLiteral("PROTOCOL_FLAGS"), flags);
    }
    ShowModified();
}

void TProtocolForm::ParametersButtonPush() {
    TDatabaseRow& row = FBase.Protocols().TAProtocol;
    if (!row.IsOpen()) return;
    const QString method = row.Value(QStringLiteral("METHOD_MODULE")).toString();
    const QString stimulus = row.Value(QStringLiteral("STIMULUS_MODULE")).toString();
    const QString extra = row.Value(QStringLiteral("EXTRA_MODULE")).toString();
    const int32_t channels = row.Value(QStringLiteral("TOTAL_CHANNELS")).toInt();
    // FEdit is filled from the row's current values, so the dialog sees combo choices not yet
    // saved.
    FEdit.SetString(TPROTOCOLRECORD::MethodModule, method);
    FEdit.SetString(TPROTOCOLRECORD::StimulatorModule, stimulus);
    FEdit.SetString(4, extra);
    FEdit.SetString(TPROTOCOLRECORD::Description, row.Value(QStringLiteral("DESCRIPTION")).toString());
    FEdit.SetString(TPROTOCOLRECORD::Category, row.Value(QStringLiteral("CATEGORY")).toString());
    FEdit.SetInteger(TPROTOCOLRECORD::TotalChannels, channels);
    FEdit.SetDateTime(TPROTOCOLRECORD::CreationDate, row.DateTime(QStringLiteral("CREATION_DATE")));
    // The compatibility code is worked out again from the modules and channel count now chosen.
    FEdit.SetInteger(TPROTOCOLRECORD::CompatibilityNumber, CompatibilityCode(method, stimulus, extra, channels));
    // Dialog mode, in this precedence: 16 when locked, 1 when the method changed, 4 when only the
    // stimulus changed, otherwise 8.
    int32_t flags = 8;
    if (FLocked)
        flags = 16;
    else if (FMarkers[MethodMarker])
        flags = 1;
    else if (FMarkers[StimulusMarker])
        flags = 4;
    try {
        std::unique_ptr<TTRANSFERBUFFER, BufferFree> buffer(AllocTransferBuffer());
        FEdit.SaveToBuffer(buffer.get());
        TDLLTESTMETHOD client(method, GLOBALCommand);
        QString settings;
        // Any result but 1 leaves the row and markers as they were.
        if (client.ShowDialog(settings, flags, reinterpret_cast<intptr_t>(buffer.get())) != 1) return;
        FEdit.LoadFromBuffer(buffer.get());
        const std::optional<bool> deflated =
            FBase.FileToBlob(FEdit.GetTempFile(kProtocolDataSlot), row, QStringLiteral("PROTOCOL_DATA"));
        // An empty result from FileToBlob stops here. Otherwise its value sets or clears bit 0 of
        // the record flags.
        if (!deflated) return;
        int32_t recordFlags = FEdit.GetInteger(TPROTOCOLRECORD::Flags);
        recordFlags = *deflated ? recordFlags | 1 : recordFlags & ~1;
        // The hide switch of this page stays as it is.
        const int32_t hidden = row.Value(QStringLiteral("PROTOCOL_FLAGS")).toInt() & kHiddenBit;
        // For example, record flags 3 with the row's hidden bit clear become 1; with it set they
        // stay 3.
        recordFlags = (recordFlags & ~kHiddenBit) | hidden;
        FEdit.SetInteger(TPROTOCOLRECORD::Flags, recordFlags);
        row.SetValue(QStringLiteral("PROTOCOL_FLAGS"), recordFlags);
        row.SetValue(QStringLiteral("COMPATIBILITY_CODE"), FEdit.GetInteger(TPROTOCOLRECORD::CompatibilityNumber));
        // Set parameters clear the three module markers, which CloseDetails requires before
        // saving, and count as a details change.
        FMarkers[MethodMarker] = FMarkers[StimulusMarker] = FMarkers[ChannelsMarker] = false;
        FMarkers[DetailsMarker] = true;
        ShowModified();
        ShowDetailHeader();
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
}

bool TProtocolForm::DetailsShown() const { return Notebook->currentWidget() == MethodPage; }

bool TProtocolForm::CloseDetails() {
    TDMProtocol& protocols = FBase.Protocols();
    TDatabaseRow& row = protocols.TAProtocol;
    // The question is asked when anything is marked, and always for a copy, which is a new row
    // either way. The check refuses while a module marker is set. Answer 2 keeps the page open, 6
    // saves, and any other answer discards.
    const int answer = SaveQuestion(
        ModifiedBox->isChecked() || FIsCopy, QStringLiteral("Protocol details have changed, do you wish to save them"),
        row,
        [&]() {
            if (!FMarkers[MethodMarker] && !FMarkers[StimulusMarker] && !FMarkers[ChannelsMarker]) return true;
            TouchMessageDlg(this, QString(),
                            QStringLiteral("You must set the protocol parameters before the protocol can be saved"), 48);
            return false;
        },
        [&]() { protocols.StampAndPost(); });
    if (answer == 2) return false;
    const bool saved = answer == 6;
    // The row that New or Copy created on opening is deleted again when it is not saved.
    if (!saved && (FIsNew || FIsCopy)) protocols.CallDeleteProtocol(FEditNumber, false, -1);
    // The list is reloaded on the saved protocol, or else on the one current in the list.
    protocols.ReloadAndLocate(saved ? FEditNumber : protocols.CurrentNumber());
    FIsNew = FIsCopy = false;
    ModifiedBox->setChecked(false);
    NewBox->setChecked(false);
    UpdateButtons();
    Notebook->setCurrentWidget(ProtocolsPage);
    return true;
}

// Closing the form from the list page needs no question; from the details page it closes only when
// CloseDetails does.
bool TProtocolForm::CanClose() { return !DetailsShown() || CloseDetails(); }

void TProtocolForm::DiscardAtSignal() {
    // Only a new or copied row not yet saved is thrown away; an existing protocol under edit is
    // left as it is.
    if (!DetailsShown() || !(FIsNew || FIsCopy)) return;
    TDMProtocol& protocols = FBase.Protocols();
    TDatabaseRow& row = protocols.TAProtocol;
    // Edits pending on the row are cancelled before the row is deleted.
    if (row.IsOpen() && row.Editing()) row.Cancel();
    protocols.CallDeleteProtocol(FEditNumber, false, -1);
    FIsNew = FIsCopy = false;
    qWarning().noquote() << QStringLiteral("The new protocol %1, not yet saved, was thrown away at signal %2")
                                .arg(RecordNumberText(FEditNumber))
                                .arg(TerminationSignal());
}
