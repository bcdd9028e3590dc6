// The pattern stimulator dialog: the form, its stimulus page and the
// settings it edits.
#include "stimulators/pattern/vsg_form.h"

#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "core/sound_cue.h"
#include "hardware/photometer.h"
#include "stimulators/pattern/pattern_geometry.h"
#include "stimulators/pattern/pattern_module.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/settings_check.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>

#include <cmath>

namespace {

constexpr int kRowHeight = 56;
constexpr int kFieldWidth = 220;
constexpr int kFieldHeight = 44;
constexpr QRgb kPassColour = 0x00FF00;  // shown as RGB: green
constexpr QRgb kFailColour = 0xFF0000;  // red

// The built-in colour names in list order.
const QString kBuiltInNames = QStringLiteral("Black|White-6500K|Red|Green|Blue|Rod|Peak|");

// Labels share the field height and are centred vertically, so they line up with the field in the
// same row.
QLabel* Label(QWidget* parent, const QString& text, int x, int y, int width) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, width, kFieldHeight);
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    return label;
}

// An items string with item `index` replaced by `text`.
QString ReplaceItem(const QString& itemsString, int index, const QString& text) {
    // The part after '=' is split on '|', and the last piece is never replaced, so a trailing
    // attribute part survives. "A=x|y|z" with index 1 becomes "A=x|N/A|z", while index 2 leaves it
    // unchanged. Without '=', the whole string is the item list and nothing is put in front of it.
    const qsizetype eq = itemsString.indexOf(QLatin1Char('='));
    QStringList items = itemsString.mid(eq + 1).split(QLatin1Char('|'));
    if (index >= 0 && index < items.size() - 1) items[index] = text;
    return itemsString.left(eq + 1) + items.join(QLatin1Char('|'));
}

// The argument holds red in its low byte: 0x0000FF is red and 0xFF0000 is blue.
QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace

// The pages go in at index 0 stimulus, 1 colour and 2 calibration, and done() tests those indexes.
// The enable groups are filled only after BuildStimulusPage, since they collect the widgets it
// creates.
TVSGForm::TVSGForm(TDLLVSG& module) : TTouchDialog(nullptr), module_(module) {
    setObjectName(QStringLiteral("VSGForm"));
    setFixedSize(800, 580);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(11);
    setFont(bold);
    Notebook = new QStackedWidget(this);
    Notebook->setGeometry(0, 0, width(), height());
    Notebook->addWidget(BuildStimulusPage());
    Notebook->addWidget(BuildColourPage());
    Notebook->addWidget(BuildCalibrationPage());

    // ShowStimulus disables this group for flag bits 0x10 or 0x20, and the viewing group below
    // only for 0x20.
    stimulusGroup_ = std::make_unique<TTouchEnableGroup>();
    for (QWidget* w : std::initializer_list<QWidget*>{
             LuminanceCombo, DeltaCombo, Color1Combo, Color2Combo, StimulusTypeCombo, ContrastCombo,
             SpatialSizeCombo, AngleCombo, TriggerPhaseCombo, FrameTrigRadio, PresentationCombo, OnsetCombo,
             OffsetCombo, FrequencyCombo, PatchShapeCombo, PatchSizeCombo, PatchEccentricityCombo,
             PatchRotationCombo, PatchEnabledRadio, RestrictRadio})
        stimulusGroup_->Add(w);
    viewingGroup_ = std::make_unique<TTouchEnableGroup>();
    for (QWidget* w : std::initializer_list<QWidget*>{FixShapeCombo, FixSizeCombo, FixColorCOmbo, FixEnabledRadio,
                                                       ViewDistanceCombo, PatchBackgroundRadio})
        viewingGroup_->Add(w);
}

TVSGForm::~TVSGForm() {
    // The photometer is closed before any member is torn down.
    ClosePhotometer();
    // The groups go first: their members are children of the form.
    stimulusGroup_.reset();
    viewingGroup_.reset();
}

// ---- building the stimulus page ------------------------------------------------------------------

TTouchBtn* TVSGForm::MakeButton(QWidget* parent, const QString& caption, const QRect& where, const char* name) {
    auto* b = new TTouchBtn(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(where);
    return b;
}

// Five tabs sit over five stacked pages; a tab change shows the page with the same index and plays
// cue -1.
QWidget* TVSGForm::BuildStimulusPage() {
    auto* page = new QWidget;
    StimulusTabs = new QTabBar(page);
    StimulusTabs->setObjectName(QStringLiteral("StimulusTabs"));
    StimulusTabs->setStyleSheet(QStringLiteral("QTabBar::tab { width: 86px; height: 50px; }"));
    StimulusTabs->setGeometry(8, 8, 5 * 90, 54);
    StimulusPages = new QStackedWidget(page);
    StimulusPages->setGeometry(8, 64, 600, 500);
    for (const char* name : {"Stimulus", "Temporal", "Fixation", "Patch", "Color"}) {
        StimulusTabs->addTab(QString::fromLatin1(name));
        StimulusPages->addWidget(new QWidget);
    }
    connect(StimulusTabs, &QTabBar::currentChanged, this, [this](int index) {
        StimulusPages->setCurrentIndex(index);
        PlaySoundCue(-1);
    });

    // Rows are 56 pixels apart starting at y = 16, with the label at x 10 and the field at x 145,
    // so row 3 sits at y = 184.
    auto field = [](QWidget* tab, int row, const QString& label, const char* name) {
        Label(tab, label, 10, 16 + row * kRowHeight, 130);
        auto* f = new TTouchEdit(tab);
        f->setObjectName(QString::fromLatin1(name));
        f->setGeometry(145, 16 + row * kRowHeight, kFieldWidth, kFieldHeight);
        return f;
    };
    auto unit = [](QWidget* tab, int row, const QString& text) {
        return Label(tab, text, 145 + kFieldWidth + 8, 16 + row * kRowHeight, 110);
    };
    auto toggle = [](QWidget* tab, int row, const QString& label, const char* name) {
        auto* r = new TTouchRadio(tab);
        r->setObjectName(QString::fromLatin1(name));
        r->move(145, 16 + row * kRowHeight);
        Label(tab, label, 10, 16 + row * kRowHeight, 130);
        return r;
    };

    QWidget* tab = StimulusPages->widget(0);
    StimulusTypeCombo = field(tab, 0, QStringLiteral("Type"), "StimulusTypeCombo");
    ViewDistanceCombo = field(tab, 1, QStringLiteral("View Dist."), "ViewDistanceCombo");
    unit(tab, 1, QStringLiteral("mm"));
    ContrastCombo = field(tab, 2, QStringLiteral("Contrast"), "ContrastCombo");
    unit(tab, 2, QStringLiteral("%"));
    // The size row gets its label separately so TypeRules can switch it between Size and Cycles,
    // and ApplyUnits reads that text to decide whether the unit reads "per".
    SpatialSizeCombo = field(tab, 3, QString(), "SpatialSizeCombo");
    Spatiallabel = Label(tab, QStringLiteral("Size"), 10, 16 + 3 * kRowHeight, 130);
    SpatialUnitLabel = unit(tab, 3, QStringLiteral("deg"));
    AngleCombo = field(tab, 4, QStringLiteral("Angle"), "AngleCombo");
    unit(tab, 4, QStringLiteral("deg"));
    RestrictRadio = toggle(tab, 5, QStringLiteral("Restrict Size"), "RestrictRadio");

    tab = StimulusPages->widget(1);
    PresentationCombo = field(tab, 0, QStringLiteral("Method"), "PresentationCombo");
    OnsetCombo = field(tab, 1, QStringLiteral("Onset"), "OnsetCombo");
    unit(tab, 1, QStringLiteral("ms"));
    OffsetCombo = field(tab, 2, QStringLiteral("Offset"), "OffsetCombo");
    unit(tab, 2, QStringLiteral("ms"));
    FrequencyCombo = field(tab, 3, QStringLiteral("Reversals"), "FrequencyCombo");
    unit(tab, 3, QStringLiteral("per sec"));
    FrameTrigRadio = toggle(tab, 4, QStringLiteral("Frame Lock Trigger"), "FrameTrigRadio");
    TriggerPhaseCombo = field(tab, 5, QStringLiteral("Trigger in Frame"), "TriggerPhaseCombo");
    unit(tab, 5, QStringLiteral("%"));

    tab = StimulusPages->widget(2);
    FixEnabledRadio = toggle(tab, 0, QStringLiteral("Fixation"), "FixEnabledRadio");
    FixShapeCombo = field(tab, 1, QStringLiteral("Shape"), "FixShapeCombo");
    FixSizeCombo = field(tab, 2, QStringLiteral("Size"), "FixSizeCombo");
    FixSizeUnitLabel = unit(tab, 2, QStringLiteral("deg"));
    FixColorCOmbo = field(tab, 3, QStringLiteral("Color"), "FixColorCOmbo");

    tab = StimulusPages->widget(3);
    PatchEnabledRadio = toggle(tab, 0, QStringLiteral("Patch"), "PatchEnabledRadio");
    PatchShapeCombo = field(tab, 1, QStringLiteral("Shape"), "PatchShapeCombo");
    PatchSizeCombo = field(tab, 2, QStringLiteral("Size"), "PatchSizeCombo");
    PatchSizeUnitLabel = unit(tab, 2, QStringLiteral("deg"));
    PatchEccentricityCombo = field(tab, 3, QStringLiteral("Eccent."), "PatchEccentricityCombo");
    PatchEccentricityUnitLabel = unit(tab, 3, QStringLiteral("deg"));
    PatchRotationCombo = field(tab, 4, QStringLiteral("Rotation"), "PatchRotationCombo");
    unit(tab, 4, QStringLiteral("deg"));
    PatchBackgroundRadio = toggle(tab, 5, QStringLiteral("Background Off"), "PatchBackgroundRadio");

    tab = StimulusPages->widget(4);
    Color1Combo = field(tab, 0, QStringLiteral("Color 1"), "Color1Combo");
    Color2Combo = field(tab, 1, QStringLiteral("Color 2"), "Color2Combo");
    LuminanceCombo = field(tab, 2, QStringLiteral("Lum."), "LuminanceCombo");
    unit(tab, 2, QStringLiteral("cd/m\u00B2"));
    DeltaCombo = field(tab, 3, QStringLiteral("Delta"), "DeltaCombo");
    unit(tab, 3, QStringLiteral("cd/m\u00B2"));
    Color1CenterRadio = toggle(tab, 4, QStringLiteral("Color 1 is Vector Center"), "Color1CenterRadio");
    for (TTouchEdit* f : {Color1Combo, Color2Combo}) f->setFixedHeight(kFieldHeight + 6);

    DegreesSpeed = new TTouchSpeed(QStringLiteral("deg"), page);
    DegreesSpeed->setObjectName(QStringLiteral("DegreesSpeed"));
    // The unit switch, the pass/fail panel and the three buttons stand in one column at x = 640,
    // beside the tab pages.
    DegreesSpeed->setGeometry(640, 16, 120, 50);
    DegreesSpeed->SetGroupIndex(1);
    DegreesSpeed->AllowAllUp = true;
    VectorFailPanel = new TTouchPanel(page);
    VectorFailPanel->setObjectName(QStringLiteral("VectorFailPanel"));
    VectorFailPanel->setGeometry(640, 300, 120, 50);
    VectorFailPanel->SetBevelOuter(TTouchPanel::bvLowered);
    auto button = [page](const QString& caption, int y, const char* name) {
        return MakeButton(page, caption, QRect(640, y, 120, 60), name);
    };
    ApplyButton = button(QStringLiteral("Apply"), 360, "ApplyButton");
    OkButton = button(QStringLiteral("Ok"), 430, "OkButton");
    CancelButton = button(QStringLiteral("Cancel"), 500, "CancelButton");
    // OK closes with result 1 and Cancel with 2; done() runs its OK-only checks for result 1.
    OkButton->ModalResult = 1;
    CancelButton->ModalResult = 2;

    // Rules on every change.
    StimulusTypeCombo->OnChange = [this](QObject*) { TypeRules(); };
    PresentationCombo->OnChange = [this](QObject*) { PresentationRules(); };
    PatchShapeCombo->OnChange = [this](QObject*) { PatchRules(); };
    PatchEnabledRadio->OnPush = [this](QObject*) { PatchRules(); };
    PatchBackgroundRadio->OnPush = [this](QObject*) { PatchRules(); };
    FixEnabledRadio->OnPush = [this](QObject*) { FixationRules(); };
    for (TTouchRadio* r : {FrameTrigRadio, RestrictRadio, Color1CenterRadio})
        r->OnPush = [this](QObject*) { TriggerRules(); };
    DegreesSpeed->OnClick = [this](QObject*) { ApplyUnits(); };
    ApplyButton->OnPush = [this](QObject*) { Apply(); };

    // Item drawing: sizes in the chosen unit, times in whole frames, colours
    // with their swatch.
    SpatialSizeCombo->OnDrawCell = [this](QObject*, int, int, int index, const QString& text, const QRect& r,
                                          TGridDrawState state) {
        DrawSizeItem(SpatialSizeCombo, index, text, r, false, state);
    };
    for (TTouchEdit* f : {FixSizeCombo, PatchSizeCombo, PatchEccentricityCombo})
        f->OnDrawCell = [this, f](QObject*, int, int, int index, const QString& text, const QRect& r,
                                  TGridDrawState state) { DrawSizeItem(f, index, text, r, true, state); };
    for (TTouchEdit* f : {OnsetCombo, OffsetCombo})
        f->OnDrawCell = [this, f](QObject*, int, int, int index, const QString& text, const QRect& r,
                                  TGridDrawState state) { DrawFrameItem(f, index, text, r, state); };
    for (TTouchEdit* f : {Color1Combo, Color2Combo, FixColorCOmbo}) {
        // Only the colour 1 and colour 2 fields print the luminance line above the name.
        const bool maximum = f != FixColorCOmbo;
        f->OnDrawCell = [this, f, maximum](QObject*, int, int, int index, const QString& text, const QRect& r,
                                           TGridDrawState state) {
            DrawColourItem(f, index, text, r, maximum, state);
        };
    }
    return page;
}

// ---- set-up and showing -------------------------------------------------------------------------

void TVSGForm::Setup(TMODULELIST& d, int32_t variant) {
    // The stimulus variant starts the option word from the list's defaults, holding only the
    // fixation and degree bits; index 0 of Default units means degrees. Each field then takes its
    // items line from the list by its setting name.
    variant_ = variant;
    if (variant == TDLLVSG::kStimulusVariant) {
        uint32_t word = 0;
        if (TextToBool(d.GetCurrentValue(QStringLiteral("Fixation Enabled")))) word |= kOptionFixation;
        if (d.GetCurrentIndex(QStringLiteral("Default units")) == 0) word |= kOptionDegrees;
        module_.Options().word = word;
        const struct {
            TTouchEdit* field;
            const char* name;
        } fields[] = {
            {StimulusTypeCombo, "Stimulus Type"}, {ViewDistanceCombo, "View Distance"},
            {ContrastCombo, "Contrast"},          {SpatialSizeCombo, "Spatial Size"},
            {FrequencyCombo, "Reversals"},        {LuminanceCombo, "Luminance"},
            {AngleCombo, "Rotation Angle"},       {FixShapeCombo, "Fixation Shape"},
            {FixSizeCombo, "Fixation Size"},      {PatchShapeCombo, "Patch Shape"},
            {PatchSizeCombo, "Patch Size"},       {PatchRotationCombo, "Patch Rotation"},
            {PatchEccentricityCombo, "Patch Eccentricity"},
            {OnsetCombo, "Temporal Onset"},       {OffsetCombo, "Temporal Offset"},
            {PresentationCombo, "Presentation"},  {TriggerPhaseCombo, "Trigger Phase"},
            {DeltaCombo, "Delta Luminance"},
        };
        for (const auto& f : fields) {
            QString items = d.FindLine(QString::fromLatin1(f.name));
            // The generator has no circle mark and no square patch.
            if (module_.QvtPresent() && f.field == FixShapeCombo) items = ReplaceItem(items, kFixCircle, QStringLiteral("N/A"));
            if (module_.QvtPresent() && f.field == PatchShapeCombo)
                items = ReplaceItem(items, kPatchSquare, QStringLiteral("N/A"));
            f.field->SetItemsString(items);
        }
        const QString names = module_.ColourDefinition(QStringLiteral("Color Name"));
        // When colours are defined, the three colour fields list the built-in names followed by
        // the defined ones; otherwise their items stay as they were.
        if (!names.isEmpty()) {
            const QString items = QStringLiteral("Color Name=") + CompactValueList(kBuiltInNames + names);
            for (TTouchEdit* f : {Color1Combo, Color2Combo, FixColorCOmbo}) f->SetItemsString(items);
        }
        // The fresh word has no frame-lock or patch bit, so the frame-lock toggle starts down and
        // the patch toggle starts up.
        FrameTrigRadio->SetDown(!(word & kOptionNoFrameLock));
        FixEnabledRadio->SetDown(word & kOptionFixation);
        PatchEnabledRadio->SetDown(word & kOptionPatch);
        DegreesSpeed->SetDown(word & kOptionDegrees);
        ApplyUnits();
    } else if (variant == TDLLVSG::kCalibrationVariant) {
        // The calibration variant offers 16 to 256 readings and exponential or linear level steps.
        CalReadingsCombo->SetItemsString(QStringLiteral("16|32|64|128|256|IRHU:1:0:0:0:0"));
        CalprogressCombo->SetItemsString(QStringLiteral("Exponential|Linear|SRHU:0:0:0:0:0"));
    }
}

int32_t TVSGForm::ShowStimulus(int32_t flags) {
    // Apply shows only with hardware present and without flag 0x100. Flag 0x10 or 0x20 locks the
    // stimulus fields, and only 0x20 locks the viewing fields, so 0x10 leaves fixation, view
    // distance and patch background editable.
    hardwarePresent_ = module_.HardwareStatus() != 0;
    setWindowTitle(module_.ModuleDescription());
    Notebook->setCurrentIndex(0);
    StimulusTabs->setCurrentIndex(0);
    // The pass/fail panel is blanked each time the dialog opens.
    VectorFailPanel->SetColor(palette().color(QPalette::Button));
    VectorFailPanel->SetCaption(QString());
    ApplyButton->setVisible(hardwarePresent_ && !(flags & 0x100));
    stimulusGroup_->SetEnabled(!(flags & 0x30));
    viewingGroup_->SetEnabled(!(flags & 0x20));
    // The result is the one done() accepts: 1 from OK or 2 from Cancel.
    return exec();
}

void TVSGForm::done(int result) {
    // OK on the colour page is refused while names repeat. On the calibration page, nothing closes
    // during a run. OK with measured data but no interline-width check asks first, and the dialog
    // stays open unless the answer is 6.
    if (result == 1 && Notebook->currentIndex() == 1 && !NamesUnique()) return;
    if (Notebook->currentIndex() == 2) {
        if (running_) return;
        if (result == 1 && calibration_.AnyMeasured() && !widthChecked_ &&
            ShowMessageBox(QString(),
                           QStringLiteral("You have not checked the interline width. Are you sure you want to exit"),
                           36) != 6)
            return;
    }
    // Only a result that passes these checks closes the dialog.
    TTouchDialog::done(result);
}

// ---- settings ------------------------------------------------------------------------------------

void TVSGForm::SettingsToForm(const TMODULELIST& s) {
    // The choice lines (type, fixation shape, patch shape and presentation) are set with the true
    // flag, and the other text lines with false.
    StimulusTypeCombo->SetValue(s.GetString(1), true);
    FixShapeCombo->SetValue(s.GetString(11), true);
    PatchShapeCombo->SetValue(s.GetString(15), true);
    PresentationCombo->SetValue(s.GetString(21), true);
    const struct {
        TTouchEdit* field;
        int line;
    } texts[] = {{ViewDistanceCombo, 2}, {ContrastCombo, 3},  {SpatialSizeCombo, 4},        {FrequencyCombo, 5},
                 {Color1Combo, 6},       {Color2Combo, 7},    {LuminanceCombo, 8},          {AngleCombo, 9},
                 {FixColorCOmbo, 12},    {FixSizeCombo, 13},  {PatchSizeCombo, 16},         {PatchRotationCombo, 17},
                 {PatchEccentricityCombo, 18}, {OnsetCombo, 19}, {OffsetCombo, 20},         {TriggerPhaseCombo, 22},
                 {DeltaCombo, 23}};
    for (const auto& t : texts) t.field->SetValue(s.GetString(t.line), false);
    const uint32_t word = static_cast<uint32_t>(s.GetInteger(10));
    // The module's option word is taken over whole before the toggles mirror it, so bits without a
    // toggle, such as the onset and offset trigger bits, stay in the word.
    module_.Options().word = word;
    FixEnabledRadio->SetDown(word & kOptionFixation);
    PatchEnabledRadio->SetDown(word & kOptionPatch);
    PatchBackgroundRadio->SetDown(word & kOptionBackgroundOff);
    DegreesSpeed->SetDown(word & kOptionDegrees);
    FrameTrigRadio->SetDown(!(word & kOptionNoFrameLock));
    Color1CenterRadio->SetDown(word & kOptionColour1Centre);
    RestrictRadio->SetDown(word & kOptionRestrict);
    // Units first, then all rules, so captions and enabled states match the loaded values.
    ApplyUnits();
    ApplyAllRules();
}

void TVSGForm::FormToSettings(TMODULELIST& s) {
    // The toggles are written into the module's word; the onset and offset trigger bits keep
    // whatever the word already held.
    TPatternOptions& o = module_.Options();
    o.SetOptionBits(kOptionFixation, FixEnabledRadio->GetDown());
    o.SetOptionBits(kOptionPatch, PatchEnabledRadio->GetDown());
    o.SetOptionBits(kOptionDegrees, DegreesSpeed->GetDown());
    o.SetOptionBits(kOptionNoFrameLock, !FrameTrigRadio->GetDown());
    o.SetOptionBits(kOptionBackgroundOff, PatchBackgroundRadio->GetDown());
    o.SetOptionBits(kOptionColour1Centre, Color1CenterRadio->GetDown());
    o.SetOptionBits(kOptionRestrict, RestrictRadio->GetDown());
    // A choice with nothing selected is written as index 0.
    auto index = [](TTouchEdit* f) { return QString::number(std::max(f->GetItemIndex(), 0)); };
    s.SetInteger(0, TDLLVSG::kModuleVersion);
    s.SetString(1, index(StimulusTypeCombo));
    s.SetString(2, ViewDistanceCombo->GetText());
    s.SetString(3, ContrastCombo->GetText());
    s.SetString(4, SpatialSizeCombo->GetText());
    s.SetString(5, FrequencyCombo->GetText());
    s.SetString(6, Color1Combo->GetText());
    s.SetString(7, Color2Combo->GetText());
    s.SetString(8, LuminanceCombo->GetText());
    s.SetString(9, AngleCombo->GetText());
    s.SetString(23, DeltaCombo->GetText());
    s.SetInteger(10, static_cast<int32_t>(o.word));
    s.SetString(11, index(FixShapeCombo));
    s.SetString(13, FixSizeCombo->GetText());
    s.SetString(12, FixColorCOmbo->GetText());
    s.SetInteger(14, static_cast<int32_t>(o.word & 0x32u));
    s.SetString(15, index(PatchShapeCombo));
    s.SetString(16, PatchSizeCombo->GetText());
    s.SetString(18, PatchEccentricityCombo->GetText());
    s.SetString(17, PatchRotationCombo->GetText());
    s.SetString(21, index(PresentationCombo));
    s.SetString(19, OnsetCombo->GetText());
    s.SetString(20, OffsetCombo->GetText());
    s.SetString(22, TriggerPhaseCombo->GetText());
    const TVSGCOLORLIST& list = module_.ColourList();
    int line = 24;
    for (TTouchEdit* f : {Color1Combo, Color2Combo, FixColorCOmbo}) {
        const TVSGCOLOR& c = list.ColorEntry(list.FindColor(f->GetText()));
        s.SetString(line++, c.CIEx);
        s.SetString(line++, c.CIEy);
    }
    for (int i = 30; i < TPatternSettings::kLines; ++i) s.SetString(i, QStringLiteral("0"));
}

int32_t TVSGForm::Validate(TMODULELIST& s, QString& message) {
    // count is passed to the field checks, which add to it. A note reaches message only for a
    // corrected value, and the count is returned.
    int count = 0;
    auto check = [&](int line, TTouchEdit* f, bool choice, bool byIndex) {
        QString note;
        bool corrected = false;
        const QString value = s.GetString(line);
        const QString result = choice ? f->CheckChoiceValue(value, byIndex, count, note, corrected)
                                      : f->CheckNumericValue(value, count, note, corrected);
        if (!corrected) return;
        s.SetString(line, result);
        AddMessageLine(message, note);
    };
    // A colour the list does not hold becomes Black, with Black's CIE texts
    // (the field's check would take its shown item without a word).
    auto colour = [&](int line, int cie, TTouchEdit* f) {
        const QString before = s.GetString(line);
        // Selecting item 0 first is what makes an unknown name come back as the first item.
        f->SetItemIndex(0);
        QString note;
        bool corrected = false;
        const int counted = count;
        // Colours are checked by name, not by index, since their settings line holds the name.
        const QString result = f->CheckChoiceValue(before, false, count, note, corrected);
        if (result == before) {
            // A colour of the list the display cannot make: nothing to
            // correct it to, the operator is told.
            if (InsideDisplayGamut(module_.ColourMatrix(), s.GetString(cie), s.GetString(cie + 1))) return;
            // The out-of-gamut case counts as one correction even though the line keeps its value.
            ++count;
            AddMessageLine(message, f->Description() + QLatin1Char(' ') + before +
                                        QStringLiteral(" is outside the stimulator color gamut"));
            return;
        }
        // A correction the check did not count is counted here, so each changed colour adds at
        // least one.
        if (count == counted) ++count;
        s.SetString(line, result);
        AddMessageLine(message,
                       f->Description() + QStringLiteral(" changed from ") + before + QStringLiteral(" to ") + result);
        const TVSGCOLORLIST& list = module_.ColourList();
        const TVSGCOLOR& c = list.ColorEntry(list.FindColor(result));
        s.SetString(cie, c.CIEx);
        s.SetString(cie + 1, c.CIEy);
    };
    const uint32_t word = static_cast<uint32_t>(s.GetInteger(10));
    check(1, StimulusTypeCombo, true, true);
    check(2, ViewDistanceCombo, false, false);
    check(3, ContrastCombo, false, false);
    check(4, SpatialSizeCombo, false, false);
    colour(6, 24, Color1Combo);
    colour(7, 26, Color2Combo);
    check(8, LuminanceCombo, false, false);
    check(23, DeltaCombo, false, false);
    check(9, AngleCombo, false, false);
    check(22, TriggerPhaseCombo, false, false);
    check(21, PresentationCombo, true, true);
    // Fixation and patch lines are checked only when their bit is set.
    if (word & kOptionFixation) {
        check(11, FixShapeCombo, true, true);
        check(13, FixSizeCombo, false, false);
        colour(12, 28, FixColorCOmbo);
    }
    if (word & kOptionPatch) {
        check(15, PatchShapeCombo, true, true);
        check(16, PatchSizeCombo, false, false);
        check(18, PatchEccentricityCombo, false, false);
        check(17, PatchRotationCombo, false, false);
    }
    if (s.GetInteger(21) == kOnsetOffset) {
        check(19, OnsetCombo, false, false);
        check(20, OffsetCombo, false, false);
    } else {
        check(5, FrequencyCombo, false, false);
    }
    return count;
}

// ---- rules -----------------------------------------------------------------------------------------

void TVSGForm::ApplyUnits() {
    const bool degrees = DegreesSpeed->GetDown();
    // The degrees bit in the module's word changes at once, before OK or Apply.
    module_.Options().SetOptionBits(kOptionDegrees, degrees);
    const QString caption = degrees ? QStringLiteral("deg") : QStringLiteral("min");
    DegreesSpeed->SetCaption(caption);
    // The spatial unit reads "per deg" or "per min" whenever the size label is not Size, which
    // holds when TypeRules has set Cycles for a type other than chequerboard.
    SpatialUnitLabel->setText(Spatiallabel->text() != QLatin1String("Size") ? QStringLiteral("per ") + caption
                                                                            : caption);
    for (QLabel* l : {FixSizeUnitLabel, PatchSizeUnitLabel, PatchEccentricityUnitLabel}) l->setText(caption);
    // The size fields are repainted so that their items redraw in the new unit.
    for (TTouchEdit* f : {SpatialSizeCombo, FixSizeCombo, PatchSizeCombo, PatchEccentricityCombo}) f->update();
}

void TVSGForm::PatchRules() {
    const bool on = PatchEnabledRadio->GetDown();
    PatchShapeCombo->SetEnabled(on);
    // Size, eccentricity and rotation are editable only for the square patch (index 8) with the
    // patch on.
    const bool square = on && PatchShapeCombo->GetItemIndex() == kPatchSquare;
    for (TTouchEdit* f : {PatchSizeCombo, PatchEccentricityCombo, PatchRotationCombo}) f->SetEnabled(square);
}

void TVSGForm::FixationRules() {
    const bool on = FixEnabledRadio->GetDown();
    for (TTouchEdit* f : {FixShapeCombo, FixSizeCombo, FixColorCOmbo}) f->SetEnabled(on);
}

// The trigger phase is editable only with the frame-lock trigger on.
void TVSGForm::TriggerRules() { TriggerPhaseCombo->SetEnabled(FrameTrigRadio->GetDown()); }

void TVSGForm::PresentationRules() {
    // Reversal uses the rate, and onset-offset uses the onset and offset times.
    const bool reversal = PresentationCombo->GetItemIndex() == kReversal;
    FrequencyCombo->SetEnabled(reversal);
    OnsetCombo->SetEnabled(!reversal);
    OffsetCombo->SetEnabled(!reversal);
}

void TVSGForm::TypeRules() {
    const bool chequerboard = StimulusTypeCombo->GetItemIndex() == kChequerboard;
    AngleCombo->SetEnabled(!chequerboard);
    Spatiallabel->setText(chequerboard ? QStringLiteral("Size") : QStringLiteral("Cycles"));
    // A chequerboard has no angle. ApplyUnits follows because the label just set decides the
    // spatial unit caption.
    ApplyUnits();
}

void TVSGForm::ApplyAllRules() {
    // TypeRules runs last, so the unit captions are refreshed too.
    PatchRules();
    FixationRules();
    TriggerRules();
    PresentationRules();
    TypeRules();
}

void TVSGForm::Apply() {
    // Start's result colours the panel: nonzero gives a green Pass, zero a red Fail.
    const bool pass = module_.Start() != 0;
    VectorFailPanel->SetColor(QColor::fromRgb(pass ? kPassColour : kFailColour));
    VectorFailPanel->SetCaption(pass ? QStringLiteral("Pass") : QStringLiteral("Fail"));
}

// ---- item drawing ------------------------------------------------------------------------------------

void TVSGForm::DrawSizeItem(TTouchEdit* field, int index, const QString& text, const QRect& rect, bool small,
                            TGridDrawState state) {
    // A negative index draws the field's own text instead of a list item.
    const QString value = index >= 0 ? text : field->GetText();
    const bool degrees = DegreesSpeed->GetDown();
    QString shown;
    if (small)
        SmallSizeToDisplay(value, degrees, shown);
    else
        SizeToDisplay(value, degrees, shown, StimulusTypeCombo->GetItemIndex() != kChequerboard);
    field->DrawCellText(rect, shown, state);
}

// Rounds a time to whole frames of frameTime, then holds it in low..high when high is above low.
// With frameTime 10000, 47 becomes 4.7 frames, rounded to 5 and shown as 50. Non-positive,
// non-finite or unreadable values, and a frame time not above 0, come back unchanged; the 1e12 cap
// keeps the rounding in range.
QString OnsetInWholeFrames(const QString& value, double frameTime, double low, double high) {
    const double v = TextToFloatDef(value, 0);
    if (!(v > 0) || !(frameTime > 0) || !std::isfinite(v)) return value;
    double ms = static_cast<double>(RoundHalfEven(std::min(v * 1000 / frameTime, 1e12))) * frameTime / 1000;
    if (high > low) ms = std::clamp(ms, low, high);
    return FormatGeneral(ms, 6);
}

void TVSGForm::DrawFrameItem(TTouchEdit* field, int index, const QString& text, const QRect& rect,
                             TGridDrawState state) {
    const TATTRIBUTES& a = field->Attributes();
    // The field's own Minimum and Maximum attributes bound the rounded time.
    const QString shown = OnsetInWholeFrames(index >= 0 ? text : field->GetText(), FrameTime(module_.VsgPresent()),
                                             a.GetReal(TATTRIBUTES::Minimum), a.GetReal(TATTRIBUTES::Maximum));
    field->DrawCellText(rect, shown, state);
}

void TVSGForm::DrawColourItem(TTouchEdit* field, int index, const QString& text, const QRect& rect, bool maximum,
                              TGridDrawState state) {
    const QString name = index >= 0 ? text : field->GetText();
    const TVSGCOLORLIST& list = module_.ColourList();
    const TVSGCOLOR& entry = list.ColorEntry(list.FindColor(name));
    const bool black = IsBlackColor(entry.CIEx, entry.CIEy);
    const TCOLORMATRIX& matrix = module_.ColourMatrix();
    // The cell is cleared through the field first, and the painter then writes the luminance, name
    // and swatch on top.
    field->DrawCellText(rect, QString(), state);
    QPainter* p = field->Canvas();
    // Without a canvas, only the cleared cell remains.
    if (!p) return;
    p->save();
    if (state & gdSelected) p->setPen(palette().color(QPalette::HighlightedText));
    // The right 18 pixels are kept free for the swatch.
    QRect textRect = rect.adjusted(2, 0, -18, 0);
    if (maximum) {
        TColor c{};
        // The colour 1 and 2 fields print, to two decimals, the value CIEToDeviceColor returns for
        // the colour, and the name moves down 5 pixels below it; black reads 0.00.
        const double luminance = black ? 0 : CIEToDeviceColor(matrix, entry.CIEx, entry.CIEy, COLOR_CONE_CHROMA, c);
        p->drawText(rect.adjusted(4, 1, -18, 0), Qt::AlignLeft | Qt::AlignTop, FormatFixed(luminance, 2));
        textRect.setTop(rect.top() + 5);
    }
    p->drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, name);
    // The swatch appears only with a VSG or QVT present and the field enabled.
    if ((module_.VsgPresent() || module_.QvtPresent()) && field->isEnabled()) {
        // A black colour keeps bgr at 0 and so gets a black fill.
        uint32_t bgr = 0;
        if (!black) {
            TColor rgb{};
            CIEToDeviceColor(matrix, entry.CIEx, entry.CIEy, COLOR_RGB, rgb);
            auto level = [](double v) {
                // Drive levels are held in 0..1, with non-finite values read as 0, then scaled to
                // 0..255: 0.2 gives 51 and 1 gives 255.
                return static_cast<uint32_t>(RoundHalfEven(255 * std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0)));
            };
            bgr = level(rgb[0]) | (level(rgb[1]) << 8) | (level(rgb[2]) << 16);
        }
        // A black frame from right - 16 to right - 1, filled one pixel in.
        const QRect frame(QPoint(rect.right() - 16, rect.top() + 1), QPoint(rect.right() - 1, rect.top() + 15));
        p->fillRect(frame, Qt::black);
        p->fillRect(frame.adjusted(1, 1, -1, -1), FromBgr(bgr));
    }
    p->restore();
}
