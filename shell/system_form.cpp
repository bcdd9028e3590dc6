/*
 * Edits working copies of every registry module in a touch outline tree. The tree groups modules
 * by type and puts action rows and parameter rows under each module. Every node carries a
 * TOutlineCode. Its integer -3 tells the row kind, and a non-negative value there is treated as a
 * parameter line index. Its integer -2 is the module's position in FModules, and its integer 0 is
 * the parameter's level. StoreParameter, ApplyEnabled, RunModuleDialog and LocationButtonPush
 * change only the copies and mark the form modified. FormCloseQuery asks whether to save and only
 * then assigns the copies back to the registry by position.
 */
#include "shell/system_form.h"

#include "core/attributes.h"
#include "core/dll_module.h"
#include "core/module.h"
#include "core/module_list.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "platform/program_start.h"
#include "shell/date_form.h"
#include "shell/main_title.h"
#include "touchkit/password_form.h"
#include "touchkit/operator_access.h"
#include "shell/param_form.h"
#include "shell/shell_bitmaps.h"
#include "shell/status_form.h"
#include "touchkit/message_form.h"
#include "touchkit/outline_code_record.h"
#include "touchkit/property_outline.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

namespace {

QString BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// An empty name, or a settings path that cannot be mapped to a local one, gives a null pixmap. A
// relative path is looked up in the program folder.
QPixmap PictureFromFile(const QString& fileName) {
    if (fileName.isEmpty()) return QPixmap();
    bool ok = true;
    const QString local = SettingsPathToLocal(fileName, &ok);
    if (!ok) return QPixmap();
    const QFileInfo info(local);
    const QString path = info.isAbsolute() ? local : LookUpFileInFolder(ProgramFolder(), local).path;
    return LoadPictureFile(path);
}

// The items and the selected item of a parameter value.
struct ParsedValue {
    TATTRIBUTES attributes;
    QString current;
};

// Passwords are never shown: the operator password (kept as a hash) and
// the database password.
bool IsSecretParameter(const QString& module, const QString& parameter) {
    return (module.compare(QLatin1String("GLOBAL"), Qt::CaseInsensitive) == 0 &&
            parameter.compare(QLatin1String("Operator Password"), Qt::CaseInsensitive) == 0) ||
           (module.compare(QLatin1String("DATABASE"), Qt::CaseInsensitive) == 0 &&
            parameter.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0);
}

// Any non-empty value shows as eight stars, which hides its length. An empty one stays empty, so
// the operator can still see whether a password is set.
QString MaskedValue(const QString& value) { return value.isEmpty() ? QString() : QStringLiteral("********"); }

// The parsed item list is thrown away. Only the attributes and the selected item are kept.
ParsedValue ParseValue(const QString& value) {
    ParsedValue parsed;
    TMODULELIST items;
    ParseParameterValue(value, QLatin1Char('|'), parsed.attributes, parsed.current, false, items);
    return parsed;
}

}  // namespace

TSystemForm::TSystemForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("SystemForm"));
    setWindowTitle(QStringLiteral("System Configuration"));
    setFixedSize(780, 560);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(11);
    setFont(bold);

    StepOutline = new TTouchOutline(this);
    StepOutline->setObjectName(QStringLiteral("StepOutline"));
    StepOutline->setGeometry(8, 8, 570, 544);
    StepOutline->SetOptions(ooDrawTreeRoot);
    StepOutline->SetItemHeight(32);
    StepOutline->OnDataToNode = [this](QObject*, TTouchOutlineNode* node) { StepOutlineDataToNode(node); };
    StepOutline->OnSelectItemChange = [this](QObject*, TTouchOutlineNode* node) {
        StepOutlineSelectItemChange(node);
    };
    StepOutline->OnDataChange = [this](QObject*, TTouchOutlineNode* node) { StepOutlineDataChange(node); };
    StepOutline->OnRowCountChange = [this](QObject*) { StepOutlineRowCountChange(); };
    StepOutline->SetOnDataEdit([this](QObject*, TTouchOutlineNode* node) { EditParameter(node); });
    // The filter lets eventFilter see double-clicks on the outline before the outline handles
    // them.
    StepOutline->installEventFilter(this);
    StepTrack = new QSlider(Qt::Vertical, this);
    StepTrack->setGeometry(582, 8, 24, 544);
    // Inverted so the slider's minimum sits at the top, matching row 0 at the top of the outline.
    StepTrack->setInvertedAppearance(true);
    StepTrack->setRange(0, 0);
    connect(StepTrack, &QSlider::valueChanged, this, &TSystemForm::StepTrackChange);

    auto makeButton = [](QWidget* parent, const QString& caption, const QRect& where) {
        auto* button = new TTouchBtn(caption, parent);
        button->setGeometry(where);
        return button;
    };
    SelectGroup = new QGroupBox(QStringLiteral("Select Node"), this);
    SelectGroup->setGeometry(612, 4, 160, 160);
    DiagPriorButton = makeButton(SelectGroup, QStringLiteral("Prior"), QRect(6, 22, 72, 62));
    DiagNextButton = makeButton(SelectGroup, QStringLiteral("Next"), QRect(82, 22, 72, 62));
    LocationButton = makeButton(SelectGroup, QStringLiteral("Location"), QRect(6, 90, 72, 62));
    ModifyButton = makeButton(SelectGroup, QStringLiteral("Modify"), QRect(82, 90, 72, 62));
    CollapseGroup = new QGroupBox(QStringLiteral("Collapse Nodes"), this);
    CollapseGroup->setGeometry(612, 168, 160, 76);
    CollapseAllButton = makeButton(CollapseGroup, QStringLiteral("All"), QRect(6, 22, 72, 48));
    CollapseNodeButton = makeButton(CollapseGroup, QStringLiteral("Current"), QRect(82, 22, 72, 48));
    ExpandGroup = new QGroupBox(QStringLiteral("Expand Nodes"), this);
    ExpandGroup->setGeometry(612, 248, 160, 128);
    ExpandAllButton = makeButton(ExpandGroup, QStringLiteral("All"), QRect(6, 22, 72, 48));
    ExpandNodeButton = makeButton(ExpandGroup, QStringLiteral("Current"), QRect(82, 22, 72, 48));
    ExpandSingleButton = makeButton(ExpandGroup, QStringLiteral("Single"), QRect(6, 74, 148, 48));
    UpdateButton = makeButton(this, QStringLiteral("Update"), QRect(612, 382, 160, 52));
    DateButton = makeButton(this, QStringLiteral("Time&&Date"), QRect(612, 440, 160, 52));
    CloseButton = makeButton(this, QStringLiteral("Close"), QRect(612, 498, 160, 54));

    DiagPriorButton->OnPush = [this](QObject*) { DiagPriorButtonPush(); };
    DiagNextButton->OnPush = [this](QObject*) { DiagNextButtonPush(); };
    // Press starts the repeat timer and release stops it. The single step on a short tap comes
    // from OnPush.
    for (TTouchBtn* button : {DiagPriorButton, DiagNextButton}) {
        connect(button, &QPushButton::pressed, this, [this, button]() { StartRepeat(button); });
        connect(button, &QPushButton::released, this, &TSystemForm::StopRepeat);
    }
    LocationButton->OnPush = [this](QObject*) { LocationButtonPush(); };
    ModifyButton->OnPush = [this](QObject*) { ModifyButtonPush(); };
    CollapseAllButton->OnPush = [this](QObject*) { CollapseAllButtonPush(); };
    CollapseNodeButton->OnPush = [this](QObject*) { CollapseNodeButtonPush(); };
    ExpandAllButton->OnPush = [this](QObject*) { ExpandAllButtonPush(); };
    ExpandNodeButton->OnPush = [this](QObject*) { ExpandNodeButtonPush(); };
    ExpandSingleButton->OnPush = [this](QObject*) { ExpandSingleButtonPush(); };
    UpdateButton->OnPush = [this](QObject*) { UpdateButtonPush(); };
    DateButton->OnPush = [this](QObject*) { DateButtonPush(); };
    CloseButton->OnPush = [this](QObject*) { CloseButtonPush(); };
    RepeatTimer = new QTimer(this);
    RepeatTimer->setInterval(100);
    connect(RepeatTimer, &QTimer::timeout, this, &TSystemForm::RepeatTimerTimer);
    // Both stay disabled until a parameter row is selected (see StepOutlineSelectItemChange).
    ModifyButton->SetEnabled(false);
    LocationButton->SetEnabled(false);

    // FormCreate
    TGlobal* registry = TGlobal::Instance();
    // A registry setting 3 of 0 lets every parameter be shown (see BuildTree). Without a registry
    // this is false.
    FAdministrator = registry && registry->GetInteger(3) == 0;
    if (registry) {
        for (int i = 0; i < registry->ModuleCount(); ++i) {
            // The modules are copied rather than referenced, so edits stay out of the registry
            // until they are saved. Positions match registry indices, which FormCloseQuery relies
            // on when writing back.
            auto copy = std::make_unique<TModule>();
            copy->Assign(*registry->Module(i));
            FModules.push_back(std::move(copy));
        }
    }
    FLevelPictures[0] = ShellBitmap(QStringLiteral("SYSLEAFL"));
    FLevelPictures[1] = ShellBitmap(QStringLiteral("SYSLEAFG"));
    FLevelPictures[2] = ShellBitmap(QStringLiteral("SYSLEAFD"));
    FLevelPictures[3] = ShellBitmap(QStringLiteral("SYSLEAFC"));
    BuildTree();
}

TSystemForm::~TSystemForm() { RepeatTimer->stop(); }

// A position outside the copies gives null, and every caller returns on null.
TModule* TSystemForm::ModuleCopy(int position) const {
    if (position < 0 || position >= static_cast<int>(FModules.size())) return nullptr;
    return FModules[position].get();
}

// Level 1 takes the first picture and level 2 the second. Every other level, including 0, takes
// the third.
const QPixmap& TSystemForm::LevelPicture(int level) const {
    if (level == 1) return FLevelPictures[0];
    if (level == 2) return FLevelPictures[1];
    return FLevelPictures[2];
}

// Searches only the direct children, without regard to case. A null parent means the root.
TTouchOutlineNode* TSystemForm::FindNode(const QString& text, TTouchOutlineNode* parent) const {
    if (!parent) parent = StepOutline->RootNode();
    for (TTouchOutlineNode* child : parent->Children()) {
        if (child->Text().compare(text, Qt::CaseInsensitive) == 0) return child;
    }
    return nullptr;
}

void TSystemForm::BuildTree() {
    TGlobal* registry = TGlobal::Instance();
    // Bit 8 of registry setting 10 lets parameters of type letter 'T' appear.
    const bool debugShown = registry && (registry->GetInteger(10) & 8);
    StepOutline->BeginUpdate();
    // The tree is rebuilt from the copies every time, so rows from an earlier build never linger.
    StepOutline->Clear();
    for (int position = 0; position < static_cast<int>(FModules.size()); ++position) {
        TModule& module = *FModules[position];
        if (module.IsHidden()) continue;
        TTouchOutlineNode* typeNode = FindNode(module.Type());
        // The first module of a type creates that type's group node, and later modules of the same
        // type join it.
        int typeIndex = typeNode ? typeNode->GetIndex() : 0;
        if (!typeNode) {
            auto* code = new TOutlineCode;
            code->SetString(-5, module.Type());
            code->SetInteger(-3, snModuleType);
            typeIndex = StepOutline->AddChildObject(0, module.Type(), code);
        }
        auto* moduleCode = new TOutlineCode;
        const QString description = module.GetKey(TModule::KeyDescription);
        moduleCode->SetString(-5, description);
        moduleCode->SetInteger(-3, snModule);
        if (module.HasIcon()) {
            QPixmap icon;
            // An icon that fails to decode just leaves the row without a picture. A decoded one is
            // scaled to 24 px for the 32 px rows.
            if (icon.loadFromData(module.Icon())) moduleCode->RowPicture() = icon.scaledToHeight(24);
        }
        const int moduleIndex = StepOutline->AddChildObject(typeIndex, description, moduleCode);

        // Action rows store the module position at -2 so StepOutlineDataChange can find the copy
        // to act on.
        auto addAction = [&](const QString& name, int what, uint8_t kind, const QString& value, const QPixmap& glyph) {
            auto* code = new TOutlineCode;
            code->SetString(-5, name);
            code->SetKind(kind);
            code->SetInteger(-3, what);
            code->SetInteger(-2, position);
            code->SetString(-4, value);
            code->ButtonPicture() = glyph;
            StepOutline->AddChildObject(moduleIndex, name, code);
        };
        if (module.GetFlag(-3)) {
            addAction(QStringLiteral("Module Information"), snInformation, okButton, QString(),
                      ShellBitmap(QStringLiteral("SYSINFO")));
        }
        if (module.GetFlag(-1) || module.GetFlag(-2)) {
            addAction(QStringLiteral("Module Enabled"), snEnabled, okToggle, BoolText(module.IsAvailable()),
                      QPixmap());
        }
        // Configure and calibrate rows appear only for modules whose key gives them a non-empty
        // caption.
        const QString configure = module.GetKey(TModule::KeyConfigureText);
        if (!configure.isEmpty()) {
            addAction(configure, snConfigure, okButton, QString(),
                      PictureFromFile(module.GetKey(TModule::KeyConfigureIcon)));
        }
        const QString calibrate = module.GetKey(TModule::KeyCalibrateText);
        if (!calibrate.isEmpty()) {
            addAction(calibrate, snCalibrate, okButton, QString(),
                      PictureFromFile(module.GetKey(TModule::KeyCalibrateIcon)));
        }

        const TMODULELIST& parameters = module.Parameters();
        for (int i = 0; i < parameters.Count(); ++i) {
            const QString value = parameters.ValueAt(i);
            const ParsedValue parsed = ParseValue(value);
            const QChar shown = parsed.attributes.TypeLetter(3);
            // Without administrator rights only 'N' parameters appear. 'T' parameters also need
            // the debug bit, so an administrator without that bit sees every parameter except
            // those marked 'T'.
            if (!FAdministrator && shown != QLatin1Char('N')) continue;
            if (shown == QLatin1Char('T') && !debugShown) continue;
            auto* code = new TOutlineCode;
            code->SetString(-5, parameters.NameAt(i));
            code->SetString(-3, value);
            // A 'B' type letter makes the row an on/off switch. Every other type letter makes it a
            // value field.
            code->SetKind(parsed.attributes.TypeLetter(1) == QLatin1Char('B') ? okToggle : okValueField);
            code->SetInteger(-3, i);
            code->SetInteger(-2, position);
            const bool secret = IsSecretParameter(module.Name(), parameters.NameAt(i));
            // Flag 2 marks a password row. Such a row shows a mask, and its raw value is cleared
            // from the node.
            code->SetFlag(2, secret ? 1 : 0);
            code->SetString(-4, secret ? MaskedValue(parsed.current) : parsed.current);
            if (secret) code->SetString(-3, QString());
            // Integer 0 holds the parameter line's own level, and integer 1 holds the module's
            // level.
            code->SetInteger(0, static_cast<int32_t>(parameters.Objects(i)));
            code->SetInteger(1, module.Level());
            // Flag 0 (type 'H') lets LocationButtonPush cycle from level 1 back to 0. Flag 1 makes
            // the row editable unless the type letter is 'R'.
            code->SetFlag(0, shown == QLatin1Char('H') ? 1 : 0);
            code->SetFlag(1, parsed.attributes.TypeLetter(2) != QLatin1Char('R') ? 1 : 0);
            StepOutline->AddChildObject(moduleIndex, code->GetString(-5), code);
        }
    }
    StepOutline->EndUpdate();
    // Called directly so the slider's range follows the rebuilt row count.
    StepOutlineRowCountChange();
    StepOutline->update();
}

void TSystemForm::StepOutlineDataToNode(TTouchOutlineNode* node) {
    TOutlineCode* code = node ? node->Data() : nullptr;
    // Only leaf rows with a non-negative -3, that is parameter rows, get a level picture, taken
    // from integer 0.
    if (!code || node->HasItems() || code->GetInteger(-3) < 0) return;
    code->RowPicture() = LevelPicture(code->GetInteger(0));
}

void TSystemForm::StepOutlineSelectItemChange(TTouchOutlineNode* node) {
    // Signals are blocked so moving the slider does not call StepTrackChange back into SetRow.
    StepTrack->blockSignals(true);
    StepTrack->setValue(StepOutline->Row());
    StepTrack->blockSignals(false);
    if (!node) return;
    setWindowTitle(node->GetFullPath());
    TOutlineCode* code = node->Data();
    // Modify needs an editable parameter row. Location needs any parameter row.
    ModifyButton->SetEnabled(code && code->GetFlag(1) && code->GetInteger(-3) >= 0);
    LocationButton->SetEnabled(code && code->GetInteger(-3) >= 0);
}

void TSystemForm::StepOutlineDataChange(TTouchOutlineNode* node) {
    TOutlineCode* code = node ? node->Data() : nullptr;
    if (!code) return;
    const int what = code->GetInteger(-3);
    const int position = code->GetInteger(-2);
    // A Tamrix error from any action is shown as a message. Other exceptions pass to the caller.
    try {
        switch (what) {
        case snInformation: {
            TModule* module = ModuleCopy(position);
            if (!module) return;
            // Works on the module copy; Setup opens its own client by the module's name.
            TStatusForm status(this);
            status.Setup(module);
            status.exec();
            return;
        }
        // The mode passed to the client's Calibrate is 1 for calibrate and 0 for configure.
        case snCalibrate: RunModuleDialog(position, 1); return;
        case snConfigure: RunModuleDialog(position, 0); return;
        case snEnabled: ApplyEnabled(node); return;
        default:
            if (what >= 0) ApplyEditorValue(node);
            return;
        }
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
}

void TSystemForm::ToggleNode(TTouchOutlineNode* node) {
    TOutlineCode* code = node ? node->Data() : nullptr;
    // Only switch rows react. The new state goes into flag -5, plus 2 when the shown text is On or
    // Off, and is then applied through the same path as an outline edit.
    if (!code || code->GetKind() != okToggle) return;
    const bool onOff = code->GetString(-4).compare(QLatin1String("On"), Qt::CaseInsensitive) == 0 ||
                       code->GetString(-4).compare(QLatin1String("Off"), Qt::CaseInsensitive) == 0;
    code->SetFlag(-5, static_cast<uint8_t>((code->GetFlag(-5) ? 0 : 1) + (onOff ? 2 : 0)));
    StepOutlineDataChange(node);
}

void TSystemForm::ApplyEnabled(TTouchOutlineNode* node) {
    TOutlineCode* code = node->Data();
    TModule* module = ModuleCopy(code->GetInteger(-2));
    if (!module) return;
    // Any non-zero flag value counts as on.
    const bool value = code->GetFlag(-5);
    if (module->BindEntry() && module->Keys().IndexOfName(QStringLiteral("Enabled")) < 0) {
        // A module without an Enabled line gets one (at the local level).
        module->Keys().AddObject(QStringLiteral("Enabled=") + BoolText(value), LevelLocal);
    } else {
        module->SetEnabled(value);
    }
    // The row shows what the module now reports as available, not just the requested value.
    code->SetString(-4, BoolText(module->IsAvailable()));
    SetModified();
    StepOutline->update();
}

void TSystemForm::ApplyEditorValue(TTouchOutlineNode* node) {
    TOutlineCode* code = node->Data();
    // Rows that cannot be edited are ignored. Password rows are changed only through EditPassword.
    if (!code->GetFlag(1) || code->GetFlag(2)) return;
    const QString old = code->GetString(-3);
    if (code->GetKind() == okToggle) {
        // The switch gives its state; the items stay as written.
        TTouchEdit field;
        field.SetItemsString(old);
        // A value with fewer than two items has nothing to switch between.
        if (field.Items().size() < 2) return;
        // On selects item 1 and off selects item 0. The old descriptor is then carried over
        // through KeepDescriptor.
        field.SetItemIndex(code->GetFlag(-5) ? 1 : 0);
        StoreParameter(node, TGlobal::KeepDescriptor(old, field.GetItemsString(), QLatin1Char('|')));
        return;
    }
    const QString items = StepOutline->GetEditorItems(node);
    // An empty item string from the editor means nothing is stored.
    if (items.isEmpty()) return;
    StoreParameter(node, TGlobal::KeepDescriptor(old, items, QLatin1Char('|')));
}

void TSystemForm::StepOutlineDblClick() {
    if (StepOutline->RowCount() == 0) return;
    TTouchOutlineNode* node = StepOutline->VisibleNode(StepOutline->Row());
    TOutlineCode* code = node->Data();
    if (code && code->GetInteger(-3) >= 0) EditParameter(node);
}

void TSystemForm::RunModuleDialog(int position, int mode) {
    TModule* copy = ModuleCopy(position);
    if (!copy) return;
    // The dialog works on a copy of the list. The module copy changes only for the lines that come
    // back different.
    TMODULELIST list(copy->Parameters());
    FModulesTouched = true;
    TDLLMODULE client(copy->Name(), 0, &GLOBALCommand);
    // A false answer from the dialog leaves everything unchanged.
    if (!client.Calibrate(mode, list)) return;
    bool changed = false;
    TMODULELIST& parameters = copy->Parameters();
    for (int i = 0; i < list.Count(); ++i) {
        // Lines are compared without regard to case, together with their level. Example: "gain=5"
        // against "Gain=5" at the same level is no change. A line past the copy's end always
        // counts as changed.
        const bool differs = i >= parameters.Count() ||
                             list.Strings(i).compare(parameters.Strings(i), Qt::CaseInsensitive) != 0 ||
                             list.Objects(i) != parameters.Objects(i);
        if (!differs) continue;
        const QString name = list.NameAt(i);
        // Lines without a name cannot be matched and are skipped.
        if (name.isEmpty()) continue;
        parameters.SetValues(name, list.ValueAt(i));
        const int at = parameters.IndexOfName(name);
        intptr_t level = list.Objects(i);
        // A changed line at the default level becomes local, as in StoreParameter.
        if (level == LevelDefault) level = LevelLocal;
        if (at >= 0) parameters.PutObject(at, level);
        changed = true;
    }
    if (changed) {
        SetModified();
        // The tree is rebuilt because values and levels may have changed on several lines.
        BuildTree();
    }
}

void TSystemForm::StoreParameter(TTouchOutlineNode* node, const QString& value) {
    TOutlineCode* code = node ? node->Data() : nullptr;
    if (!code) return;
    TModule* module = ModuleCopy(code->GetInteger(-2));
    const int i = code->GetInteger(-3);
    // A stale node, with no copy or an index past the list, stores nothing.
    if (!module || i < 0 || i >= module->Parameters().Count()) return;
    module->Parameters().SetValueAt(i, value);
    const QString current = ParseValue(value).current;
    // A folder for the files written that names none they can go to is
    // said where it is set, as with every file written there.
    if (module->Parameters().NameAt(i).compare(QLatin1String("Export Destination"), Qt::CaseInsensitive) == 0) {
        const QString note = OutputFolderNote(current);
        if (!note.isEmpty()) TouchMessageDlg(this, QString(), note, 48);
    }
    // A password row shows only the mask of the new selected item.
    code->SetString(-4, code->GetFlag(2) ? MaskedValue(current) : current);
    // A password's items never stay in the tree's data.
    code->SetString(-3, code->GetFlag(2) ? QString() : value);
    if (code->GetInteger(0) == LevelDefault) {
        // An edited default value is kept in the local file.
        code->SetInteger(0, LevelLocal);
        module->Parameters().PutObject(i, LevelLocal);
    }
    StepOutline->update();
    SetModified();
}

void TSystemForm::EditParameter(TTouchOutlineNode* node) {
    TOutlineCode* code = node ? node->Data() : nullptr;
    if (!code || code->GetInteger(-3) < 0 || !code->GetFlag(1)) return;
    if (code->GetFlag(2)) {
        EditPassword(node);
        return;
    }
    TParamForm editor(this);
    editor.Setup(node);
    // The editor is handed the node, and on acceptance the node's -3 string is stored as the new
    // value.
    if (editor.exec() == 1) StoreParameter(node, code->GetString(-3));
}

void TSystemForm::EditPassword(TTouchOutlineNode* node) {
    TOutlineCode* code = node->Data();
    TModule* module = ModuleCopy(code->GetInteger(-2));
    const int i = code->GetInteger(-3);
    if (!module || i >= module->Parameters().Count()) return;
    TPasswordForm entry(this);
    entry.setWindowTitle(node->Text());
    // The user name is filled in and locked, so only the password entry is read.
    entry.SetEntry(0, TGlobal::GetUserName());
    entry.userNameEdit->setEnabled(false);
    if (entry.exec() != 1) return;
    const QString password = entry.GetEntry(1);
    // The password is cleared from the dialog as soon as it has been read.
    entry.SetEntry(1, QString());
    // '|' separates items from the descriptor, so a password holding it would split the value.
    if (password.contains(QLatin1Char('|'))) {
        TouchMessageDlg(this, QString(), QStringLiteral("A password cannot hold the character |"), 48);
        return;
    }
    const QString old = module->Parameters().ValueAt(i);
    // The descriptor is the text after the last '|', and its index is set to 0 so the new password
    // is the selected item. Example: "old|x:3:y" with password "new" gives "new|x:0:y". An old
    // value without '|' is taken whole as the descriptor.
    const QString descriptor = old.mid(old.lastIndexOf(QLatin1Char('|')) + 1);
    QString fixed = descriptor;
    QStringList parts = descriptor.split(QLatin1Char(':'));
    if (parts.size() >= 2) {
        parts[1] = QStringLiteral("0");
        fixed = parts.join(QLatin1Char(':'));
    }
    StoreParameter(node, password + QLatin1Char('|') + fixed);
}

void TSystemForm::LocationButtonPush() {
    if (StepOutline->RowCount() == 0) return;
    TTouchOutlineNode* node = StepOutline->VisibleNode(StepOutline->Row());
    TOutlineCode* code = node->Data();
    if (!code || code->GetInteger(-3) < 0) return;
    TModule* module = ModuleCopy(code->GetInteger(-2));
    const int i = code->GetInteger(-3);
    if (!module || i >= module->Parameters().Count()) return;
    // The level cycles: 0 goes to 1; 1 goes to 0 for 'H' rows and otherwise to 2; 2 or anything
    // else goes to 0. Example: level 2 on a module declared in a settings file gives 0, which the
    // next step turns into 1.
    int level = code->GetInteger(0);
    if (level == 0) {
        level = 1;
    } else if (level == 1) {
        level = code->GetFlag(0) ? 0 : 2;
    } else {
        level = 0;
    }
    // A module declared in the local or global file has no default line.
    if (module->Level() != LevelDefault && level == 0) level = 1;
    code->SetInteger(0, level);
    module->Parameters().PutObject(i, level);
    SetModified();
    StepOutline->update();
}

void TSystemForm::ModifyButtonPush() {
    if (StepOutline->RowCount() == 0) return;
    EditParameter(StepOutline->VisibleNode(StepOutline->Row()));
}

void TSystemForm::ExpandAllButtonPush() {
    StepOutline->BeginUpdate();
    StepOutline->FullExpand();
    StepOutline->EndUpdate();
}

void TSystemForm::ExpandNodeButtonPush() {
    if (StepOutline->RowCount() == 0) return;
    StepOutline->BeginUpdate();
    // The whole branch under the current row's node is expanded.
    StepOutline->ExpandBranch(StepOutline->VisibleNode(StepOutline->Row())->GetIndex());
    StepOutline->EndUpdate();
}

void TSystemForm::ExpandSingleButtonPush() {
    if (StepOutline->RowCount() == 0) return;
    StepOutline->BeginUpdate();
    TTouchOutlineNode* node = StepOutline->VisibleNode(StepOutline->Row());
    // Only a node with children expands, and only by one level.
    if (node->HasItems()) node->SetExpanded(true);
    StepOutline->EndUpdate();
}

void TSystemForm::CollapseAllButtonPush() {
    StepOutline->BeginUpdate();
    StepOutline->FullCollapse();
    StepOutline->EndUpdate();
}

void TSystemForm::CollapseNodeButtonPush() {
    if (StepOutline->RowCount() == 0) return;
    StepOutline->BeginUpdate();
    StepOutline->CollapseBranch(StepOutline->VisibleNode(StepOutline->Row())->GetIndex());
    StepOutline->EndUpdate();
}

void TSystemForm::DiagPriorButtonPush() {
    // The outline is moved as if the arrow key had been pressed, and the slider then follows the
    // new row.
    StepOutline->KeyPressed(Qt::Key_Up, Qt::NoModifier);
    StepOutline->update();
    StepTrack->setValue(StepOutline->Row());
}

void TSystemForm::DiagNextButtonPush() {
    StepOutline->KeyPressed(Qt::Key_Down, Qt::NoModifier);
    StepOutline->update();
    StepTrack->setValue(StepOutline->Row());
}

void TSystemForm::StartRepeat(TTouchBtn* button) {
    FRepeatButton = button;
    // Each 100 ms tick asks FRepeat whether to step, so FRepeat sets the repeat delay and rate.
    FRepeat.Reset();
    RepeatTimer->start();
}

void TSystemForm::StopRepeat() { RepeatTimer->stop(); }

void TSystemForm::RepeatTimerTimer() {
    if (!FRepeat.Tick()) return;
    if (FRepeatButton == DiagPriorButton) DiagPriorButtonPush();
    if (FRepeatButton == DiagNextButton) DiagNextButtonPush();
}

void TSystemForm::StepTrackChange(int position) {
    // Out-of-range positions are ignored, for example position 0 on an empty outline.
    if (position < 0 || position >= StepOutline->RowCount()) return;
    StepOutline->SetRow(position);
    StepOutline->update();
}

void TSystemForm::StepOutlineRowCountChange() {
    StepTrack->blockSignals(true);
    // An empty outline gives the range 0 to 0.
    StepTrack->setRange(0, std::max(0, StepOutline->RowCount() - 1));
    StepTrack->blockSignals(false);
}

void TSystemForm::DateButtonPush() {
    TGlobal* registry = TGlobal::Instance();
    // The date screen opens only when registry setting 3 is 0 or 1. Without a registry the mode
    // counts as 0.
    const int mode = registry ? registry->GetInteger(3) : 0;
    if (mode != 0 && mode != 1) return;
    TDateForm form(this);
    form.exec();
}

void TSystemForm::UpdateButtonPush() {
    TGlobal* registry = TGlobal::Instance();
    if (!registry) return;
    // Starting the installer replaces the program: the operator's right is
    // checked here, where it happens.
    if (!CheckOperatorAccess(this, *registry)) return;
    QString path = registry->GetString(11);
    // A separator is added to upgrade path setting 11 so the path is taken as a folder.
    if (!path.endsWith(QLatin1Char('\\')) && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('\\');
    bool ok = true;
    QString folder = SettingsPathToLocal(path, &ok);
    if (!ok) {
        TouchMessageDlg(this, ApplicationTitle(), QStringLiteral("Error: the upgrade path ") + path +
                                                      QStringLiteral(" names a drive that this computer does not have"),
                        48);
        return;
    }
    // Appending "x" and taking the absolute path gives the folder itself without a trailing
    // separator. For example, "D:/upd/" gives "D:/upd".
    folder = QFileInfo(folder + QStringLiteral("x")).absolutePath();
    QString installer;
    try {
        // An empty upgrade setting leaves the installer name empty, so the search falls back to
        // the program folder.
        if (!registry->GetString(11).trimmed().isEmpty())
            installer = FindFileInFolder(folder, QStringLiteral("INSTALL.EXE"));
        if (!QFileInfo::exists(installer)) {
            folder = ProgramFolder();
            installer = FindFileInFolder(folder, QStringLiteral("INSTALL.EXE"));
        }
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, ApplicationTitle(), QStringLiteral("Error: ") + e.Message(), 48);
        return;
    }
    QString error;
    // The installer is told the folder it came from and this program's path.
    if (!StartProgram(installer,
                      {QStringLiteral("SRCEPATH=") + folder,
                       QStringLiteral("DESTPATH=") + QCoreApplication::applicationFilePath()},
                      &error)) {
        TouchMessageDlg(this, ApplicationTitle(), QStringLiteral("Error: ") + error, 48);
        return;
    }
    if (QWidget* owner = parentWidget()) {
        QWidget* main = owner->window();
        // The main window's close is queued, so it runs after this dialog has returned with result
        // 3.
        QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
    }
    FClosing = true;
    done(3);
}

// Result 2 means closed with nothing saved, 1 means saved, and 3 (from UpdateButtonPush) means the
// installer was started. FClosing is set before each done so reject and closeEvent let the close
// through.
bool TSystemForm::FormCloseQuery() {
    RepeatTimer->stop();
    if (!FModified) {
        FClosing = true;
        done(2);
        return true;
    }
    const int answer =
        TouchMessageDlg(this, QString(), QStringLiteral("Modifications have been made, do you want to save them"), 35);
    // Answer 6 saves, answer 7 discards, and any other answer keeps the screen open.
    if (answer == 6) {
        TGlobal* registry = TGlobal::Instance();
        if (registry) {
            // The copies are written back by position, stopping at the smaller of the two counts.
            for (int i = 0; i < static_cast<int>(FModules.size()) && i < registry->ModuleCount(); ++i) {
                registry->Module(i)->Assign(*FModules[i]);
            }
        }
        FClosing = true;
        done(1);
        return true;
    }
    if (answer == 7) {
        FClosing = true;
        done(2);
        return true;
    }
    return false;  // "Cancel": the screen stays open
}

void TSystemForm::CloseButtonPush() { FormCloseQuery(); }

// Escape and other rejects go through the save question unless a close has already been decided.
void TSystemForm::reject() {
    if (FClosing) {
        TTouchDialog::reject();
        return;
    }
    FormCloseQuery();
}

bool TSystemForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StepOutline && event->type() == QEvent::MouseButtonDblClick) {
        StepOutlineDblClick();
        // The double-click is handled here but still passed on to the outline.
        return false;
    }
    return TTouchDialog::eventFilter(watched, event);
}

void TSystemForm::closeEvent(QCloseEvent* event) {
    if (FClosing) {
        TTouchDialog::closeEvent(event);
        return;
    }
    // The close is refused here, and it is FormCloseQuery that ends the dialog if the operator
    // agrees.
    event->ignore();
    FormCloseQuery();
}
