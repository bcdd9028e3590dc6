// The main window's flow: start, the poll for an attached head, the record
// on the screen and back, manual edits and closing.
#include "programs/huecraft/huecraft_form.h"

#include "core/conversions.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/settings_section.h"
#include "core/sound_cue.h"
#include "core/tamrix_error.h"
#include "core/version_info.h"
#include "hardware/calibration_values.h"
#include "hardware/console_routines.h"
#include "hardware/console_selection.h"
#include "hardware/io_card.h"
#include "hardware/photometer.h"
#include "platform/port_io.h"
#include "platform/termination_signals.h"
#include "programs/huecraft/huecraft_dialogs.h"
#include "programs/huecraft/xenon_graph.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <limits>

namespace CO = CalibrationOffset;

namespace {
// Reals on the screen: five significant digits.
QString Real5(double v) { return FormatGeneral(v, 5); }

// Panels are read-only labels. Their text is read with a default of 0, or def for PanelInt.
double PanelReal(const QLabel* panel) { return TextToFloatDef(panel->text().trimmed(), 0); }
int32_t PanelInt(const QLabel* panel, int32_t def = 0) { return TextToIntDef(panel->text().trimmed(), def); }
// The colour index order used by every per-colour array. Index 3, amber, is open only for a dome
// head (see Colours).
const char* const kColourNames[4] = {"red", "green", "blue", "amber"};
}  // namespace

// Wires the window's signals and builds typedFields_. That table drives TypedFieldEdited,
// FieldRefusal, TakeTypedValue and the focus watch below.
void THuecraftForm::BindHandlers() {
    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
    connect(Timer, &QTimer::timeout, this, &THuecraftForm::TimerTimer);
    connect(ButtonCalibrate, &QPushButton::clicked, this, &THuecraftForm::ButtonCalibrateClick);
    connect(ButtonPLEDUpdate, &QPushButton::clicked, this, &THuecraftForm::ButtonPLEDUpdateClick);
    connect(CheckS2000, &QCheckBox::clicked, this, &THuecraftForm::CheckS2000Click);
    connect(ButtonLux, &QPushButton::clicked, this, &THuecraftForm::ButtonLuxClick);
    connect(ButtonCIE, &QPushButton::clicked, this, &THuecraftForm::ButtonCIEClick);
    connect(ButtonExport, &QPushButton::clicked, this, &THuecraftForm::ButtonExportClick);
    connect(ButtonLoad, &QPushButton::clicked, this, &THuecraftForm::ButtonLoadClick);

    // The typed fields, with the key of the calibration file each shows and
    // how each takes its value: typing in a luminance, count, adaptometer or
    // power field or a xenon limit takes it at once, leaving a chromaticity
    // field after typing in it takes it then and computes, and leaving an
    // S2000 or IL1700 reading or a camera parameter takes it into the record
    // without computing (that waits for "Update results", LUX or the next
    // change elsewhere). The photopic bright and dim luminances are
    // computed, not typed.
    using T = TFieldTaking;
    const struct {
        // Each entry points at an array of four edits, indexed in the order of kColourNames.
        QLineEdit* const* edits;  // per colour
        const char* name;
        const char* key;
        TFieldTaking taking;
    } perColour[] = {
        {EditPLEDBright, "Photopic LED S2000 Bright Lux", "S2000 Photopic Bright", T::Transfer},
        {EditPLEDDim, "Photopic LED S2000 Dim Lux", "S2000 Photopic Dim", T::Transfer},
        {EditPIL1700Bright, "Photopic LED IL1700 Bright", "Photopic Bright Values", T::Transfer},
        {EditPLLed, "Photopic LED Low Dim", "MatrixL Photopic LUM", T::Keystroke},
        {EditSBLed, "Scotopic LED Bright", "MatrixB Scotopic LUM", T::Keystroke},
        {EditSDLed, "Scotopic LED Dim", "MatrixD Scotopic LUM", T::Keystroke},
        {EditSLLed, "Scotopic LED Low Dim", "MatrixL Scotopic LUM", T::Keystroke},
        {EditCounts, "Internal flash counts", "Calibration Light Reading", T::Keystroke},
        {EditBX, "Bright CIE x", "MatrixB CIExy", T::Leaving},
        {EditBY, "Bright CIE y", "MatrixB CIExy", T::Leaving},
        {EditDX, "Dim CIE x", "MatrixD CIExy", T::Leaving},
        {EditDY, "Dim CIE y", "MatrixD CIExy", T::Leaving},
    };
    // Each field's name joins its kind and its colour, as in "Bright CIE x red". These names
    // appear in the messages of TakeTypedValue.
    for (const auto& kind : perColour)
        for (int c = 0; c < 4; ++c) {
            QLineEdit* edit = kind.edits[c];
            AddTypedField(edit, QStringLiteral("%1 %2").arg(QLatin1String(kind.name), QLatin1String(kColourNames[c])),
                          QLatin1String(kind.key), kind.taking);
            // Fields whose key is an LED luminance get their array and their colour index.
            // FieldRefusal can then judge a typed luminance beside the other three of its array.
            if (IsLedLuminanceKey(QLatin1String(kind.key))) {
                typedFields_[edit].ring = kind.edits;
                typedFields_[edit].led = c;
            }
        }
    // An LED's colour is computed from its CIE y, which is above 0 where the
    // LED gives light: the y fields and the luminances of their LEDs (the
    // low ring takes the dim ring's chromaticity). Amber, which a head may
    // lack, is not asked.
    for (int c = 0; c < 3; ++c) {
        typedFields_[EditBY[c]].lights = {EditPBLed[c], EditSBLed[c]};
        typedFields_[EditDY[c]].lights = {EditPDLed[c], EditSDLed[c], EditPLLed[c], EditSLLed[c]};
        // cieY links a luminance back to the CIE y field that governs its LED. A luminance above 0
        // is refused while that y shows 0.
        typedFields_[EditSBLed[c]].cieY = EditBY[c];
        for (QLineEdit* e : {EditSDLed[c], EditPLLed[c], EditSLLed[c]}) typedFields_[e].cieY = EditDY[c];
    }
    // The white and blue fields share one key, so they share one rule from CalibrationValueRule.
    const QString adaptBright = QStringLiteral("Dark Adaptometer Bright LUM");
    const QString adaptDim = QStringLiteral("Dark Adaptometer Dim LUM");
    AddTypedField(EditAdaptWBright, QStringLiteral("Adaptometer Bright White"), adaptBright, T::Keystroke);
    AddTypedField(EditAdaptBBright, QStringLiteral("Adaptometer Bright Blue"), adaptBright, T::Keystroke);
    AddTypedField(EditAdaptWDim, QStringLiteral("Adaptometer Dim White"), adaptDim, T::Keystroke);
    AddTypedField(EditAdaptBDim, QStringLiteral("Adaptometer Dim Blue"), adaptDim, T::Keystroke);
    AddTypedField(EditmaxPower, QStringLiteral("Max power to background"), QStringLiteral("Power Limits"), T::Keystroke);
    const char* const filters[2] = {"Photopic", "Scotopic"};
    const char* const rings[2] = {"Bright", "Dim"};
    const char* const modes[3] = {"Lo Cap", "Hi Cap", "Time"};
    // The key names the ring and the filter. For example, f = 0 and r = 1 give "XenonD Photopic
    // Range".
    for (int f = 0; f < 2; ++f)
        for (int r = 0; r < 2; ++r) {
            const QString key =
                QStringLiteral("Xenon%1 %2 Range").arg(QLatin1String(r == 0 ? "B" : "D"), QLatin1String(filters[f]));
            for (int m = 0; m < 3; ++m) {
                // The three arg calls fill %1, %2 and %3, so the mode lands at the end and %4 is
                // left for Min or Max. For example, "Xenon Photopic Bright %4 Lo Cap" becomes
                // "Xenon Photopic Bright Min Lo Cap".
                const QString name = QStringLiteral("Xenon %1 %2 %4 %3")
                                         .arg(QLatin1String(filters[f]), QLatin1String(rings[r]), QLatin1String(modes[m]));
                QLineEdit* min = EditXMin[f][r][m];
                QLineEdit* max = EditXMax[f][r][m];
                AddTypedField(min, name.arg(QStringLiteral("Min")), key, T::Xenon);
                AddTypedField(max, name.arg(QStringLiteral("Max")), key, T::Xenon);
                // The partners let FieldRefusal judge a typed limit against the other end of its
                // range. isMin tells which end the field is.
                typedFields_[min].partner = max;
                typedFields_[min].isMin = true;
                typedFields_[max].partner = min;
            }
        }
    const char* const camera[4] = {"Hue", "Saturation", "Contrast", "Brightness"};
    QLineEdit* const cameraEdits[4] = {EditHue, EditSaturation, EditContrast, EditBrightness};
    for (int i = 0; i < 4; ++i) {
        AddTypedField(cameraEdits[i], QStringLiteral("Camera Parameters ") + QLatin1String(camera[i]),
                      QStringLiteral("Camera Parameters"), T::Transfer);
        // textChanged also fires for text set by the program, such as Show in RecordToScreen, not
        // only for typing.
        connect(cameraEdits[i], &QLineEdit::textChanged, this, &THuecraftForm::CameraChange);
    }
    // The manual test's targets are light as a calibration's is (0 for
    // none); the flashes are counted as the calibration's are.
    AddTypedField(EditBcdm2, QStringLiteral("Background Test cd/m2"), QString(), T::Background);
    AddTypedField(EditXcdsm2, QStringLiteral("Flash Test cd.s/m2"), QString(), T::Flash);
    AddTypedField(EditXFlashes, QStringLiteral("Flash Test Flashes"), QString(), T::Exit);
    typedFields_[EditBcdm2].rule.real = TRealRule::Light;
    typedFields_[EditXcdsm2].rule.real = TRealRule::Light;
    // The flash count of the test borrows the rule of the calibration's flash count.
    typedFields_[EditXFlashes].rule = CalibrationValueRule(QStringLiteral("Calibration Light Flashes"));
    // Leaving a typed field takes what was typed in it, unless for an exit
    // pressed with the mouse, which takes it itself when it is clicked; the
    // field that takes the focus is the one typed in next.
    exits_ = {ButtonClose, ButtonLoad, ButtonLux, ButtonCIE, ButtonCalibrate, ButtonPLEDUpdate, ButtonExport, ButtonXFlash};
    // The filter sees FocusIn on each exit, before the application's focusChanged signal arrives.
    for (QWidget* exit : exits_) exit->installEventFilter(this);
    // When the focus leaves a modified typed field, its value is taken. The exception is focus
    // that goes to an exit by mouse: that exit's click handler takes the value itself, as
    // ButtonLoadClick, ButtonExportClick and ButtonPLEDUpdateClick do.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool exitPressed = exitPressed_ && exits_.contains(now);
        // The flag is cleared on every focus change, so it covers one move only.
        exitPressed_ = false;
        if (typing_ && now != typing_ && typing_->isModified() && !exitPressed) TakeTypedValue();
        auto* edit = qobject_cast<QLineEdit*>(now);
        // A newly focused typed field records its text as typingShown_, which a refusal restores.
        // typingBegun_ is reset so that the first keystroke takes a fresh snapshot of the edited
        // flags.
        if (edit && typedFields_.contains(edit) && edit != typing_) {
            typing_ = edit;
            typingShown_ = edit->text();
            typingBegun_ = false;
        }
    });

    // The xenon graph and its plot choices.
    for (QCheckBox* box : {CheckPlotTime, CheckPlotPhotopic, CheckPlotLoCap, CheckPlotHiCap, CheckPlotBright, CheckPlotDim,
                           CheckPlotScotopic, CheckPlotOverlap, CheckPlotData, CheckPlotMax, CheckPlotCurve})
        connect(box, &QCheckBox::clicked, this, &THuecraftForm::PlotXenonCurves);
    connect(SpeedPlotStart, &QPushButton::clicked, this, &THuecraftForm::SpeedPlotStartClick);
    // The graph reports mouse events through these callbacks, with the point where each event
    // happened.
    Xenongraph->OnMouseDown = [this](QPointF p) { XenongraphMouseDown(p); };
    Xenongraph->OnMouseMove = [this](QPointF p) { XenongraphMouseMove(p); };
    Xenongraph->OnMouseUp = [this](QPointF p) { XenongraphMouseUp(p); };
    Xenongraph->OnDblClick = [this](QPointF p) { XenongraphDblClick(p); };

    // The manual tests. Of a group of ring buttons at most one is down, and
    // all may be up.
    const auto ringGroup = [this](std::vector<QPushButton*> group) {
        // Each button's handler captures the whole group by value, so it can release the others.
        for (QPushButton* b : group)
            connect(b, &QPushButton::clicked, this, [b, group](bool down) {
                // Releasing a button that is down only releases it. This is how all the buttons of
                // a group come to be up.
                if (!down) return;
                for (QPushButton* other : group)
                    if (other != b) other->setChecked(false);
            });
    };
    ringGroup({SpeedBBright, SpeedBDim, SpeedBLow, SpeedBBrightDim});
    ringGroup({SpeedXBright, SpeedXDim});
    // The ring and filter buttons and the colour radios all go to ButtonBackground, which reads
    // their states together.
    for (QPushButton* b : {SpeedBBright, SpeedBDim, SpeedBLow, SpeedBBrightDim, SpeedBPhotopic, SpeedBScotopic})
        connect(b, &QPushButton::clicked, this, &THuecraftForm::ButtonBackground);
    for (QRadioButton* r : {RadioBRed, RadioBGreen, RadioBBlue, RadioBAmber, RadioB6500K})
        connect(r, &QRadioButton::clicked, this, &THuecraftForm::ButtonBackground);
    connect(TrackBBar, &QSlider::valueChanged, this, &THuecraftForm::TrackBBarChange);
    connect(EditBcdm2, &QLineEdit::textEdited, this, &THuecraftForm::EditBcdm2Change);
    connect(SpeedBBackground, &QPushButton::clicked, this, [this] { SpeedBBackgroundClick(SpeedBBackground); });
    for (QPushButton* b : {SpeedXPhotopic, SpeedXScotopic, SpeedXBright, SpeedXDim})
        connect(b, &QPushButton::clicked, this, &THuecraftForm::ButtonFlash);
    for (QRadioButton* r : {RadioFRed, RadioFGreen, RadioFBlue, RadioFAmber, RadioF6500K, RadioFXenon})
        connect(r, &QRadioButton::clicked, this, &THuecraftForm::ButtonFlash);
    connect(TrackXBar, &QSlider::valueChanged, this, &THuecraftForm::TrackXBarChange);
    connect(EditXcdsm2, &QLineEdit::textEdited, this, &THuecraftForm::EditXcdsm2Change);
    connect(ButtonXFlash, &QPushButton::clicked, this, &THuecraftForm::ButtonXFlashClick);
}

// ---- typed fields ------------------------------------------------------------------

void THuecraftForm::AddTypedField(QLineEdit* edit, const QString& name, const QString& key, TFieldTaking taking) {
    // The rule comes from the key. An empty key, as for the test targets, has its rule set
    // afterwards by the caller.
    TTypedField field;
    field.name = name;
    field.key = key;
    field.rule = CalibrationValueRule(key);
    field.taking = taking;
    typedFields_.insert(edit, field);
    // textEdited fires only for the operator's edits, not for setText. Text shown by the program
    // therefore never acts as typing.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { TypedFieldEdited(edit); });
    // Return takes the value only in the field currently being typed in.
    connect(edit, &QLineEdit::returnPressed, this, [this, edit] {
        if (edit == typing_) TakeTypedValue();
    });
}

// Acts on one keystroke. Keystroke and Xenon fields act at once. The others wait to be left or for
// Return.
void THuecraftForm::TypedFieldEdited(QLineEdit* edit) {
    // Only the operator's typing, in the field that has the focus.
    if (edit != typing_ || !edit->hasFocus()) return;
    // The three edited flags are snapshot at the first keystroke of a typing, so a refused value
    // can put them back in TakeTypedValue.
    if (!typingBegun_) {
        typingBegun_ = true;
        editedBefore_[0] = LedEdited;
        editedBefore_[1] = XenonEdited;
        editedBefore_[2] = CameraEdited;
    }
    switch (typedFields_.value(edit).taking) {
    case TFieldTaking::Keystroke:
    case TFieldTaking::Xenon: FieldChanged(edit, typedFields_.value(edit).taking); break;
    // The manual test's targets follow their own change handlers.
    case TFieldTaking::Background:
    case TFieldTaking::Flash:
    case TFieldTaking::Leaving:
    case TFieldTaking::Transfer:
    case TFieldTaking::Exit: break;
    }
}

void THuecraftForm::FieldChanged(QLineEdit* edit, TFieldTaking taking) {
    switch (taking) {
    case TFieldTaking::Keystroke:
    // Leaving fields share the LED recomputation. They reach it only from TakeTypedValue, when
    // their value is taken.
    case TFieldTaking::Leaving: ManualChangeLED(); break;
    case TFieldTaking::Xenon: ManualChangeXenon(); break;
    case TFieldTaking::Background: BackgroundTargetChanged(); break;
    case TFieldTaking::Flash: FlashTargetChanged(); break;
    case TFieldTaking::Transfer:
        // A reading or a camera parameter goes into the record as it is; the
        // record has changed.
        if (typedFields_.value(edit).key == QLatin1String("Camera Parameters"))
            CameraEdited = true;
        else
            LedEdited = true;
        ScreenToRecord();
        break;
    case TFieldTaking::Exit: break;
    }
}

// Returns an empty string when the field can take its text, and otherwise the reason, which is
// worded to follow the value in a message. The parsed value is written to value in both cases.
QString THuecraftForm::FieldRefusal(const QLineEdit* edit, double* value) const {
    const auto it = typedFields_.find(edit);
    // A widget outside the table is never refused.
    if (it == typedFields_.end()) return QString();
    const QString text = edit->text().trimmed();
    // An emptied field is refused as a word is.
    if (text.isEmpty()) return QStringLiteral("empty");
    double v = 0;
    // ReadRuledValue parses the text by the field's rule and gives the reason for a refusal.
    QString why = ReadRuledValue(it->rule, text, v);
    // What the operator types is judged beside the fields it goes with.
    if (why.isEmpty() && edit == typing_ && it->ring) {
        double luminances[4];
        // The other three luminances are read through Real. For a field other than typing_, that
        // is a plain rule check, and a field it refuses falls back to its text read with a default
        // of 0.
        for (int c = 0; c < 4; ++c) luminances[c] = c == it->led ? v : Real(it->ring[c]);
        why = LedLuminanceRefusal(luminances, it->led);
    }
    if (why.isEmpty() && edit == typing_ && it->partner) {
        const double other = Real(it->partner);
        // The range is always passed as minimum first, maximum second. The flag tells which end
        // was typed.
        why = it->isMin ? XenonRangeRefusal(v, other, true) : XenonRangeRefusal(other, v, false);
    }
    if (why.isEmpty() && edit == typing_ && !it->lights.empty()) {
        bool light = false;
        // A y is judged with light present when any of its LEDs' luminances is above 0.
        for (const QLineEdit* luminance : it->lights) light = light || Real(luminance) > 0;
        why = ChromaticityYRefusal(v, light);
    }
    // A luminance above 0 is refused while the governing y reads 0.
    if (why.isEmpty() && edit == typing_ && it->cieY && v > 0 && Real(it->cieY) == 0)
        why = QStringLiteral("though the LED's CIE y is 0: an LED that gives light has a CIE y above 0");
    // A manual test's target is light its colour gives on its ring: no more
    // than the most it gives, as shown.
    if (why.isEmpty() && (it->taking == TFieldTaking::Background || it->taking == TFieldTaking::Flash)) {
        // The limit is compared as shown, at five digits. A value equal to what is shown therefore
        // passes. For example, a most of 12.3456 shows as 12.346, and typing 12.346 is taken.
        const QString most = Real5(it->taking == TFieldTaking::Background ? BackgroundMost : FlashFullScale);
        if (v > TextToFloatDef(most, 0))
            why = QStringLiteral("above %1, the most this colour gives on this ring").arg(most);
    }
    // The value is written even when the text is refused.
    if (value) *value = v;
    return why;
}

// Gives the value the program should use for a field. A field that is refused, and is not being
// typed in, gives false.
bool THuecraftForm::FieldValue(const QLineEdit* edit, double& value) const {
    if (!typedFields_.contains(edit)) return false;
    if (FieldRefusal(edit, &value).isEmpty()) return true;
    // Only the field being typed in holds what it cannot take.
    const QString before = edit == typing_ ? typingShown_.trimmed() : QString();
    value = TextToFloatDef(before, 0);
    return !before.isEmpty();
}

double THuecraftForm::Real(const QLineEdit* edit) const {
    double v = 0;
    // On false, the field's own text is read with a default of 0.
    return FieldValue(edit, v) ? v : TextToFloatDef(edit->text().trimmed(), 0);
}

int32_t THuecraftForm::Int(const QLineEdit* edit, int32_t def) const {
    double v = 0;
    // static_cast truncates toward zero, so a value of 3.9 gives 3. The def default applies only
    // when the field falls back to unreadable text.
    return FieldValue(edit, v) ? static_cast<int32_t>(v) : TextToIntDef(edit->text().trimmed(), def);
}

void THuecraftForm::Show(QLineEdit* edit, const QString& text) {
    // A field with its modified flag set is never overwritten. Recomputations made while typing
    // therefore leave the operator's text alone, until TakeTypedValue or ForgetTyping clears the
    // flag.
    if (edit->isModified() || edit->text() == text) return;
    edit->setText(text);
    // typingShown_ is kept in step, so a refusal restores the newest value the program showed.
    if (edit == typing_) typingShown_ = text;
}

void THuecraftForm::Show(QLabel* panel, const QString& text) {
    // The text is set only when it differs.
    if (panel->text() != text) panel->setText(text);
}

// Returns false only when the pending text was refused. The caller then stops what it was doing,
// as Load and closing do.
bool THuecraftForm::TakeTypedValue() {
    QLineEdit* edit = typing_;
    // With no field being typed in, or nothing modified, there is nothing to take.
    if (!edit || !edit->isModified()) return true;
    // The flag is cleared first. The dialogs and the recomputation below can move the focus or
    // call Show, and the focus watch must not take the same value again.
    edit->setModified(false);
    typingBegun_ = false;
    const TTypedField field = typedFields_.value(edit);
    double value = 0;
    const QString why = FieldRefusal(edit, &value);
    if (why.isEmpty()) {
        // A calibration file keeps a real to five significant digits: the
        // field shows what is kept, and says so when that is not what was
        // typed.
        QString note;
        // Whole-number rules, and fields with no key, keep the value as typed.
        if (!field.rule.whole && !field.key.isEmpty()) {
            const QString kept = Real5(value);
            // For example, 1.234567 is kept as "1.2346". The two differ, so the field is set to
            // "1.2346" and the operator is told.
            if (TextToFloatDef(kept, 0) != value) {
                note = QStringLiteral("The value typed in %1, %2, is kept as %3: a calibration file keeps five "
                                      "significant digits.")
                           .arg(field.name, edit->text().trimmed(), kept);
                edit->setText(kept);
            }
        }
        // changed compares the kept text with the text shown before the typing. Keystroke, Xenon,
        // Background and Flash fields have already acted at each keystroke, and below they act
        // again only when the value was rounded.
        const bool changed = edit->text() != typingShown_;
        typingShown_ = edit->text();
        // What is kept goes where what was typed went (also where each key
        // took it).
        if (field.taking == TFieldTaking::Leaving || (field.taking == TFieldTaking::Transfer && changed) ||
            (!note.isEmpty() && field.taking != TFieldTaking::Exit))
            FieldChanged(edit, field.taking);
        // The note is shown after the field and the record hold the kept value.
        if (!note.isEmpty()) MessageDlg(this, QStringLiteral("Information"), note, diInformation, dbOk);
        return true;
    }
    // The value the field cannot take goes: the field and the record are as
    // they were before the typing, and the operator is told once.
    const QString typed = edit->text().trimmed();
    // setText does not set the modified flag, so the restored text counts as taken.
    edit->setText(typingShown_);
    // Fields that acted at each keystroke have fed the refused text into the record or the test,
    // so they act again on the restored text. Leaving and Transfer fields never took it.
    if (field.taking != TFieldTaking::Leaving && field.taking != TFieldTaking::Transfer)
        FieldChanged(edit, field.taking);
    // The flags go back to the snapshot taken at the first keystroke, so a refused typing does not
    // count as an edit.
    LedEdited = editedBefore_[0];
    XenonEdited = editedBefore_[1];
    CameraEdited = editedBefore_[2];
    // An emptied field gets its own wording, since there is no typed value to quote.
    const QString said =
        typed.isEmpty()
            ? QStringLiteral("Nothing is typed in %1, where a number stands. The field keeps %2.")
                  .arg(field.name, QuotedValue(typingShown_))
            : QStringLiteral("The value typed in %1 reads %2, %3. The field keeps %4.")
                  .arg(field.name, QuotedValue(typed), why, QuotedValue(typingShown_));
    MessageDlg(this, QStringLiteral("Error"), said, diError, dbOk);
    return false;
}

void THuecraftForm::ForgetTyping() {
    // The pending text is dropped without being taken. It stays in the field until the next Show
    // replaces it.
    if (typing_) typing_->setModified(false);
    typingBegun_ = false;
}

// ---- start and close ---------------------------------------------------------------

void THuecraftForm::FormCreate(const QStringList& arguments) {
    // All colour matrices start empty.
    for (auto& filter : ColourMatrices)
        for (TCOLORMATRIX& m : filter) m = TCOLORMATRIX{};
    const QString folder = ProgramFolder();
    ExportFolder = folder;

    // The console as the hardware settings choose it, the local file over
    // the default one.
    TMODULELIST hardware;
    QString localFile;
    try {
        // When the local settings file is missing or unreadable, the exception below applies.
        localFile = FindFileInFolder(folder, QStringLiteral("TXLOCAL.INI"));
        ReadSettingsSection(FindFileInFolder(folder, QStringLiteral("TAMRIX.INI")), localFile,
                            QStringLiteral("HARDWARE"), hardware);
    } catch (const ETAMRIXERROR& e) {
        // A settings error is only a warning. The console is then chosen from an empty hardware
        // list.
        MessageDlg(this, QStringLiteral("Warning"), e.Message(), diWarning, dbOk);
        hardware.Clear();
    }
    const TConsoleSelection selection = SelectConsole(hardware, IsWindowsNT());
    CloseIOCard();
    // Direct port access is enabled only for card type 0.
    SetPortIOEnabled(selection.cardType == 0);
    OpenIOCard(selection.cardType, selection.port,
               InProgramFolder(folder, hardware.GetCurrentValue(QStringLiteral("Tamrix Program"))), QString(),
               InProgramFolder(folder, hardware.GetCurrentValue(QStringLiteral("Tamrix Boot File"))));
    Console = std::make_unique<TIOCARD>();
    StimulatorIdle();
    // The voltage reading is set only when the local file is a regular file. A missing or
    // unreadable value gives 4095.
    if (QFileInfo(localFile).isFile())
        Console->SetVoltageReading(
            TextToIntDef(hardware.GetCurrentValue(QStringLiteral("IO Card Voltage Reading")).trimmed(), 4095));

    // The working record starts cleared and filled with the LED and xenon defaults.
    ResetCalibrationData(true, true, false);
    // Any argument reading CONFIGURE, in any case, opens manual editing. This also enables Load
    // when no head is attached.
    for (const QString& a : arguments)
        if (a.compare(QLatin1String("CONFIGURE"), Qt::CaseInsensitive) == 0) ManualEditing = true;

    SetStatusLamp(palette().color(QPalette::Button));
    // The poll starts last, once Console exists. TimerTimer returns at once without it.
    Timer->start();
}

bool THuecraftForm::eventFilter(QObject* watched, QEvent* event) {
    // The focus comes to an exit before the focus watch hears of it.
    if (event->type() == QEvent::FocusIn && exits_.contains(qobject_cast<QWidget*>(watched)))
        exitPressed_ = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
    // The event is passed on, so the exit still receives its focus.
    return QWidget::eventFilter(watched, event);
}

void THuecraftForm::FormClose() {
    // closed_ makes this run only once, and it makes a later close event be accepted at once.
    if (closed_) return;
    closed_ = true;
    Timer->stop();
    for (auto& filter : ColourMatrices)
        for (TCOLORMATRIX& m : filter) m = TCOLORMATRIX{};
    // The head is idled before the console object is released.
    if (Console) StimulatorIdle();
    Console.reset();
}

bool THuecraftForm::FormCloseQuery() {
    // With nothing edited, the window may close without asking.
    if (!LedEdited && !XenonEdited && !CameraEdited) return true;
    int answer = SaveCalibration(true);
    // Export is asked about only when the save was not cancelled. A failed save also returns
    // mrCancel, and that keeps the window open.
    if (answer != mrCancel) answer = ExportCalibration(true);
    return answer != mrCancel;
}

void THuecraftForm::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (RunInProgress) {
        // As "Cancel": the run stops at its next check, then the window
        // closes.
        CloseAfterRun = true;
        // Meter exists only while a measurement is running. The Abort flag is polled by the run.
        if (Meter) Meter->Abort = true;
        event->ignore();
        return;
    }
    // What is typed is taken first, so that closing offers to save it; a
    // value the field cannot take keeps the window open.
    if (!TakeTypedValue() || !FormCloseQuery()) {
        event->ignore();
        return;
    }
    // FormClose sets closed_ before the event is accepted.
    FormClose();
    event->accept();
}

// ---- the poll ----------------------------------------------------------------------

QString THuecraftForm::HeadFileName(int type, int serial) const {
    // Uses the same naming rule as the Load dialog and the Save dialog, such as "GLRV1234.CAL",
    // looked for in the program folder.
    const QString prefix = type == kHardwareGlintrover ? QStringLiteral("GLRV") : QStringLiteral("AVLT");
    return FindFileInFolder(ProgramFolder(), prefix + QString::number(serial) + QStringLiteral(".CAL"));
}

void THuecraftForm::TimerTimer() {
    if (!Console || closed_) return;
    // The timer is stopped while the poll works. The dialogs opened here, such as load errors and
    // save questions, therefore cannot start a second poll. It restarts at the end unless the
    // window has closed meanwhile.
    Timer->stop();
    // A console that stopped answering is waited for once (the console layer
    // tells the operator) and the head counts as gone. From then on each poll
    // only asks for the status, without waiting, and waits for it again only
    // once the console has answered: the window is never held while the
    // console is silent, and a console that answers again is taken up.
    int type = 0;
    if (consoleSilent_) {
        Console->RepeatStatusRequest();
        consoleSilent_ = !Console->StatusAnswered();
    }
    if (!consoleSilent_) {
        type = Console->GetStimulatorType(0);
        consoleSilent_ = !Console->StatusAnswered();
        // A console that did not answer reads as no head, type 0, so an attached head is handled
        // as removed.
        if (consoleSilent_) type = 0;
    }
    // A head that comes or goes during a run is taken up by the first poll
    // after it.
    if (type == kHardwareGlintrover || type == kHardwareAuravault) {
        // A head is taken up once. Attached is set after the load, so later polls skip this block
        // until the head goes.
        if (!Attached && !RunInProgress) {
            StimulatorIdle();
            // The serial is asked for after the head has been idled.
            const int serial = Console->GetStimulatorSerial(0);
            CheckXenon->setChecked(type == kHardwareAuravault);
            CheckXenon->setEnabled(type == kHardwareAuravault);
            try {
                // The load is called without explain, so a missing or misnamed file is silent. An
                // ETAMRIXERROR thrown while finding the file name is shown here.
                LoadCalibrationFile(HeadFileName(type, serial));
            } catch (const ETAMRIXERROR& e) {
                MessageDlg(this, QStringLiteral("Error"), e.Message(), diError, dbOk);
            }
            // The console's serial is shown even when the load failed.
            PanelSN->setText(QString::number(serial));
            Attached = true;
            RadioGlintrover->setChecked(type == kHardwareGlintrover);
            RadioAuravault->setChecked(type == kHardwareAuravault);
        }
        if (!RunInProgress) ButtonCalibrate->setEnabled(true);
    } else {
        if (Attached && !RunInProgress) {
            // The head has already gone, so save and export are offered without Cancel.
            if (LedEdited || XenonEdited || CameraEdited) {
                SaveCalibration(false);
                ExportCalibration(false);
            }
            // keepRecord keeps the working record and the screen. The tables and the raw and
            // edited flags are cleared.
            ResetCalibrationData(true, true, true);
            Attached = false;
            PanelSN->clear();
            CheckFile->setChecked(false);
            RadioGlintrover->setChecked(false);
            RadioAuravault->setChecked(false);
        }
        if (!RunInProgress) ButtonCalibrate->setEnabled(false);
    }
    UpdateStatusWidgets();
    if (MessageBoxOpen) PlaySoundCue(-1);
    // The amber and xenon test choices open only when this poll read an Auravault. A silent
    // console gives type 0 and closes them.
    RadioFAmber->setEnabled(type == kHardwareAuravault);
    RadioBAmber->setEnabled(type == kHardwareAuravault);
    RadioFXenon->setEnabled(type == kHardwareAuravault);
    if (!closed_) Timer->start();
}

void THuecraftForm::UpdateStatusWidgets() {
    // This matches the guard in ButtonLoadClick: Load is open only with no head and with
    // CONFIGURE.
    ButtonLoad->setEnabled(!Attached && ManualEditing);
    GroupCalibration->setEnabled(Attached);
    GroupS2000->setEnabled(Attached && !RunInProgress);
}

void THuecraftForm::StimulatorIdle() {
    // The fixed command sequence used to idle the head at start, when a head is found, and at
    // close. Console must exist.
    Console->Command25(0, 0);
    Console->Command8High(0, 3);
    Console->Command24(0);
    Console->Command2(0, 255, 0);
}

// ---- the record on the screen ------------------------------------------------------

void THuecraftForm::ShowDate() {
    const double date = WorkingRecord.Real(CO::Date);
    const QDateTime when = DateTimeToQt(date);
    // A date of 0, or one that does not convert, leaves the panel empty. ScreenToRecord reads an
    // empty panel back as 0.
    Show(StatusPanels[1], date == 0 || !when.isValid() ? QString() : FormatShortDate(when.date()));
}

// Show skips any field whose typing is not yet taken, so a pending value survives a redraw.
void THuecraftForm::RecordToScreen() {
    const TCalibrationRecord& r = WorkingRecord;
    for (int c = 0; c < 4; ++c) {
        Show(EditPLEDBright[c], Real5(ColourValue(r, CO::S2000PhotopicBright, c)));
        Show(EditPLEDDim[c], Real5(ColourValue(r, CO::S2000PhotopicDim, c)));
        Show(EditPIL1700Bright[c], Real5(ColourValue(r, CO::PhotopicBrightValues, c)));
        Show(PanelPIL1700Dim[c], Real5(ColourValue(r, CO::PhotopicDimValues, c)));
        Show(EditPBLed[c], Real5(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, c)));
        Show(EditPDLed[c], Real5(r.Matrix(CO::MatrixD, CO::MatrixPhotopic, c)));
        Show(EditPLLed[c], Real5(r.Matrix(CO::MatrixL, CO::MatrixPhotopic, c)));
        Show(EditSBLed[c], Real5(r.Matrix(CO::MatrixB, CO::MatrixScotopic, c)));
        Show(EditSDLed[c], Real5(r.Matrix(CO::MatrixD, CO::MatrixScotopic, c)));
        Show(EditSLLed[c], Real5(r.Matrix(CO::MatrixL, CO::MatrixScotopic, c)));
        Show(EditBX[c], Real5(r.Matrix(CO::MatrixB, CO::MatrixX, c)));
        Show(EditBY[c], Real5(r.Matrix(CO::MatrixB, CO::MatrixY, c)));
        Show(EditDX[c], Real5(r.Matrix(CO::MatrixD, CO::MatrixX, c)));
        Show(EditDY[c], Real5(r.Matrix(CO::MatrixD, CO::MatrixY, c)));
        // The colours' counts are integers 4 apart, starting at LightReading.
        Show(EditCounts[c], QString::number(r.Int(CO::LightReading + 4 * c)));
        Show(PanelRatio[c], Real5(S2000Ratio(r, c)));
    }
    // A zero count leaves the panel's previous text as it was.
    if (r.Int(CO::PhotopicBrightCounts) > 0) Show(PanelPLedBrightCount, QString::number(r.Int(CO::PhotopicBrightCounts)));
    if (r.Int(CO::PhotopicDimCounts) > 0) Show(PanelPLedDimCount, QString::number(r.Int(CO::PhotopicDimCounts)));
    if (r.Int(CO::ScotopicBrightCounts) > 0) Show(PanelSLedBrightCount, QString::number(r.Int(CO::ScotopicBrightCounts)));
    if (r.Int(CO::ScotopicDimCounts) > 0) Show(PanelSLedDimCount, QString::number(r.Int(CO::ScotopicDimCounts)));
    Show(PanelCalFlashes, QString::number(r.Int(CO::LightFlashes)));
    Show(PanelCalIntensity, QString::number(r.Int(CO::Intensity)));
    Show(EditAdaptWBright, Real5(r.Real(CO::DarkAdaptometerBright)));
    // Each blue adaptometer value sits 8 past its white one.
    Show(EditAdaptBBright, Real5(r.Real(CO::DarkAdaptometerBright + 8)));
    Show(EditAdaptWDim, Real5(r.Real(CO::DarkAdaptometerDim)));
    Show(EditAdaptBDim, Real5(r.Real(CO::DarkAdaptometerDim + 8)));
    Show(EditmaxPower, QString::number(r.Int(CO::PowerLimits)));
    for (int f = 0; f < 2; ++f) {
        for (int ring = 0; ring < 2; ++ring) {
            const int block = XenonBlock(f, ring);
            for (int m = 0; m < 3; ++m) {
                Show(EditXMin[f][ring][m], Real5(XenonMin(r, block, m)));
                Show(EditXMax[f][ring][m], Real5(XenonMax(r, block, m)));
                Show(PanelXCount[f][ring][m], QString::number(XenonTerms(r, block, m)));
                // Each mode of each block has five term panels.
                for (int k = 0; k < 5; ++k) Show(PanelXTerm[f][ring][m][k], Real5(XenonTerm(r, block, m, k)));
            }
        }
    }
    Show(PanelXenonTubes, QString::number(r.Int(CO::TubesInstalled)));
    QLineEdit* camera[4] = {EditHue, EditSaturation, EditContrast, EditBrightness};
    for (int i = 0; i < 4; ++i) Show(camera[i], QString::number(r.Int(CO::CameraParameters + 4 * i)));
    ShowDate();
    // The xenon graph is redrawn from the record just shown, with the current plot choices.
    PlotXenonGraph(PlotFlags());
}

// Every typed field is read through Real or Int. A field holding text it cannot take gives its
// value from before the typing, so the record never takes a refused value.
void THuecraftForm::ScreenToRecord() {
    TCalibrationRecord& r = WorkingRecord;
    r.SetSerial(PanelInt(PanelSN));
    // With neither type radio checked, the record is given the Auravault type.
    r.SetByte(CO::Type, RadioGlintrover->isChecked() ? kHardwareGlintrover : kHardwareAuravault);
    // The date as shown: its time of day is gone.
    QDate date = QDate::fromString(StatusPanels[1]->text(), QString(ShortDateFormat())
                                                               .replace(QLatin1String("YYYY"), QLatin1String("yyyy"))
                                                               .replace(QLatin1String("DD"), QLatin1String("dd")));
    // An empty or unreadable date panel stores 0.
    r.SetReal(CO::Date, date.isValid() ? DateTimeFromQt(QDateTime(date, QTime(0, 0))) : 0);
    for (int c = 0; c < 4; ++c) {
        SetColourValue(r, CO::S2000PhotopicBright, c, Real(EditPLEDBright[c]));
        SetColourValue(r, CO::S2000PhotopicDim, c, Real(EditPLEDDim[c]));
        SetColourValue(r, CO::PhotopicBrightValues, c, Real(EditPIL1700Bright[c]));
        SetColourValue(r, CO::PhotopicDimValues, c, PanelReal(PanelPIL1700Dim[c]));
        r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, c, Real(EditPBLed[c]));
        r.SetMatrix(CO::MatrixD, CO::MatrixPhotopic, c, Real(EditPDLed[c]));
        r.SetMatrix(CO::MatrixL, CO::MatrixPhotopic, c, Real(EditPLLed[c]));
        r.SetMatrix(CO::MatrixB, CO::MatrixScotopic, c, Real(EditSBLed[c]));
        r.SetMatrix(CO::MatrixD, CO::MatrixScotopic, c, Real(EditSDLed[c]));
        r.SetMatrix(CO::MatrixL, CO::MatrixScotopic, c, Real(EditSLLed[c]));
        r.SetMatrix(CO::MatrixB, CO::MatrixX, c, Real(EditBX[c]));
        r.SetMatrix(CO::MatrixB, CO::MatrixY, c, Real(EditBY[c]));
        r.SetMatrix(CO::MatrixD, CO::MatrixX, c, Real(EditDX[c]));
        r.SetMatrix(CO::MatrixD, CO::MatrixY, c, Real(EditDY[c]));
        r.SetInt(CO::LightReading + 4 * c, Int(EditCounts[c]));
    }
    r.SetInt(CO::PhotopicBrightCounts, PanelInt(PanelPLedBrightCount));
    r.SetInt(CO::PhotopicDimCounts, PanelInt(PanelPLedDimCount));
    r.SetInt(CO::ScotopicBrightCounts, PanelInt(PanelSLedBrightCount));
    r.SetInt(CO::ScotopicDimCounts, PanelInt(PanelSLedDimCount));
    r.SetInt(CO::LightFlashes, PanelInt(PanelCalFlashes));
    r.SetInt(CO::Intensity, PanelInt(PanelCalIntensity));
    r.SetReal(CO::DarkAdaptometerBright, Real(EditAdaptWBright));
    r.SetReal(CO::DarkAdaptometerBright + 8, Real(EditAdaptBBright));
    r.SetReal(CO::DarkAdaptometerDim, Real(EditAdaptWDim));
    r.SetReal(CO::DarkAdaptometerDim + 8, Real(EditAdaptBDim));
    r.SetInt(CO::PowerLimits, Int(EditmaxPower));
    for (int f = 0; f < 2; ++f) {
        for (int ring = 0; ring < 2; ++ring) {
            const int block = XenonBlock(f, ring);
            for (int m = 0; m < 3; ++m) {
                SetXenonMin(r, block, m, Real(EditXMin[f][ring][m]));
                SetXenonMax(r, block, m, Real(EditXMax[f][ring][m]));
                SetXenonTerms(r, block, m, PanelInt(PanelXCount[f][ring][m]));
                for (int k = 0; k < 5; ++k) SetXenonTerm(r, block, m, k, PanelReal(PanelXTerm[f][ring][m][k]));
            }
            // Each block's factor is set to its maximum for the time mode, so it follows that
            // edit.
            r.SetReal(block + CO::XenonFactor, XenonMax(r, block, kTime));
        }
    }
    r.SetInt(CO::TubesInstalled, PanelInt(PanelXenonTubes));
    const QLineEdit* camera[4] = {EditHue, EditSaturation, EditContrast, EditBrightness};
    // The defaults apply only when a camera field falls back to text that is not a number.
    const int32_t defaults[4] = {50, 0, 50, 50};
    for (int i = 0; i < 4; ++i) r.SetInt(CO::CameraParameters + 4 * i, Int(camera[i], defaults[i]));
}

void THuecraftForm::ResetCalibrationData(bool leds, bool xenon, bool keepRecord) {
    // Keeping the record also keeps a pending typing.
    if (!keepRecord) ForgetTyping();
    // The record is cleared only when both the LED and xenon parts are reset and the record is not
    // kept.
    if (leds && xenon && !keepRecord) WorkingRecord.Clear();
    if (leds) {
        Tables.ClearLeds();
        // Only the LED part of the defaults is written here. The xenon part follows below.
        if (!keepRecord) SetRecordDefaults(WorkingRecord, true, false);
        LedRawPresent = false;
        LedEdited = false;
    }
    if (xenon) {
        Tables.ClearXenon();
        if (!keepRecord) SetRecordDefaults(WorkingRecord, false, true);
        XenonRawPresent = false;
        XenonEdited = false;
        // Camera edits are cleared together with the xenon part.
        CameraEdited = false;
    }
    // computedFrom_ is matched to the record, so the reset values count as computed.
    computedFrom_ = WorkingRecord;
    RecordToScreen();
}

// The head kind is read from the radio, not from an attached head, so Load and manual editing can
// choose it.
bool THuecraftForm::DomeHead() const { return RadioAuravault->isChecked(); }

// A dome head adds amber, the fourth colour.
int THuecraftForm::Colours() const { return DomeHead() ? 4 : 3; }

void THuecraftForm::EnableManualEditing(bool enable) {
    const bool dome = DomeHead();
    for (int c = 0; c < 4; ++c) {
        // The amber column opens only for a dome head.
        const bool on = enable && (c < 3 || dome);
        for (QLineEdit* e : {EditPLEDBright[c], EditPLEDDim[c], EditPIL1700Bright[c], EditPBLed[c], EditPDLed[c],
                             EditPLLed[c], EditSBLed[c], EditSDLed[c], EditSLLed[c], EditBX[c], EditBY[c], EditDX[c],
                             EditDY[c], EditCounts[c]})
            e->setEnabled(on);
    }
    EditmaxPower->setEnabled(enable);
    // The adaptometer and camera fields open only for a dome head.
    for (QLineEdit* e : {EditAdaptWBright, EditAdaptBBright, EditAdaptWDim, EditAdaptBDim, EditHue, EditSaturation,
                         EditContrast, EditBrightness})
        e->setEnabled(enable && dome);
    CheckCamera->setEnabled(enable && dome);
    ButtonCameraOptions->setEnabled(enable && dome);
    // Closing manual editing also unchecks the camera choice.
    if (!enable) CheckCamera->setChecked(false);
    // The xenon limits change state only for a dome head. For any other head they keep the state
    // they had.
    if (dome)
        for (int f = 0; f < 2; ++f)
            for (int r = 0; r < 2; ++r)
                for (int m = 0; m < 3; ++m) {
                    EditXMin[f][r][m]->setEnabled(enable);
                    EditXMax[f][r][m]->setEnabled(enable);
                }
}

// ---- manual changes ----------------------------------------------------------------

void THuecraftForm::ManualChangeLED() {
    LedEdited = true;
    ScreenToRecord();
    // The checkbox decides whether the luminances are computed with S2000.
    ComputeLedLuminances(CheckCalculation->isChecked());
}

void THuecraftForm::ManualChangeXenon() {
    XenonEdited = true;
    // Xenon limits go into the record without any computation.
    ScreenToRecord();
}

// Only the flag is set here. The values reach the record through ScreenToRecord.
void THuecraftForm::CameraChange() { CameraEdited = true; }

void THuecraftForm::ButtonPLEDUpdateClick() {
    // A refused value stops the update. The same steps as ManualChangeLED then follow.
    if (!TakeTypedValue()) return;
    LedEdited = true;
    ScreenToRecord();
    ComputeLedLuminances(CheckCalculation->isChecked());
}

// The two checkboxes are kept alike. The calculation choice follows the S2000 box.
void THuecraftForm::CheckS2000Click() { CheckCalculation->setChecked(CheckS2000->isChecked()); }

// ---- the photometer's waits ------------------------------------------------------------

void THuecraftForm::MeterAbortCheck() {
    const int64_t now = TickCount();
    // lampTime_ is set 250 ticks ahead, so the lamp toggles only once now exceeds the last toggle
    // by more than 500. For example, a toggle at 1000 sets 1250, and the next comes after 1500.
    if (now - lampTime_ > 250) {
        const QColor red(255, 0, 0);
        SetStatusLamp(StatusLampColour() == red ? palette().color(QPalette::Button) : red);
        lampTime_ = now + 250;
    }
    // Processing events during a wait lets Cancel, and the close event that sets Abort, be handled
    // while a run is going.
    QApplication::processEvents();
    // A signal that ends the program stops a run as Cancel does.
    if (TerminationSignal() && Meter) Meter->Abort = true;
}
