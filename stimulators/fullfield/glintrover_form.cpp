/*
 * Builds the module's 800x600 touch dialog: a stack of flash, colour-list and EOG pages, with a
 * right column of buttons, flash power and calibration read-outs. The constructor creates every
 * widget, wires each field's OnChange, OnPush and OnDrawCell to the form's handlers, groups the
 * fields and hides the list-editing buttons. The form also acts as the display of the module's
 * TFullFieldState: it shows drive levels, matrix sources, power colour and progress. It draws
 * waveform pictures and colour swatches inside choice cells. The destructor cuts the fields'
 * callbacks and clears the state's display pointer, so that neither one calls into a destroyed
 * form.
 */
#include "stimulators/fullfield/glintrover_form.h"

#include "stimulators/fullfield/ganz_module.h"
#include "touchkit/form_layout.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTimer>

// Q_INIT_RESOURCE has to be used outside any namespace, so it is wrapped here. It is called before
// any ":/fullfield" path is opened.
static void InitFullFieldResources() { Q_INIT_RESOURCE(fullfield); }

namespace {
// A lowered read-out panel, 30 px high unless asked otherwise.
TTouchPanel* Panel(QWidget* parent, int x, int y, int w, int h = 30) {
    auto* panel = new TTouchPanel(parent);
    panel->setGeometry(x, y, w, h);
    panel->SetBevelOuter(TTouchPanel::bvLowered);
    return panel;
}

// Default size 132x44, the size of the right-column buttons.
TTouchBtn* Button(QWidget* parent, const QString& caption, int x, int y, int w = 132, int h = 44) {
    auto* button = new TTouchBtn(caption, parent);
    button->setGeometry(x, y, w, h);
    return button;
}
}  // namespace

TGlintroverForm::TGlintroverForm(TDLLGanz& module, QWidget* owner) : TTouchDialog(owner), FModule(&module) {
    InitFullFieldResources();
    setObjectName(QStringLiteral("GlintroverForm"));
    setFixedSize(800, 600);
    // Pages must exist before the Build calls, which add their pages to it. Page indices follow
    // the call order: flash 0, colour 1, EOG 2.
    Pages = new QStackedWidget(this);
    Pages->setGeometry(8, 8, 644, 584);
    BuildRightColumn();
    BuildFlashPage();
    BuildColorPage();
    BuildEogPage();
    // Every 75 ms the timer calls ChargeCountdown. It is only created here, not started.
    ChargeTimer = new QTimer(this);
    ChargeTimer->setInterval(75);
    connect(ChargeTimer, &QTimer::timeout, this, [this] { ChargeCountdown(); });

    // The parameter group: what a step defines; the fixation group: the LEDs.
    for (QWidget* w : std::initializer_list<QWidget*>{
             FlashModeEdit, FrequencyEdit, OnTimeEdit, FlashColorEdit, IntensityEdit, CyclesEdit, AlternateRadio,
             FlashPhotopicButton, ShapeEdit, TimeConstantEdit, ContrastEdit, WaveFrequencyEdit, BackColorEdit,
             BackIntensityEdit, BackPhotopicButton, SourceIntensityEdit, SourceEdit, ReversalsEdit,
             EogBackIntensityEdit, EogBackColorEdit, EogBackPhotopicButton, VariableEdit[0], VariableEdit[1],
             VariableEdit[2], VariableEdit[3], TrolandsButton})
        ParameterGroup.Add(w);
    for (QWidget* w : std::initializer_list<QWidget*>{FixationEdit, FixIntensityEdit, LedIntensityEdit})
        FixationEnableGroup.Add(w);
    // New and Browse share one place (y 200), as do Up and Trolands (y 248). All of them start
    // hidden, so the handlers that show them decide which button of each pair appears.
    for (QWidget* w : {static_cast<QWidget*>(ApplyButton), static_cast<QWidget*>(DeleteButton),
                       static_cast<QWidget*>(NewButton), static_cast<QWidget*>(UpButton),
                       static_cast<QWidget*>(DownButton), static_cast<QWidget*>(BrowseButton)})
        w->hide();
}

TGlintroverForm::~TGlintroverForm() {
    // The fields outlive this form's members while the dialog deletes its
    // children; none of them may call back into the form from here on.
    for (TTouchEdit* field : findChildren<TTouchEdit*>()) {
        field->OnChange = nullptr;
        field->OnExit = nullptr;
        field->OnDrawCell = nullptr;
    }
    // The state keeps a pointer to this form as its display. Clearing it stops the state from
    // writing labels to a deleted form.
    if (FModule) FModule->State().display = nullptr;
}

// Null when the form has no module, so callers must check the result.
TFullFieldState* TGlintroverForm::State() const { return FModule ? &FModule->State() : nullptr; }

bool TGlintroverForm::IsLanternwisp() const { return FModule && FModule->Model() == kModelLanternwisp; }

void TGlintroverForm::BuildRightColumn() {
    const int x = 660;
    // Buttons are placed every 48 px down the column at x 660. Cancel closes the dialog with modal
    // result 2 and has no handler of its own.
    OkButton = Button(this, QStringLiteral("Ok"), x, 8);
    OkButton->OnPush = [this](QObject*) { OkPush(); };
    CancelButton = Button(this, QStringLiteral("Cancel"), x, 56);
    CancelButton->ModalResult = 2;
    ApplyButton = Button(this, QStringLiteral("Apply"), x, 104);
    ApplyButton->OnPush = [this](QObject*) { ApplyPush(); };
    DeleteButton = Button(this, QStringLiteral("Delete"), x, 152);
    // One button serves two purposes: on the colour page it deletes a colour, elsewhere it stops.
    DeleteButton->OnPush = [this](QObject*) {
        if (FColorMode)
            DeletePush();
        else
            StopPush();
    };
    NewButton = Button(this, QStringLiteral("New"), x, 200);
    NewButton->OnPush = [this](QObject*) { NewPush(); };
    UpButton = Button(this, QStringLiteral("Up"), x, 248);
    UpButton->OnPush = [this](QObject*) { UpPush(); };
    DownButton = Button(this, QStringLiteral("Down"), x, 296);
    DownButton->OnPush = [this](QObject*) { DownPush(); };
    BrowseButton = Button(this, QStringLiteral("Browse"), x, 200);
    BrowseButton->OnPush = [this](QObject*) { BrowsePush(); };
    TrolandsButton = new TTouchSpeed(QStringLiteral("Trolands"), this);
    TrolandsButton->setGeometry(x, 248, 132, 44);
    // Group index 1 with AllowAllUp lets the button toggle up again. Its down state becomes
    // trolandMode before the units are redrawn.
    TrolandsButton->SetGroupIndex(1);
    TrolandsButton->AllowAllUp = true;
    TrolandsButton->OnPush = [this](QObject*) {
        trolandMode = TrolandsButton->GetDown();
        UnitsChange();
    };

    PowerLabel = AddCaption(this, QStringLiteral("Flash Power"), x, 352, 132);
    PowerPanel = Panel(this, x, 372, 132, 34);

    CalibrationGroup = new QGroupBox(QStringLiteral("Calibration"), this);
    CalibrationGroup->setGeometry(x, 414, 132, 178);
    for (int head = 0; head < 2; ++head) {
        // Two columns at x 8 and 70, one for each head. Four factor rows sit at y 62, 88, 114 and
        // 140 under the "Def" matrix label.
        const int cx = 8 + 62 * head;
        AddCaption(CalibrationGroup, head == 0 ? QStringLiteral("Stim 1") : QStringLiteral("Stim 2"), cx, 20, 56);
        MatrixLabel[head] = AddCaption(CalibrationGroup, QStringLiteral("Def"), cx, 40, 56);
        for (int i = 0; i < 4; ++i) FactorLabel[head][i] = AddCaption(CalibrationGroup, QString(), cx, 62 + 26 * i, 56);
    }
}

void TGlintroverForm::BuildFlashPage() {
    FlashPage = new QWidget;
    Pages->addWidget(FlashPage);
    QWidget* p = FlashPage;
    OutputEdit = AddCaptionedField(p, QStringLiteral("Output Stimulator"), 0, 0, 204, &OutputLabel);
    OutputEdit->OnChange = [this](QObject*) { UnitsChange(); };
    FlashModeEdit = AddCaptionedField(p, QStringLiteral("Flash Mode"), 216, 0, 204);
    FlashModeEdit->OnChange = [this](QObject*) { FlashModeChange(); };
    CyclesEdit = AddCaptionedField(p, QStringLiteral("Flash Cycles"), 432, 0, 204);

    StimulusGroup = new QGroupBox(QStringLiteral("Stimulus Parameters"), p);
    StimulusGroup->setGeometry(0, 66, 644, 236);
    // The three stimulus pages are added in order, so pulse, waveform and user file get indices 0,
    // 1 and 2, the values of kFlashPulse, kFlashWaveform and kFlashUserFile.
    StimulusPages = new QStackedWidget(StimulusGroup);
    StimulusPages->setGeometry(4, 18, 636, 214);

    // Pulse.
    auto* pulse = new QWidget;
    StimulusPages->addWidget(pulse);
    FlashColorEdit = AddCaptionedField(pulse, QStringLiteral("Flash Color"), 4, 0, 220, &FlashColorLabel);
    FlashColorEdit->OnChange = [this](QObject*) { FlashColorChange(); };
    FlashColorEdit->OnDrawCell = [this](QObject*, int, int, int index, const QString& text, const QRect& rect,
                                        TGridDrawState state) { DrawColorCell(FlashColorEdit, index, text, rect, state); };
    FrequencyEdit = AddCaptionedField(pulse, QStringLiteral("Frequency Hz"), 232, 0, 124);
    FrequencyEdit->OnChange = [this](QObject*) { FrequencyChange(); };
    OnTimeEdit = AddCaptionedField(pulse, QStringLiteral("On Time ms"), 364, 0, 116);
    OnTimeEdit->OnChange = [this](QObject*) { OnTimeChange(); };
    AttenuationEdit = AddCaptionedField(pulse, QStringLiteral("Xenon Filter Attenuation"), 488, 0, 144);
    // A change of attenuation repaints the flash colour list and the maximum and conversion
    // panels.
    AttenuationEdit->OnChange = [this](QObject*) {
        FlashColorEdit->update();
        RefreshPanels();
    };
    IntensityEdit = AddCaptionedField(pulse, QStringLiteral("Intensity"), 4, 66, 160);
    IntensityEdit->OnChange = [this](QObject*) { IntensityChange(); };
    IntensityUnits = AddCaption(pulse, QString(), 168, 66 + kCaptionHeight + 11, 64);
    FlashPhotopicButton = Button(pulse, QStringLiteral("Photopic"), 236, 66 + kCaptionHeight, 108, kValueFieldHeight);
    FlashPhotopicButton->OnPush = [this](QObject*) { FlashPhotopicPush(); };
    AlternateRadio = AddCaptionedSwitch(pulse, QStringLiteral("Alternate Backgrnd"), 364, 66, 124);
    BrightOnlyRadio = AddCaptionedSwitch(pulse, QStringLiteral("Bright Only"), 500, 66, 124);
    AddCaption(pulse, QStringLiteral("Maximum"), 4, 136, 300);
    FlashMaxPanel = Panel(pulse, 4, 156, 300);
    FlashConvLabel = AddCaption(pulse, QStringLiteral("Scotopic"), 316, 136, 300);
    FlashConvPanel = Panel(pulse, 316, 156, 316);

    // Waveform.
    auto* wave = new QWidget;
    StimulusPages->addWidget(wave);
    ShapeEdit = AddCaptionedField(wave, QStringLiteral("Shape"), 4, 0, 240);
    ShapeEdit->OnChange = [this](QObject*) { ShapeChange(); };
    ShapeEdit->OnDrawCell = [this](QObject*, int, int, int index, const QString& text, const QRect& rect,
                                   TGridDrawState state) { DrawShapeCell(ShapeEdit, index, text, rect, state); };
    TimeConstantEdit = AddCaptionedField(wave, QStringLiteral("TC ms"), 252, 0, 120);
    ContrastEdit = AddCaptionedField(wave, QStringLiteral("Contrast %"), 380, 0, 120);
    WaveFrequencyEdit = AddCaptionedField(wave, QStringLiteral("Frequency Hz"), 508, 0, 124);
    SourceEdit = AddCaptionedField(wave, QStringLiteral("Source"), 4, 66, 240, &SourceLabel);
    SourceIntensityEdit = AddCaptionedField(wave, QStringLiteral("Intensity cd/m\u00B2"), 252, 66, 160, &SourceIntensityLabel);

    // User file.
    auto* user = new QWidget;
    StimulusPages->addWidget(user);
    FileEdit = AddCaptionedField(user, QStringLiteral("User Filename"), 4, 0, 380);
    // The file name and the variables can be typed in. Most other fields keep the read-only state
    // they were made with.
    FileEdit->SetReadOnly(false);
    FileEdit->OnChange = [this](QObject*) { FileChange(); };
    AddCaption(user, QStringLiteral("Title"), 392, 0, 240);
    TitlePanel = Panel(user, 392, kCaptionHeight, 240, kValueFieldHeight);
    for (int v = 0; v < 4; ++v) {
        VariableEdit[v] = AddCaptionedField(user, QStringLiteral("Variable %1").arg(v + 1), 4 + 158 * v, 66, 150, &VariableLabels[v]);
        VariableEdit[v]->SetReadOnly(false);
    }

    BackgroundGroup = new QGroupBox(QStringLiteral("Background"), p);
    BackgroundGroup->setGeometry(0, 306, 432, 156);
    BackColorEdit = AddCaptionedField(BackgroundGroup, QStringLiteral("Color"), 8, 20, 200, &BackColorLabel);
    // ValidateSettings puts this description at the start of its colour messages, so it names the
    // field in full rather than the short caption.
    BackColorEdit->SetDescription(QStringLiteral("Background Color"));
    BackColorEdit->OnChange = [this](QObject*) { RefreshPanels(); };
    BackColorEdit->OnDrawCell = [this](QObject*, int, int, int index, const QString& text, const QRect& rect,
                                       TGridDrawState state) { DrawColorCell(BackColorEdit, index, text, rect, state); };
    BackIntensityEdit = AddCaptionedField(BackgroundGroup, QStringLiteral("Intensity"), 216, 20, 120);
    BackIntensityEdit->OnChange = [this](QObject*) { RefreshPanels(); };
    BackUnits = AddCaption(BackgroundGroup, QString(), 340, 20 + kCaptionHeight + 11, 84);
    BackPhotopicButton = Button(BackgroundGroup, QStringLiteral("Photopic"), 8, 84 + kCaptionHeight, 100, kValueFieldHeight);
    BackPhotopicButton->OnPush = [this](QObject*) { BackPhotopicPush(); };
    AddCaption(BackgroundGroup, QStringLiteral("Maximum"), 116, 84, 150);
    BackMaxPanel = Panel(BackgroundGroup, 116, 84 + kCaptionHeight, 150, kValueFieldHeight);
    BackConvLabel = AddCaption(BackgroundGroup, QStringLiteral("Scotopic"), 274, 84, 150);
    BackConvPanel = Panel(BackgroundGroup, 274, 84 + kCaptionHeight, 150, kValueFieldHeight);

    FixationGroup = new QGroupBox(QStringLiteral("Fixation"), p);
    FixationGroup->setGeometry(440, 306, 204, 156);
    FixationEdit = AddCaptionedField(FixationGroup, QStringLiteral("LED"), 8, 20, 188);
    FixIntensityEdit = AddCaptionedField(FixationGroup, QStringLiteral("Intensity"), 8, 84, 188);

    DebugPanel = new QGroupBox(QStringLiteral("Drive Levels"), p);
    DebugPanel->setGeometry(0, 466, 644, 118);
    // Columns 0 to 5 are red, green, blue, amber, xenon and range. DebugLabel is indexed
    // [head][row][column], with row 0 for flash and row 1 for background.
    static const char* const kColumns[6] = {"Red", "Green", "Blue", "Amber", "Xenon", "Ring"};
    for (int c = 0; c < 6; ++c) AddCaption(DebugPanel, QString::fromLatin1(kColumns[c]), 96 + 90 * c, 18, 84);
    for (int head = 0; head < 2; ++head) {
        for (int row = 0; row < 2; ++row) {
            // Example: head 1, background row: y = 38 + 19 * 1 = 57. Head 2, flash row: y = 38 +
            // 19 * 2 = 76.
            const int y = 38 + 19 * (2 * head + row);
            AddCaption(DebugPanel, (row == 0 ? QStringLiteral("Flash %1") : QStringLiteral("Bgnd %1")).arg(head + 1), 8, y,
                    84);
            for (int c = 0; c < 6; ++c) DebugLabel[head][row][c] = AddCaption(DebugPanel, QString(), 96 + 90 * c, y, 84);
        }
    }
}

void TGlintroverForm::BuildColorPage() {
    ColorPage = new QWidget;
    Pages->addWidget(ColorPage);
    ColorGrid = new TTouchStringGrid(ColorPage);
    ColorGrid->setGeometry(0, 0, 320, 584);
    ColorGrid->setColumnCount(3);
    ColorGrid->setRowCount(14);
    ColorGrid->horizontalHeader()->hide();
    ColorGrid->verticalHeader()->hide();
    ColorGrid->verticalHeader()->setDefaultSectionSize(36);
    ColorGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ColorGrid->setColumnWidth(0, 140);
    ColorGrid->setColumnWidth(1, 76);
    ColorGrid->horizontalHeader()->setStretchLastSection(true);
    ColorGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ColorGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ColorGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Moving to a row is ignored while FLoading is set, so filling the grid does not load rows
    // into the editor. Row 0 never selects.
    connect(ColorGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!FLoading && row >= 1) SelectRow(row);
    });
    QGroupBox* edit = EditColorGroup = new QGroupBox(QStringLiteral("Edit Current Color"), ColorPage);
    edit->setGeometry(332, 0, 312, 196);
    ColorNameEdit = AddCaptionedField(edit, QStringLiteral("Color name"), 8, 20, 296);
    CieXEdit = AddCaptionedField(edit, QStringLiteral("CIE x"), 8, 82, 140);
    CieYEdit = AddCaptionedField(edit, QStringLiteral("CIE y"), 164, 82, 140);
    // The colour editor fields are the only editable fields on this page.
    for (TTouchEdit* field : {ColorNameEdit, CieXEdit, CieYEdit}) field->SetReadOnly(false);
    SaveColorButton = Button(edit, QStringLiteral("Save Color "), 8, 146, 140, 42);
    SaveColorButton->OnPush = [this](QObject*) { SaveColorPush(); };
    ColorEditorButton = Button(edit, QStringLiteral("Color Editor"), 164, 146, 140, 42);
    ColorEditorButton->OnPush = [this](QObject*) { ColorEditorPush(); };

    MaxIntensityGroup = new QGroupBox(QStringLiteral("Max Intensity"), ColorPage);
    MaxIntensityGroup->setGeometry(332, 206, 312, 150);
    AddCaption(MaxIntensityGroup, QStringLiteral("cd/m\u00B2"), 96, 20, 100);
    AddCaption(MaxIntensityGroup, QStringLiteral("cd.s/m\u00B2"), 204, 20, 100);
    AddCaption(MaxIntensityGroup, QStringLiteral("Photopic"), 8, 50, 84);
    AddCaption(MaxIntensityGroup, QStringLiteral("Scotopic"), 8, 100, 84);
    PhotopicMaxPanel = Panel(MaxIntensityGroup, 96, 42, 100, 34);
    PhotopicMaxEnergyPanel = Panel(MaxIntensityGroup, 204, 42, 100, 34);
    ScotopicMaxPanel = Panel(MaxIntensityGroup, 96, 92, 100, 34);
    ScotopicMaxEnergyPanel = Panel(MaxIntensityGroup, 204, 92, 100, 34);
}

void TGlintroverForm::BuildEogPage() {
    EogPage = new QWidget;
    Pages->addWidget(EogPage);
    ReversalsEdit = AddCaptionedField(EogPage, QStringLiteral("Reversals"), 0, 0, 200);
    AddCaption(EogPage, QStringLiteral("Hz"), 204, kCaptionHeight + 11, 40);
    LedIntensityEdit = AddCaptionedField(EogPage, QStringLiteral("LED Intensity"), 252, 0, 200);
    AudibleRadio = AddCaptionedSwitch(EogPage, QStringLiteral("Audible Indicator"), 0, 76, 140);
    HighVolumeRadio = AddCaptionedSwitch(EogPage, QStringLiteral("High Volume"), 168, 76, 140);
    SineRadio = AddCaptionedSwitch(EogPage, QStringLiteral("Sine"), 336, 76, 140);
    EogBackGroup = new QGroupBox(QStringLiteral("Light Phase Background"), EogPage);
    EogBackGroup->setGeometry(0, 150, 644, 96);
    EogBackColorEdit = AddCaptionedField(EogBackGroup, QStringLiteral("Color"), 8, 20, 220);
    EogBackColorEdit->SetDescription(QStringLiteral("Background Color"));
    EogBackColorEdit->OnDrawCell = [this](QObject*, int, int, int index, const QString& text, const QRect& rect,
                                          TGridDrawState state) {
        DrawColorCell(EogBackColorEdit, index, text, rect, state);
    };
    EogBackIntensityEdit = AddCaptionedField(EogBackGroup, QStringLiteral("Intensity"), 236, 20, 140);
    EogBackUnits = AddCaption(EogBackGroup, QStringLiteral("cd/m\u00B2"), 380, 20 + kCaptionHeight + 11, 70);
    EogBackPhotopicButton = Button(EogBackGroup, QStringLiteral("Photopic"), 460, 20 + kCaptionHeight, 108, kValueFieldHeight);
    // The EOG background button uses the same handler as the flash page's background button.
    EogBackPhotopicButton->OnPush = [this](QObject*) { BackPhotopicPush(); };
}

// ---- the module's display -------------------------------------------------------------------

void TGlintroverForm::SetLabel(int head, TFullFieldLabel label, const QString& text) {
    // Any head number maps to 0 or 1 (2 to 0, 3 to 1), which keeps every index inside the two-head
    // label arrays. Background has no xenon label.
    head &= 1;
    switch (label) {
    case TFullFieldLabel::MatrixSource: MatrixLabel[head]->setText(text); return;
    case TFullFieldLabel::FlashRange: DebugLabel[head][0][5]->setText(text); return;
    case TFullFieldLabel::FlashRed: DebugLabel[head][0][0]->setText(text); return;
    case TFullFieldLabel::FlashGreen: DebugLabel[head][0][1]->setText(text); return;
    case TFullFieldLabel::FlashBlue: DebugLabel[head][0][2]->setText(text); return;
    case TFullFieldLabel::FlashAmber: DebugLabel[head][0][3]->setText(text); return;
    case TFullFieldLabel::FlashXenon: DebugLabel[head][0][4]->setText(text); return;
    case TFullFieldLabel::BackgroundRange: DebugLabel[head][1][5]->setText(text); return;
    case TFullFieldLabel::BackgroundRed: DebugLabel[head][1][0]->setText(text); return;
    case TFullFieldLabel::BackgroundGreen: DebugLabel[head][1][1]->setText(text); return;
    case TFullFieldLabel::BackgroundBlue: DebugLabel[head][1][2]->setText(text); return;
    case TFullFieldLabel::BackgroundAmber: DebugLabel[head][1][3]->setText(text); return;
    }
}

void TGlintroverForm::PaintPowerIndicator(uint32_t colour) {
    // The colour is packed with red in the low byte: 0x0000FF gives pure red and 0xFF0000 gives
    // pure blue.
    PowerPanel->SetColor(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
}

void TGlintroverForm::ShowProgress(const QString& text) {
    // A message with no parent and no caption, showing the "FILE.ICO" icon.
    ShowProgressMessage(nullptr, QString(), text, QStringLiteral("FILE.ICO"));
}

void TGlintroverForm::SetProgressText(const QString& text) { SetProgressMessageText(text); }

void TGlintroverForm::CloseProgress() { CloseProgressMessage(); }

// ---- drawing ------------------------------------------------------------------------------------

QPixmap TGlintroverForm::ShapePicture(int shape) {
    // Shapes 0 to 5 each have an SVG picture. Any other index gives a blank transparent 32x32
    // picture.
    static const char* const kNames[6] = {"WSQUARE", "WRAMPUP", "WRAMPDN", "WSINE", "WEXP", "WINVEXP"};
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    if (shape < 0 || shape > 5) return picture;
    InitFullFieldResources();
    QSvgRenderer svg(QStringLiteral(":/fullfield/%1.svg").arg(QString::fromLatin1(kNames[shape])));
    QPainter p(&picture);
    svg.render(&p);
    return picture;
}

void TGlintroverForm::DrawShapeCell(TTouchEdit* field, int index, const QString& text, const QRect& rect, int state) {
    // Nothing is drawn outside a paint of the field, when it has no canvas.
    QPainter* p = field->Canvas();
    if (!p) return;
    QPixmap picture = ShapePicture(index);
    // A disabled field shows its picture at 35% opacity. The original picture is redrawn onto a
    // transparent copy.
    if (!field->isEnabled()) {
        QPixmap grey(picture.size());
        grey.fill(Qt::transparent);
        QPainter g(&grey);
        g.setOpacity(0.35);
        g.drawPixmap(0, 0, picture);
        g.end();
        picture = grey;
    }
    // The 32 px picture is centred vertically, 2 px from the left. The text starts 34 px in, clear
    // of the picture.
    p->drawPixmap(rect.left() + 2, rect.top() + (rect.height() - 32) / 2, picture);
    field->DrawCellText(rect.adjusted(34, 0, 0, 0), text, state);
}

void TGlintroverForm::DrawColorCell(TTouchEdit* field, int index, const QString& text, const QRect& rect, int state) {
    QPainter* p = field->Canvas();
    if (!p) return;
    // The text leaves 20 px at the right for the 16 px swatch.
    field->DrawCellText(rect.adjusted(0, 0, -20, 0), text, state);
    TFullFieldState* s = State();
    // No swatch is drawn for a disabled field, a Lanternwisp head, a negative index or a form
    // without state. The text alone stays.
    if (!s || !field->isEnabled() || IsLanternwisp() || index < 0) return;
    const TLEDCOLOR& colour = s->ColorItem(s->ColorIndex(text));
    const QRect box(rect.right() - 18, rect.center().y() - 8, 16, 16);
    p->save();
    p->setPen(Qt::black);
    // A xenon colour shows as two white half boxes, split 9 px down the box.
    if (IsXenonColor(colour.x.toDouble(), colour.y.toDouble())) {
        p->setBrush(Qt::white);
        p->drawRect(box.adjusted(0, 0, 0, -9));
        p->drawRect(box.adjusted(0, 9, 0, 0));
    } else {
        TLevels levels{};
        if (colour.name.compare(QLatin1String("Amber"), Qt::CaseInsensitive) == 0) {
            levels = {1.0, 0.5, 0.0, 0.0, 0.0};
        } else {
            // Other colours are the drive levels of head 1, photopic, on the bright range with
            // intensity "0" and attenuation "1". Amber instead uses fixed levels of 1 red and 0.5
            // green.
            s->ColorToDriveLevels(0, true, true, kRangeBright, colour.x, colour.y, QStringLiteral("0"),
                                  QStringLiteral("1"), levels);
        }
        // Levels are clamped to 0..1 and rounded to a byte: 0.5 gives 128 and 1.2 gives 255.
        auto byte = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
        p->setBrush(QColor(byte(levels[0]), byte(levels[1]), byte(levels[2])));
        p->drawRect(box);
    }
    p->restore();
}
