/*
 * Builds the TGanzForm touch pages for the head box, button box, camera and pattern generator, and
 * handles their events. Each Build* method creates widgets, stores them in the form's control
 * groups (Mwx, Camera, Qvt) and wires their callbacks to the handlers below. Several of those
 * callbacks are queued calls, so a field's typed text is committed before the handler reads it.
 * Button-box handlers go through WithButtonBox, which needs an open, connected buttonBox and turns
 * port errors into a message. Camera, trigger and pattern handlers talk to card_, and the pattern
 * methods skip their work without it. The pattern methods fill the shared patternWords buffer and
 * send it with LoadColourTable, so words left over from one send carry into the next.
 */
#include "programs/quellbox/ganz_form.h"

#include "hardware/button_box.h"
#include "hardware/io_card.h"
#include "hardware/video_cap.h"
#include "programs/quellbox/page_widgets.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_speed.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include <stdexcept>

namespace {
// The fields of the "Timing" sub-page in the order of the presets.
constexpr int kPresetOrder[7] = {TQvtControls::tmFrameTime, TQvtControls::tmLineTime,    TQvtControls::tmFrameSync,
                                 TQvtControls::tmLineSync,  TQvtControls::tmHResolution, TQvtControls::tmVResolution,
                                 TQvtControls::tmBackporch};
// The row index is the Preset Timing item index (0 or 1), and column k belongs to the timing field
// kPresetOrder[k], so both tables must keep the same seven-entry order.
constexpr int32_t kPresets[2][7] = {{43227, 939, 256, 133, 800, 600, 20}, {39936, 896, 256, 128, 800, 600, 20}};

// Accepts the raw carriage-return code 13 as well as Qt's Return and Enter key codes.
bool KeyIsEnter(quint16 key) { return key == 13 || key == Qt::Key_Return || key == Qt::Key_Enter; }
}  // namespace

// ---- pages ------------------------------------------------------------------------

QWidget* TGanzForm::BuildHeadBoxPage() {
    auto* w = new QWidget;
    auto* montage = new QGroupBox(QStringLiteral("Montage"), w);
    montage->setGeometry(8, 8, 300, 80);
    HighGainBox = new QCheckBox(QStringLiteral("High gain detected"), montage);
    HighGainBox->setGeometry(16, 32, 260, 28);
    // The group is disabled, so the check box only displays what QueryHeadbox reports and the
    // operator cannot toggle it.
    montage->setEnabled(false);
    return w;
}

QWidget* TGanzForm::BuildMwxPage() {
    auto* w = new QWidget;
    TMwxControls& c = Mwx;
    // What the operator types goes to the box once it is committed: the
    // field's own Enter handling stores the text first.
    auto onEnter = [this](TTouchEdit* edit, std::function<void()> action) {
        // This replaces the field's OnKeyDown, so each edit gets one such handler and other keys
        // are ignored. The queued call defers the action until the key event has finished.
        edit->OnKeyDown = [this, action](QObject*, quint16& key, Qt::KeyboardModifiers) {
            if (KeyIsEnter(key)) QMetaObject::invokeMethod(this, action, Qt::QueuedConnection);
        };
    };

    auto* port = new QGroupBox(QStringLiteral("Button box"), w);
    port->setGeometry(8, 8, 700, 250);
    c.ComPort = Field(port, QStringLiteral("Com Port"), QStringLiteral("COM1|COM2|COM3|COM4|IRN:1:5:0:0:0:0"), 12, 24);
    // Changing the port reopens the box on the new port when Enable is down. When Enable is up,
    // EnableButtonBox only frees any open box.
    c.ComPort->OnChange = [this](QObject*) { EnableButtonBox(Down(Mwx.Enable)); };
    c.Enable = Toggle(port, QStringLiteral("Enable"), 140, 40, 110, 36);
    c.Enable->OnPush = [this](QObject*) { MWXEnableRadioPush(); };
    c.SoftwareVersion = Reading(port, QStringLiteral("Software Version"), 270, 24, 120);
    c.SerialNumber = Field(port, QStringLiteral("Serial Number"), QStringLiteral("IRNS:0:5:0:0:9999:1"), 12, 84);
    c.ModelNumber = Field(port, QStringLiteral("Model Number"), QStringLiteral("IRNS:0:3:0:0:255:1"), 140, 84);
    c.Contrast = Field(port, QStringLiteral("Contrast"), QStringLiteral("IRNS:0:3:0:0:63:4"), 268, 84);
    // These kind numbers are the ones MWXSetInfoField and MWXGetInfo use: 0 for contrast, 1 for
    // serial number and 2 for model number.
    onEnter(c.SerialNumber, [this] { MWXSetInfoField(1); });
    onEnter(c.ModelNumber, [this] { MWXSetInfoField(2); });
    onEnter(c.Contrast, [this] { MWXSetInfoField(0); });
    for (int line = 0; line < 2; ++line) {
        TTouchEdit* edit = Field(port, QStringLiteral("Display Line %1").arg(line + 1),
                                 QStringLiteral("SRNS:0:16:0:0:0:0"), 12 + 200 * line, 144, 180);
        // Leaving the field also sends its line, so a line entered with Enter and then left is
        // sent twice. The queued call lets the exit finish first.
        edit->OnExit = [this, line](QObject*) {
            QMetaObject::invokeMethod(this, [this, line] { MWXShowLine(line); }, Qt::QueuedConnection);
        };
        onEnter(edit, [this, line] { MWXShowLine(line); });
        c.DisplayLine[static_cast<size_t>(line)] = edit;
    }
    c.ClearDisplay = Button(port, QStringLiteral("Clear Display"), 420, 150, 130, 44);
    c.ClearDisplay->OnPush = [this](QObject*) { MWXClearDisplayPush(); };
    // Each entry ties a toggle to the option number that MWXOptionPush passes to MWXSetOption. The
    // order here only sets the on-screen position, 170 pixels apart.
    const struct {
        TTouchSpeed** button;
        const char* caption;
        int option;
    } options[] = {{&c.Backlight, "Backlight", 3},
                   {&c.IntOnKeypress, "Int on Keypress", 0},
                   {&c.BeepOnKeypress, "Beep on Keypress", 1},
                   {&c.TrigOnKeypress, "Trig on Keypress", 2}};
    int x = 12;
    for (const auto& o : options) {
        *o.button = Toggle(port, QString::fromLatin1(o.caption), x, 202, 160, 36);
        const int option = o.option;
        (*o.button)->OnPush = [this, option](QObject*) { MWXOptionPush(option); };
        x += 170;
    }

    auto* sound = new QGroupBox(QStringLiteral("Sound"), w);
    sound->setGeometry(8, 266, 400, 90);
    c.Duration = Field(sound, QStringLiteral("Duration ms"), QStringLiteral("3|5|10|20|50|75|100|128|SRN:7:5:0:0:0:0"), 12,
                       24);
    c.Frequency = Field(sound, QStringLiteral("Frequency Hz"),
                        QStringLiteral("2000|1000|670|500|400|330|285|250|SRN:0:5:0:0:0:0"), 140, 24);
    c.SoundButton = Button(sound, QStringLiteral("Sound"), 268, 30, 110, 44);
    c.SoundButton->OnPush = [this](QObject*) { MWXSoundPush(); };

    c.Keys = new QGroupBox(QStringLiteral("Keys"), w);
    c.Keys->setGeometry(8, 364, 400, 250);
    const char* const keys[16] = {"Run", "B1", "B2", "B3", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    for (int k = 0; k < 16; ++k) {
        // The first row holds the four function keys, then the keypad.
        const int row = k < 4 ? 0 : 1 + (k - 4) / 3;
        // For k = 4 ("1") this gives row 1, column 0. For k = 15 ("#") it gives row 1 + 11/3 = 4
        // and column 11 % 3 = 2.
        const int column = k < 4 ? k : (k - 4) % 3;
        auto* indicator = new TTouchSpeed(QString::fromLatin1(keys[k]), c.Keys);
        indicator->setGeometry(12 + 94 * column, 24 + 44 * row, 86, 38);
        indicator->SetGroupIndex(1);
        indicator->AllowAllUp = true;
        // The indicators ignore the mouse; ShowButtonBoxKey sets them from the key the box
        // reports.
        indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
        c.KeyIndicators[static_cast<size_t>(k)] = indicator;
    }
    // The button-box controls start disabled until EnableButtonBox opens a box.
    EnableButtonBoxControls(false);
    return w;
}

QWidget* TGanzForm::BuildCameraPage() {
    auto* w = new QWidget;
    TCameraControls& c = Camera;
    c.CameraOn = Toggle(w, QStringLiteral("Camera On"), 8, 8, 140, 44);
    c.CameraOn->OnPush = [this](QObject*) { CameraRadioPush(); };
    c.InfraredOn = Toggle(w, QStringLiteral("IR LEDs On"), 160, 8, 140, 44);
    // The IR toggle sends its card command at once, whether or not the camera is on.
    c.InfraredOn->OnPush = [this](QObject*) { EOGCameraRadioPush(); };
    auto* frame = new TTouchPanel(w);
    frame->setGeometry(8, 64, 500, 380);
    frame->SetBevelOuter(TTouchPanel::bvLowered);
    c.VideoCap = new TVideoCap(frame);
    c.VideoCap->setGeometry(4, 4, 492, 372);
    c.VideoCap->SetPreviewScaleToWindow(true);
    c.VideoCap->SetPreviewScaleProportional(true);
    c.VideoCap->hide();
    // The label is a child of the capture control, so it can be seen only while that control is
    // shown. Its text is the message of ENoDriverException.
    c.NoDriver = new QLabel(QString::fromUtf8(ENoDriverException().what()), c.VideoCap);
    c.NoDriver->setGeometry(0, 0, 492, 372);
    c.NoDriver->setAlignment(Qt::AlignCenter);
    c.NoDriver->setStyleSheet(QStringLiteral("color: white;"));
    c.NoDriver->hide();

    auto* options = new QGroupBox(QStringLiteral("Options"), w);
    options->setGeometry(520, 64, 188, 260);
    int y = 28;
    // All four option buttons start disabled; CameraOn enables the ones its running preview
    // supports.
    for (auto [button, caption] : {std::pair{&c.Format, "Format"}, std::pair{&c.Display, "Display"},
                                   std::pair{&c.Source, "Source"}, std::pair{&c.Compression, "Compression"}}) {
        *button = Button(options, QString::fromLatin1(caption), 14, y, 160, 48);
        (*button)->SetEnabled(false);
        y += 56;
    }
    // Each dialog button checks cameraOn again before opening a dialog; Source also requires an
    // open driver.
    c.Format->OnPush = [this](QObject*) {
        if (cameraOn) Camera.VideoCap->ShowFormatDialog();
    };
    c.Display->OnPush = [this](QObject*) {
        if (cameraOn) Camera.VideoCap->ShowDisplayDialog();
    };
    c.Source->OnPush = [this](QObject*) {
        if (cameraOn && Camera.VideoCap->DriverOpen()) Camera.VideoCap->ShowSourceDialog();
    };
    c.Compression->OnPush = [this](QObject*) {
        if (cameraOn) Camera.VideoCap->ShowCompressionDialog();
    };
    return w;
}

QWidget* TGanzForm::BuildQvtPatternPage() {
    auto* w = new QWidget;
    TQvtControls& c = Qvt;
    auto* stimulus = new QGroupBox(QStringLiteral("Stimulus"), w);
    stimulus->setGeometry(8, 8, 420, 90);
    c.Size = Field(stimulus, QStringLiteral("Size (Pixels)"),
                   QStringLiteral("5|10|15|20|30|40|50|100|200|IAN:0:3:0:5:255:5"), 12, 24);
    c.Reversals = Field(stimulus, QStringLiteral("Reversals (Frames)"),
                        QStringLiteral("0|1|2|5|10|20|50|100|IAN:0:3:0:0:200:1"), 146, 24);
    c.Contrast = Field(stimulus, QStringLiteral("Contrast (%)"), QStringLiteral("0|10|20|50|100|IAN:4:3:0:0:100:1"), 280,
                       24);
    auto* patch = new QGroupBox(QStringLiteral("Patch"), w);
    patch->setGeometry(8, 106, 420, 90);
    c.PatchShape = Field(patch, QStringLiteral("Shape"),
                         QStringLiteral("Full|TLQuad|BLQuad|TRQuad|BRQuad|LHalf|RHalf|THalf|BHalf|Off|SRN:0:30:1:0:0:0"),
                         12, 24);
    auto* fixation = new QGroupBox(QStringLiteral("Fixation"), w);
    fixation->setGeometry(8, 204, 420, 90);
    c.FixationShape = Field(fixation, QStringLiteral("Shape"), QStringLiteral("Off|Square|Cross|SRN:0:30:1:0:0:0"), 12,
                            24);
    c.FixationSize = Field(fixation, QStringLiteral("Size (Pixels)"),
                           QStringLiteral("10|20|30|40|50|100|IAN:0:3:0:10:300:10"), 146, 24);
    c.FixationColour = Field(fixation, QStringLiteral("Color"), QStringLiteral("RED|GREEN|BLUE|PEAK|SRN:3:30:1:0:0:0"),
                             280, 24);
    // Nothing on this page reaches the card until Apply Stimulus is pushed; ApplyPatternStimulus
    // reads all these fields at that moment.
    c.ApplyStimulus = Button(w, QStringLiteral("Apply Stimulus"), 8, 540, 160, 56);
    c.ApplyStimulus->OnPush = [this](QObject*) { ApplyPatternStimulus(); };
    return w;
}

QWidget* TGanzForm::BuildQvtTimingPage() {
    auto* w = new QWidget;
    TQvtControls& c = Qvt;
    auto* timing = new QGroupBox(QStringLiteral("Video timing"), w);
    timing->setGeometry(8, 8, 560, 220);
    const char* const captions[7] = {"Frame Time",   "Frame Sync",   "Line Time",  "Line Sync",
                                     "H Resolution", "V Resolution", "F Backporch"};
    // The seven fields sit in rows of four. For example, f = 5 lands at column 1, row 1, which is
    // x 146, y 88.
    for (int f = 0; f < 7; ++f) {
        c.Timing[static_cast<size_t>(f)] =
            Field(timing, QString::fromLatin1(captions[f]), QStringLiteral("IRNS:0:6:0:0:65535:1"), 12 + 134 * (f % 4),
                  24 + 64 * (f / 4));
    }
    // The fields start showing preset 0, but it is not sent. The card gets timing only from Apply
    // Timing or a preset change.
    for (int k = 0; k < 7; ++k)
        c.Timing[static_cast<size_t>(kPresetOrder[k])]->SetText(QString::number(kPresets[0][k]));
    c.PresetTiming = Field(timing, QStringLiteral("Preset Timing"),
                           QStringLiteral("800*600 @92Hz|800*600 @100Hz|SRN:0:30:1:0:0:0"), 12, 152, 200);
    c.PresetTiming->OnChange = [this](QObject*) { QVTTimingComboChange(); };
    c.ApplyTiming = Button(w, QStringLiteral("Apply Timing"), 8, 540, 160, 56);
    c.ApplyTiming->OnPush = [this](QObject*) { ApplyPatternTiming(); };
    return w;
}

// ---- head box -----------------------------------------------------------------------

void TGanzForm::QueryHeadbox() {
    // Without a card the box keeps its last state; any nonzero answer checks it.
    if (card_) HighGainBox->setChecked(card_->QueryHeadbox(-1) != 0);
}

// ---- button box ---------------------------------------------------------------------

void TGanzForm::EnableButtonBox(bool on) {
    // FreeButtonBox runs first on every call, whether the box is being enabled or disabled.
    FreeButtonBox();
    // "Enable" shows whether the box is open.
    if (!on) Mwx.Enable->SetDown(false);
    bool open = false;
    if (on) {
        buttonBox = new TMWX;
        // The item index is clamped to 0..3, the four COM entries. An index of -1 falls back to
        // the first port and one above 3 to the last.
        buttonBox->Port = static_cast<TPortType>(std::clamp(Mwx.ComPort->GetItemIndex(), 0, 3));
        try {
            buttonBox->Open();
            TMwxControls& c = Mwx;
            c.ModelNumber->SetText(QString::number(buttonBox->MWXGetInfo(2)));
            c.SerialNumber->SetText(QString::number(buttonBox->MWXGetInfo(1)));
            c.Contrast->SetText(QString::number(buttonBox->MWXGetInfo(0)));
            const int v = buttonBox->MWXGetInfo(3);
            // v/16 is shown before the point and v%16 modulo 10 after it. For example, v = 35
            // gives V2.3, and v = 43 gives 2 and 11 % 10 = 1, so V2.1.
            c.SoftwareVersion->SetCaption(QString::asprintf("V%d.%d", v / 16, (v % 16) % 10));
            // The backlight toggle is not read back from the box and keeps its current state.
            c.IntOnKeypress->SetDown(buttonBox->MWXGetOption(0));
            c.TrigOnKeypress->SetDown(buttonBox->MWXGetOption(2));
            c.BeepOnKeypress->SetDown(buttonBox->MWXGetOption(1));
            open = true;
        } catch (const EComPort& e) {
            FreeButtonBox();
            Mwx.Enable->SetDown(false);
            TouchMessageDlg(this, QString(), e.Message(), 0x30);
        }
    }
    EnableButtonBoxControls(open);
}

void TGanzForm::EnableButtonBoxControls(bool open) {
    TMwxControls& c = Mwx;
    // Contrast, both display lines, the sound fields and the trig, beep and backlight toggles
    // follow the open state alone.
    for (TTouchEdit* e : {c.Contrast, c.DisplayLine[0], c.DisplayLine[1], c.Duration, c.Frequency}) e->SetEnabled(open);
    for (TTouchSpeed* b : {c.TrigOnKeypress, c.BeepOnKeypress, c.Backlight}) b->SetEnabled(open);
    c.SoundButton->SetEnabled(open);
    // The box's identity is the factory's.
    const bool factory = open && factoryMode;
    c.ModelNumber->SetEnabled(factory);
    c.SerialNumber->SetEnabled(factory);
    c.ClearDisplay->SetEnabled(factory);
    c.IntOnKeypress->SetEnabled(factory);
}

void TGanzForm::WithButtonBox(const std::function<void(TMWX&)>& action) {
    // Does nothing without an open, connected box. Only EComPort errors are caught and shown;
    // other exceptions pass to the caller.
    if (!buttonBox || !buttonBox->Connected()) return;
    try {
        action(*buttonBox);
    } catch (const EComPort& e) {
        TouchMessageDlg(this, QString(), e.Message(), 0x30);
    }
}

void TGanzForm::MWXEnableRadioPush() { EnableButtonBox(Mwx.Enable->GetDown()); }

void TGanzForm::MWXClearDisplayPush() {
    // Clearing the display is refused outside factory mode, independently of the button's enabled
    // state.
    if (!factoryMode) return;
    WithButtonBox([](TMWX& box) { box.ClearText(); });
}

void TGanzForm::MWXShowLine(int line) {
    if (line < 0 || line > 1) return;
    const QString text = Mwx.DisplayLine[static_cast<size_t>(line)]->GetText();
    // The text is captured by reference, which holds because WithButtonBox runs the action before
    // it returns.
    WithButtonBox([line, &text](TMWX& box) { box.ShowText(line, text); });
}

void TGanzForm::MWXSetInfoField(int kind) {
    // Serial and model number only in factory mode, as their fields.
    if (kind != 0 && !factoryMode) return;
    // Kind 0 reads Contrast, kind 1 reads SerialNumber, and any other kind reads ModelNumber; the
    // page's callers pass 0, 1 or 2.
    const TTouchEdit* edit = kind == 0 ? Mwx.Contrast : kind == 1 ? Mwx.SerialNumber : Mwx.ModelNumber;
    const int32_t value = Integer(edit, 0);
    WithButtonBox([kind, value](TMWX& box) { box.MWXSetInfo(kind, value); });
}

void TGanzForm::MWXOptionPush(int option) {
    // Option 0 (Int on Keypress) is factory-only here, just as its toggle is enabled only in
    // factory mode.
    if (option == 0 && !factoryMode) return;
    const TTouchSpeed* buttons[4] = {Mwx.IntOnKeypress, Mwx.BeepOnKeypress, Mwx.TrigOnKeypress, Mwx.Backlight};
    // The range check comes before the array is indexed, so an out-of-range option never reads
    // past it.
    if (option < 0 || option > 3) return;
    const bool on = buttons[option]->GetDown();
    WithButtonBox([option, on](TMWX& box) { box.MWXSetOption(option, on); });
}

void TGanzForm::MWXSoundPush() {
    const int32_t duration = Integer(Mwx.Duration, 0);
    const int32_t frequency = Integer(Mwx.Frequency, 0);
    WithButtonBox([duration, frequency](TMWX& box) { box.Beep(3, duration, frequency); });
}

void TGanzForm::ShowButtonBoxKey() {
    if (!buttonBox || !buttonBox->Connected()) return;
    // A key value of 0 means no key and changes nothing. A value k+1 in 1..16 sets indicator k
    // down and all others up. Any other value raises them all but still shows its number in the
    // title.
    const int key = buttonBox->ReadKey();
    if (key == 0) return;
    Mwx.Keys->setTitle(QString::number(key));
    for (int k = 0; k < 16; ++k) Mwx.KeyIndicators[static_cast<size_t>(k)]->SetDown(k + 1 == key);
}

// ---- camera -------------------------------------------------------------------------

void TGanzForm::CameraOn() {
    // If the camera is already on or there is no card, nothing happens, so the IR command is not
    // resent.
    if (cameraOn || !card_) return;
    // The IR toggle picks between two card commands, and this is sent before the preview starts.
    card_->Command24(Down(Camera.InfraredOn) ? 3 : 2);
    TVideoCap* cap = Camera.VideoCap;
    bool running = false;
    // Nothing is asked of a driver list that is empty.
    if (!GetCaptureDriverList().isEmpty()) {
        try {
            cap->PreviewFirstDriver(5);
            running = true;
        } catch (const std::exception& e) {
            TouchMessageDlg(this, QString(), QString::fromUtf8(e.what()), 0x30);
        }
    }
    // Without a camera the control shows that it has no driver.
    Camera.NoDriver->setVisible(!running);
    cap->show();
    // cameraOn becomes true even when no preview runs, so CameraOff can still hide the control and
    // send the card its off command.
    cameraOn = true;
    Camera.CameraOn->SetDown(true);
    Camera.Format->SetEnabled(running && cap->HasFormatDialog());
    Camera.Display->SetEnabled(running && cap->HasDisplayDialog());
    Camera.Source->SetEnabled(running && cap->HasSourceDialog());
    // Compression is enabled whenever the preview runs, without the Has...Dialog check that the
    // other three buttons get.
    Camera.Compression->SetEnabled(running);
}

void TGanzForm::CameraOff() {
    if (!cameraOn) return;
    // The preview stops before the control is hidden, and the card command comes last, after
    // cameraOn is cleared.
    Camera.VideoCap->SetVideoPreview(false);
    Camera.VideoCap->hide();
    Camera.CameraOn->SetDown(false);
    for (TTouchButton* b : {Camera.Format, Camera.Display, Camera.Source, Camera.Compression}) b->SetEnabled(false);
    cameraOn = false;
    if (card_) card_->Command24(0);
}

void TGanzForm::CameraRadioPush() {
    if (Camera.CameraOn->GetDown())
        CameraOn();
    else
        CameraOff();
}

void TGanzForm::EOGCameraRadioPush() {
    if (card_) card_->Command24(2 + (Camera.InfraredOn->GetDown() ? 1 : 0));
}

// ---- trigger output -----------------------------------------------------------------

void TGanzForm::BNCenabledRadioPush() {
    // With trigger output enabled, the code follows the In/Out toggle. Disabling sends 0 whatever
    // that toggle shows.
    if (TriggerEnabledButton->GetDown())
        SetTriggerCode(Debug.InputOutput->GetDown() ? 17 : -1);
    else
        SetTriggerCode(0);
}

void TGanzForm::BNCInOutRadioPush() {
    // This is ignored while trigger output is disabled. The In/Out choice takes effect through
    // BNCenabledRadioPush when output is enabled again.
    if (TriggerEnabledButton->GetDown()) SetTriggerCode(Debug.InputOutput->GetDown() ? 17 : 0);
}

void TGanzForm::BNCInvertRadioPush() {
    if (TriggerEnabledButton->GetDown()) SetTriggerCode(-1);
}

void TGanzForm::ReleaseTriggerInputButton() { Debug.InputOutput->SetDown(false); }

// ---- pattern generator --------------------------------------------------------------

void TGanzForm::ApplyPatternStimulus() {
    if (!card_) return;
    TQvtControls& c = Qvt;
    auto& w = patternWords;
    // Every send passes the whole shared buffer, so words not set before a send keep what earlier
    // sends or ApplyPatternTiming left there.
    auto send = [&](int command) { card_->LoadColourTable(command, w.data()); };
    int32_t s = Integer(c.Size, 5);
    // Sizes above 127 are sent as size/5 + 128, so 200 becomes 168, while 100 stays 100.
    if (s > 127) s = s / 5 + 128;
    const int32_t r = Integer(c.Reversals, 0);
    const int32_t p = c.PatchShape->GetItemIndex();
    const int32_t f = Integer(c.FixationSize, 5) / 5;
    const int shape = c.FixationShape->GetItemIndex();
    // Square adds 128 and Cross adds 192 to the size counted in steps of 5; for example, size 30
    // as a cross gives 6 + 192 = 198. Off, or no selection, sends 0.
    const int32_t fixation = shape == 1 ? f + 128 : shape == 2 ? f + 128 + 64 : 0;
    const int32_t stimulus[14] = {s, s, 0, 255, 255, 0, r, 255, 0, 0, 255, r, p, fixation};
    // The 14 stimulus words overwrite w[0..13] before command 1 is sent.
    std::copy(std::begin(stimulus), std::end(stimulus), w.begin());
    send(1);

    static const int32_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const int colour = std::clamp(c.FixationColour->GetItemIndex(), 0, 3);
    // Command 7 overwrites w[0..12] with 255 followed by four copies of the chosen colour triple,
    // while w[13] still holds the fixation word. A colour index of -1 is clamped to red.
    w[0] = 255;
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k) w[static_cast<size_t>(1 + 3 * t + k)] = colours[colour][k];
    send(7);

    const int32_t contrast = Integer(c.Contrast, 100);
    // Contrast 50 gives dark 127 - 63 = 64 and bright 63 + 128 = 191. Contrast 100 gives 0 and
    // 255, and contrast 0 gives 127 and 128.
    const int32_t dark = 127 - (contrast * 127) / 100;
    const int32_t bright = (contrast * 127) / 100 + 128;
    // Both command-5 sends rely on w[4..12] still holding the colour words from command 7. The
    // second send keeps dark in w[1..3] and adds bright in w[10..12], so the order of these steps
    // matters.
    w[0] = 0;
    w[1] = w[2] = w[3] = dark;
    send(5);
    w[0] = 252;
    w[10] = w[11] = w[12] = bright;
    send(5);

    // Command 8 sets only w[0..2]; the rest of the buffer carries over from the steps above.
    w[0] = 3;
    w[1] = 300;
    w[2] = 1;
    send(8);
}

void TGanzForm::ApplyPatternTiming() {
    if (!card_) return;
    auto value = [this](int field) { return Integer(Qvt.Timing[static_cast<size_t>(field)], 0); };
    const int32_t frame = value(TQvtControls::tmFrameTime);
    const int32_t line = value(TQvtControls::tmLineTime);
    const int32_t frameSync = value(TQvtControls::tmFrameSync);
    const int32_t lineSync = value(TQvtControls::tmLineSync);
    auto& w = patternWords;
    // Each of the four times is sent as the value and then the value shifted right by 8, so 43227
    // becomes 43227 and 168. Resolutions are divided by 5, so 800 and 600 become 160 and 120.
    const int32_t words[11] = {frame,     frame >> 8,
                               line,      line >> 8,
                               frameSync, frameSync >> 8,
                               lineSync,  lineSync >> 8,
                               value(TQvtControls::tmHResolution) / 5,
                               value(TQvtControls::tmVResolution) / 5,
                               value(TQvtControls::tmBackporch)};
    std::copy(std::begin(words), std::end(words), w.begin());
    // Only w[0..10] are rewritten; the remaining words keep what earlier sends left.
    card_->LoadColourTable(12, w.data());
}

void TGanzForm::QVTTimingComboChange() {
    // An index outside the two presets, such as -1, leaves the fields unchanged and sends nothing.
    const int preset = Qvt.PresetTiming->GetItemIndex();
    if (preset < 0 || preset > 1) return;
    for (int k = 0; k < 7; ++k)
        Qvt.Timing[static_cast<size_t>(kPresetOrder[k])]->SetText(QString::number(kPresets[preset][k]));
    // Unlike the page's initial fill, choosing a preset sends it to the card at once.
    ApplyPatternTiming();
}
