/*
 * The EOG analysis dialog for one test. Page 0 shows both eyes side by side, each with its chart,
 * trough and peak times and amplitudes, and Arden ratio. Page 1 shows one eye's chart with edits
 * for the trough and peak, the curve orders, the display switches, the points to leave out and
 * auto placement. Setup must run first: it loads state_ from the settings text and fills page 0.
 * Each page-1 control changes state_ for eye_ (or a point's enabled flag in test_), refits where
 * data or order changed and redraws charts_[2]; charts_[0] and charts_[1] belong to page 0.
 */
#include "screens/eog_form.h"

#include "core/conversions.h"
#include "core/number_text.h"
#include "engine/test_model.h"
#include "screens/form_parts.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <limits>

namespace {

// The orders offered are 3 to 10; the field after them is passed with the items as it stands.
const char* const kOrderItems = "3|4|5|6|7|8|9|10|IMNU:1:2:0:0:0:0";
const char* const kValueDescriptor = "SANS:0:12:0:0:0:0";

// Replaces the given TEogChart with a new one and shows its chart in a view, which takes the chart
// over.
QChartView* MakeChartView(QWidget* parent, const QString& name, TEogChart& chart, const QRect& where) {
    chart = MakeEogChart();
    auto* view = new QChartView(chart.chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setGeometry(where);
    return view;
}

TTouchPanel* ResultField(QWidget* parent, const QString& name, const QRect& where) {
    auto* panel = new TTouchPanel(parent);
    panel->setObjectName(name);
    panel->SetBevelOuter(TTouchPanel::bvLowered);
    panel->setGeometry(where);
    return panel;
}

// A choice field gets its list and is made read-only, so a value can only be picked. Otherwise the
// descriptor is set as its attribute and the text is typed.
TTouchEdit* ValueField(QWidget* parent, const QString& name, const QString& items, bool choice, const QRect& where) {
    auto* edit = new TTouchEdit(parent);
    edit->setObjectName(name);
    if (choice) {
        edit->SetItemsString(items);
        edit->SetReadOnly(true);
    } else {
        edit->SetAttribute(items);
        edit->SetReadOnly(false);
    }
    edit->setGeometry(where);
    return edit;
}

// Every time and amplitude on the form is shown with one decimal.
QString Fixed1(double v) { return FormatFixed(v, 1); }

}  // namespace

TEOGAnalysisForm::TEOGAnalysisForm(TTESTCLASS& test, QWidget* owner) : TTouchDialog(owner), test_(test) {
    setObjectName(QStringLiteral("EOGAnalysisForm"));
    setWindowTitle(QStringLiteral("EOG Analysis"));
    setFixedSize(1000, 660);
    setFont(FormFont(false));

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    Notebook->setGeometry(0, 0, 1000, 590);

    // ---- page 0: both eyes
    auto* graphPage = new QWidget;
    graphPage->setObjectName(QStringLiteral("GraphPage"));
    Notebook->addWidget(graphPage);
    QGroupBox* boxes[2];
    QChartView* views[2];
    TTouchPanel* fields[2][5];
    QLabel* notes[2];
    // Object names for eyes 0 and 1 start with these prefixes, giving for example ODGraph and
    // OSArdenPanel.
    const char* const prefixes[2] = {"OD", "OS"};
    for (int eye = 0; eye < 2; ++eye) {
        const QString p = QString::fromLatin1(prefixes[eye]);
        boxes[eye] = new QGroupBox(graphPage);
        boxes[eye]->setObjectName(p + QStringLiteral("GraphBox"));
        // Two boxes 488 wide, the second one 496 to the right of the first.
        boxes[eye]->setGeometry(8 + eye * 496, 6, 488, 578);
        views[eye] = MakeChartView(boxes[eye], p + QStringLiteral("Graph"), charts_[eye], QRect(6, 22, 476, 398));
        QWidget* box = boxes[eye];
        notes[eye] = AddFormLabel(box, QString(), QRect(10, 422, 468, 24), Qt::AlignVCenter | Qt::AlignLeft);
        notes[eye]->setObjectName(p + QStringLiteral("NoteLabel"));
        AddFormLabel(box, QStringLiteral("Latency"), QRect(60, 448, 120, 20), Qt::AlignCenter);
        AddFormLabel(box, QStringLiteral("Amplitude"), QRect(240, 448, 120, 20), Qt::AlignCenter);
        AddFormLabel(box, QStringLiteral("DP"), QRect(10, 474, 44, 30), Qt::AlignVCenter | Qt::AlignLeft);
        AddFormLabel(box, QStringLiteral("LP"), QRect(10, 508, 44, 30), Qt::AlignVCenter | Qt::AlignLeft);
        static const char* const kNames[5] = {"DPTimePanel", "DPAmpPanel", "LPTimePanel", "LPAmpPanel", "ArdenPanel"};
        const QRect where[5] = {QRect(60, 474, 120, 30), QRect(240, 474, 120, 30), QRect(60, 508, 120, 30),
                                QRect(240, 508, 120, 30), QRect(240, 542, 120, 30)};
        // The fields go in the order DP time, DP amplitude, LP time, LP amplitude, Arden ratio.
        // FillResultPage relies on that order.
        for (int i = 0; i < 5; ++i) fields[eye][i] = ResultField(box, p + QString::fromLatin1(kNames[i]), where[i]);
        AddFormLabel(box, QStringLiteral("mins"), QRect(184, 474, 50, 30), Qt::AlignVCenter | Qt::AlignLeft);
        AddFormLabel(box, QStringLiteral("mins"), QRect(184, 508, 50, 30), Qt::AlignVCenter | Qt::AlignLeft);
        AddFormLabel(box, QString::fromUtf8("\xC2\xB5V"), QRect(364, 474, 40, 30), Qt::AlignVCenter | Qt::AlignLeft);
        AddFormLabel(box, QString::fromUtf8("\xC2\xB5V"), QRect(364, 508, 40, 30), Qt::AlignVCenter | Qt::AlignLeft);
        AddFormLabel(box, QStringLiteral("Arden Ratio"), QRect(100, 542, 136, 30), Qt::AlignVCenter | Qt::AlignRight);
        AddFormLabel(box, QStringLiteral("%"), QRect(364, 542, 40, 30), Qt::AlignVCenter | Qt::AlignLeft);
    }
    ODGraphBox = boxes[0];
    OSGraphBox = boxes[1];
    ODGraph = views[0];
    OSGraph = views[1];
    ODDPTimePanel = fields[0][0], ODDPAmpPanel = fields[0][1], ODLPTimePanel = fields[0][2];
    ODLPAmpPanel = fields[0][3], ODArdenPanel = fields[0][4];
    OSDPTimePanel = fields[1][0], OSDPAmpPanel = fields[1][1], OSLPTimePanel = fields[1][2];
    OSLPAmpPanel = fields[1][3], OSArdenPanel = fields[1][4];
    ODNoteLabel = notes[0];
    OSNoteLabel = notes[1];

    // ---- page 1: one eye
    auto* paramPage = new QWidget;
    paramPage->setObjectName(QStringLiteral("ParamPage"));
    Notebook->addWidget(paramPage);
    GraphBox = new QGroupBox(paramPage);
    GraphBox->setObjectName(QStringLiteral("GraphBox"));
    GraphBox->setGeometry(8, 6, 620, 578);
    OGraph = MakeChartView(GraphBox, QStringLiteral("OGraph"), charts_[2], QRect(6, 22, 608, 550));
    // Only this chart takes mouse input. The filter turns presses, double clicks and moves on it
    // into chart values, and tracking delivers moves without a button held.
    OGraph->viewport()->installEventFilter(this);
    OGraph->viewport()->setMouseTracking(true);

    auto group = [paramPage](const QString& name, const QString& caption, const QRect& where) {
        auto* g = new QGroupBox(caption, paramPage);
        g->setObjectName(name);
        g->setGeometry(where);
        return g;
    };
    DarkGroup = group(QStringLiteral("DarkGroup"), QStringLiteral("Dark Trough"), QRect(636, 6, 172, 178));
    LightGroup = group(QStringLiteral("LightGroup"), QStringLiteral("Light Peak"), QRect(816, 6, 176, 178));
    TTouchEdit* edits[2][3];
    QGroupBox* phaseGroups[2] = {DarkGroup, LightGroup};
    const char* const phaseNames[2] = {"Dark", "Light"};
    for (int phase = 0; phase < 2; ++phase) {
        QGroupBox* g = phaseGroups[phase];
        const QString p = QString::fromLatin1(phaseNames[phase]);
        AddFormLabel(g, QStringLiteral("Time (min)"), QRect(8, 22, 80, 30), Qt::AlignVCenter | Qt::AlignLeft);
        AddFormLabel(g, QString::fromUtf8("\xC2\xB5V/deg"), QRect(8, 64, 80, 30), Qt::AlignVCenter | Qt::AlignLeft);
        AddFormLabel(g, QStringLiteral("Order"), QRect(8, 106, 80, 30), Qt::AlignVCenter | Qt::AlignLeft);
        const QString descriptor = QString::fromLatin1(kValueDescriptor);
        edits[phase][0] = ValueField(g, p + QStringLiteral("TimeEdit"), descriptor, false, QRect(88, 22, 76, 34));
        edits[phase][1] = ValueField(g, p + QStringLiteral("AmpEdit"), descriptor, false, QRect(88, 64, 76, 34));
        edits[phase][2] = ValueField(g, p + QStringLiteral("OrderCombo"), QString::fromLatin1(kOrderItems), true,
                                     QRect(88, 106, 76, 34));
        for (int i = 0; i < 3; ++i) {
            const int tag = phase * 3 + i;
            // Tags run 0 to 5 as phase * 3 + field: 0 and 1 are dark time and amplitude, 2 is the
            // dark order, 3 and 4 are light time and amplitude, and 5 is the light order. For
            // example, LightAmpEdit is 1 * 3 + 1 = 4.
            edits[phase][i]->OnChange = [this, tag](QObject*) {
                if (tag % 3 == 2)
                    OrderComboChange(tag);
                else
                    ValueEditChange(tag);
            };
        }
    }
    DarkTimeEdit = edits[0][0], DarkAmpEdit = edits[0][1], DarkOrderCombo = edits[0][2];
    LightTimeEdit = edits[1][0], LightAmpEdit = edits[1][1], LightOrderCombo = edits[1][2];

    QGroupBox* display = group(QStringLiteral("DisplayGroup"), QStringLiteral("Display"), QRect(636, 190, 356, 110));
    TTouchRadio** radios[4] = {&PlotCurveRadio, &PlotDataRadio, &MarkersRadio, &PlotErrorbarRadio};
    const char* const radioNames[4] = {"PlotCurveRadio", "PlotDataRadio", "MarkersRadio", "PlotErrorbarRadio"};
    const char* const radioCaptions[4] = {"Polynomial", "Raw Data", "Markers", "Errors"};
    // Tags 0 to 3 match the flags kCurves, kRawData, kMarkers and kErrorBars, so DisplayRadioPush
    // indexes the flags by tag. The switches sit in two columns (tag % 2) and two rows (tag / 2).
    for (int tag = 0; tag < 4; ++tag) {
        *radios[tag] = AddFormSwitch(display, QString::fromLatin1(radioNames[tag]), QString::fromLatin1(radioCaptions[tag]),
                                     QPoint(10 + (tag % 2) * 176, 24 + (tag / 2) * 40));
        (*radios[tag])->OnPush = [this, tag](QObject*) { DisplayRadioPush(tag); };
    }
    QGroupBox* markers = group(QStringLiteral("MarkerGroup"), QStringLiteral("Data Points"), QRect(636, 306, 356, 110));
    AddFormLabel(markers, QStringLiteral("Time (min)"), QRect(10, 24, 90, 34), Qt::AlignVCenter | Qt::AlignLeft);
    MarkerCombo = ValueField(markers, QStringLiteral("MarkerCombo"), QStringLiteral("SMNU:0:10:0:0:0:0"), true,
                             QRect(104, 24, 120, 34));
    MarkerCombo->OnChange = [this](QObject*) { MarkerComboChange(); };
    // Each item of the point list gets a tick or a cross for its point's current enabled flag,
    // looked up through PointOfItem each time the item is painted. An index outside the points
    // gets a cross.
    MarkerCombo->OnDrawOverCell = [this](QObject*, int, int, int index, const QString&, const QRect& rect,
                                         TGridDrawState) {
        QPainter* p = MarkerCombo->Canvas();
        if (!p) return;
        const auto [phase, i] = PointOfItem(index);
        const auto points = EogPoints(test_, state_, eye_, phase);
        const bool on = i >= 0 && i < static_cast<int>(points.size()) && points[i].enabled;
        DrawTickOrCross(*p, QRect(rect.right() - 20, rect.center().y() - 7, 14, 14), on);
    };
    MarkerEnabledRadio = AddFormSwitch(markers, QStringLiteral("MarkerEnabledRadio"), QStringLiteral("Enabled"),
                                       QPoint(10, 66));
    MarkerEnabledRadio->OnPush = [this](QObject*) { MarkerEnabledRadioPush(); };
    QGroupBox* placement =
        group(QStringLiteral("PlacementGroup"), QStringLiteral("Marker Placement"), QRect(636, 422, 356, 70));
    AutoRadio = AddFormSwitch(placement, QStringLiteral("AutoRadio"), QStringLiteral("Auto Place"), QPoint(10, 26));
    AutoRadio->OnPush = [this](QObject*) { AutoRadioPush(); };

    // ---- outside the pages
    GraphButton = AddFormButton(this, QStringLiteral("GraphButton"), QStringLiteral("Results"), QRect(8, 600, 130, 50));
    GraphButton->OnPush = [this](QObject*) { GraphButtonPush(); };
    ODButton = AddFormButton(this, QStringLiteral("ODButton"), QString(), QRect(146, 600, 130, 50));
    ODButton->OnPush = [this](QObject*) { EyeButtonPush(0); };
    OSButton = AddFormButton(this, QStringLiteral("OSButton"), QString(), QRect(284, 600, 130, 50));
    OSButton->OnPush = [this](QObject*) { EyeButtonPush(1); };
    YzeroRadio = AddFormSwitch(this, QStringLiteral("YzeroRadio"), QStringLiteral("Zero Y axis"), QPoint(440, 612));
    YzeroRadio->OnPush = [this](QObject*) { ScaleRadioPush(0); };
    LinkRadio = AddFormSwitch(this, QStringLiteral("LinkRadio"), QStringLiteral("Link Scaling"), QPoint(630, 612));
    LinkRadio->OnPush = [this](QObject*) { ScaleRadioPush(1); };
    CloseButton = AddFormButton(this, QStringLiteral("CloseButton"), QStringLiteral("Close"), QRect(862, 600, 130, 50));
    // Closes the dialog with result 2.
    CloseButton->OnPush = [this](QObject*) { done(2); };
}

TEOGAnalysisForm::~TEOGAnalysisForm() = default;

void TEOGAnalysisForm::Setup(const QString& settings, double degrees) {
    // Every set-up starts on eye 0.
    eye_ = 0;
    // Orders 3 to 10.
    DarkOrderCombo->SetItemsString(QString::fromLatin1(kOrderItems));
    LightOrderCombo->SetItemsString(QString::fromLatin1(kOrderItems));
    // Raises for a test of fewer than two steps, before any control is changed.
    EogSetup(test_, state_, settings, degrees);
    YzeroRadio->SetDown(state_.zeroY);
    LinkRadio->SetDown(state_.linkScaling);
    ODGraphBox->setTitle(state_.eyeNames[0]);
    ODButton->SetCaption(state_.eyeNames[0]);
    OSGraphBox->setTitle(state_.eyeNames[1]);
    OSButton->SetCaption(state_.eyeNames[1]);
    // Only the result pages are filled here; page 1 is filled when an eye button is pushed.
    FillResultPage(0);
    FillResultPage(1);
    Notebook->setCurrentIndex(0);
}

void TEOGAnalysisForm::FillResultPage(int eye) {
    // Page-0 charts are always drawn in colour.
    EogDrawChart(test_, state_, eye, charts_[eye], state_.zeroY, state_.linkScaling, false);
    TTouchPanel* const fields[2][5] = {{ODDPTimePanel, ODDPAmpPanel, ODLPTimePanel, ODLPAmpPanel, ODArdenPanel},
                                       {OSDPTimePanel, OSDPAmpPanel, OSLPTimePanel, OSLPAmpPanel, OSArdenPanel}};
    // A phase its eye never recorded has no trough or peak, and the eye no
    // ratio: said so rather than shown as numbers.
    const bool dark = EogPhaseRecorded(test_, state_, eye, TEogAnalysis::kDark);
    const bool light = EogPhaseRecorded(test_, state_, eye, TEogAnalysis::kLight);
    const QString none = QStringLiteral("none");
    fields[eye][0]->SetCaption(dark ? Fixed1(state_.troughTime[eye]) : none);
    fields[eye][1]->SetCaption(dark ? Fixed1(state_.troughAmplitude[eye]) : none);
    // LP latency counts from the light onset, whereas the stored peak time counts from the first
    // dark result. A peak at 45 minutes with the onset at 15 shows 30.0. Page 1's edits show the
    // stored time.
    fields[eye][2]->SetCaption(light ? Fixed1(state_.peakTime[eye] - EogLightOnset(test_, state_)) : none);
    fields[eye][3]->SetCaption(light ? Fixed1(state_.peakAmplitude[eye]) : none);
    // The ratio is shown only when both phases are recorded.
    fields[eye][4]->SetCaption(dark && light ? QString::number(EogArdenRatio(state_, eye)) : none);
    // The note names whichever phases are missing, and is empty when both are recorded.
    const QString note = !dark && !light ? QStringLiteral("No dark phase and no light phase recorded")
                         : !dark         ? QStringLiteral("No dark phase recorded")
                         : !light        ? QStringLiteral("No light phase recorded")
                                         : QString();
    (eye == 0 ? ODNoteLabel : OSNoteLabel)->setText(note);
}

// The point list holds all dark points, then all light points, disabled ones included. With 6 dark
// points, item 8 is light point 2; a negative index gives point -1 of the dark phase.
std::pair<int, int> TEOGAnalysisForm::PointOfItem(int i) const {
    if (i < 0) return {0, -1};
    const int dark = static_cast<int>(EogPoints(test_, state_, eye_, TEogAnalysis::kDark).size());
    return i < dark ? std::pair{0, i} : std::pair{1, i - dark};
}

void TEOGAnalysisForm::FillParamPage() {
    QStringList items;
    // Every point, enabled or not, gets an item, so item indexes match PointOfItem and
    // NearestPoint.
    for (int phase = 0; phase < 2; ++phase)
        for (const TEogPoint& p : EogPoints(test_, state_, eye_, phase)) items << Fixed1(p.x);
    // Passed as it stands as the last field, as with the orders.
    items << QStringLiteral("SMNU:0:10:0:0:0:0");
    MarkerCombo->SetItemsString(JoinText(QLatin1Char('|'), items));
    RedrawOGraph();
    GraphBox->setTitle(state_.eyeNames[eye_]);
    DarkOrderCombo->SetText(QString::number(state_.orders[eye_][0]));
    LightOrderCombo->SetText(QString::number(state_.orders[eye_][1]));
    TTouchRadio* const radios[4] = {PlotCurveRadio, PlotDataRadio, MarkersRadio, PlotErrorbarRadio};
    // Switch tags equal the flags' indexes 0 to 3.
    for (int tag = 0; tag < 4; ++tag) radios[tag]->SetDown(state_.flags[eye_][tag]);
    AutoRadio->SetDown(state_.flags[eye_][TEogAnalysis::kAutoPlace]);
    // The selection is cleared along with the list, so the Enabled switch stays off until a point
    // is chosen.
    MarkerCombo->SetItemIndex(-1);
    chosen_ = -1;
    MarkerEnabledRadio->SetDown(false);
    RefreshValueFields();
}

void TEOGAnalysisForm::RefreshValueFields() {
    // Times are shown as stored, counting from the first dark result, not from the light onset.
    DarkTimeEdit->SetText(Fixed1(state_.troughTime[eye_]));
    DarkAmpEdit->SetText(Fixed1(state_.troughAmplitude[eye_]));
    LightTimeEdit->SetText(Fixed1(state_.peakTime[eye_]));
    LightAmpEdit->SetText(Fixed1(state_.peakAmplitude[eye_]));
}

void TEOGAnalysisForm::RedrawOGraph() {
    EogDrawChart(test_, state_, eye_, charts_[2], state_.zeroY, state_.linkScaling, false);
}

void TEOGAnalysisForm::GraphButtonPush() {
    // Only the eye being edited on page 1 is refilled before page 0 is shown.
    FillResultPage(eye_);
    Notebook->setCurrentIndex(0);
}

void TEOGAnalysisForm::EyeButtonPush(int eye) {
    // Any eye other than 1 is taken as 0.
    eye_ = eye == 1 ? 1 : 0;
    FillParamPage();
    Notebook->setCurrentIndex(1);
}

void TEOGAnalysisForm::DisplayRadioPush(int tag) {
    TTouchRadio* const radios[4] = {PlotCurveRadio, PlotDataRadio, MarkersRadio, PlotErrorbarRadio};
    if (tag < 0 || tag > 3) return;
    // The flag takes the switch's state after its push, so it follows whatever the switch shows.
    state_.flags[eye_][tag] = radios[tag]->GetDown();
    RedrawOGraph();
}

void TEOGAnalysisForm::AutoRadioPush() {
    state_.flags[eye_][TEogAnalysis::kAutoPlace] = AutoRadio->GetDown();
    // Turning auto place on moves both extremes onto their current curves at once. Turning it off
    // leaves them where they are.
    if (AutoRadio->GetDown())
        for (int phase = 0; phase < 2; ++phase) EogPlaceExtreme(test_, state_, eye_, phase);
    RedrawOGraph();
    // The edits are refreshed so they show the moved extremes.
    RefreshValueFields();
}

void TEOGAnalysisForm::ValueEditChange(int tag) {
    TTouchEdit* const edits[6] = {DarkTimeEdit, DarkAmpEdit, nullptr, LightTimeEdit, LightAmpEdit, nullptr};
    // Tags 2 and 5 are the order fields and have no entry here.
    if (tag < 0 || tag > 5 || !edits[tag]) return;
    // Text that is not a number becomes 0.
    const double value = TextToFloatDef(edits[tag]->GetText(), 0);
    switch (tag) {
        case 0: state_.troughTime[eye_] = value; break;
        case 1: state_.troughAmplitude[eye_] = value; break;
        case 3: state_.peakTime[eye_] = value; break;
        default: state_.peakAmplitude[eye_] = value; break;
    }
    // A value typed by hand turns auto place off, so a later fit does not move it back onto the
    // curve.
    state_.flags[eye_][TEogAnalysis::kAutoPlace] = false;
    RedrawOGraph();
    AutoRadio->SetDown(false);
}

void TEOGAnalysisForm::OrderComboChange(int tag) {
    // Tag 5 is the light order; any other tag is the dark one.
    const int phase = tag == 5 ? 1 : 0;
    TTouchEdit* combo = phase ? LightOrderCombo : DarkOrderCombo;
    // Text that is not a number gives order 3.
    state_.orders[eye_][phase] = TextToIntDef(combo->GetText(), 3);
    EogFitCurve(test_, state_, eye_, phase);
    // Besides redrawing the chart, FillParamPage rebuilds the point list and clears the selection.
    FillParamPage();
    AutoRadio->SetDown(state_.flags[eye_][TEogAnalysis::kAutoPlace]);
}

void TEOGAnalysisForm::MarkerComboChange() {
    // The index is -1 when nothing is chosen.
    chosen_ = MarkerCombo->GetItemIndex();
    const auto [phase, i] = PointOfItem(chosen_);
    const auto points = EogPoints(test_, state_, eye_, phase);
    // The switch is on only for an existing, enabled point; with nothing chosen it is off.
    MarkerEnabledRadio->SetDown(i >= 0 && i < static_cast<int>(points.size()) && points[i].enabled);
}

void TEOGAnalysisForm::MarkerEnabledRadioPush() {
    const auto [phase, i] = PointOfItem(chosen_);
    // Without a chosen point, the push changes nothing.
    if (i < 0) return;
    EogEnablePoint(test_, state_, eye_, phase, i, MarkerEnabledRadio->GetDown());
    // Repaints the list so the point's tick or cross follows the change.
    MarkerCombo->update();
    // Both phases are refitted. With auto place on, this also moves the trough and peak onto the
    // new curves.
    for (int p = 0; p < 2; ++p) EogFitCurve(test_, state_, eye_, p);
    RedrawOGraph();
}

int TEOGAnalysisForm::NearestPoint(QPointF value) const {
    QChart* chart = charts_[2].chart;
    // Distances are measured in chart pixels rather than in minutes and µV per degree, so the two
    // axes count by how they are drawn.
    const QPointF at = chart->mapToPosition(value);
    // item counts every point, enabled or not, so the index returned is that of the point list.
    // The result is -1 when no point is enabled.
    int best = -1, item = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (int phase = 0; phase < 2; ++phase)
        for (const TEogPoint& p : EogPoints(test_, state_, eye_, phase)) {
            if (p.enabled) {
                const QPointF d = chart->mapToPosition(QPointF(p.x, p.y)) - at;
                const double distance = d.x() * d.x() + d.y() * d.y();
                // On equal distances the later point.
                if (distance <= bestDistance) {
                    bestDistance = distance;
                    best = item;
                }
            }
            ++item;
        }
    return best;
}

void TEOGAnalysisForm::GraphClick(QPointF value) {
    const int item = NearestPoint(value);
    // When no point is enabled, the click selects nothing.
    if (item < 0) return;
    // MarkerComboChange is called directly so that chosen_ and the Enabled switch follow the new
    // selection.
    MarkerCombo->SetItemIndex(item);
    MarkerComboChange();
}

void TEOGAnalysisForm::GraphDoubleClick(QPointF value) {
    const int item = NearestPoint(value);
    if (item < 0) return;
    const auto [phase, i] = PointOfItem(item);
    // The first press of a double click has already selected the point through GraphClick. The
    // double click then leaves the point out, refits both phases and selects it again with its
    // switch now off.
    EogEnablePoint(test_, state_, eye_, phase, i, false);
    for (int p = 0; p < 2; ++p) EogFitCurve(test_, state_, eye_, p);
    RedrawOGraph();
    MarkerCombo->SetItemIndex(item);
    MarkerComboChange();
}

// Tag 0 is Zero Y and tag 1 is Link Scaling; the matching flag takes the switch's state.
void TEOGAnalysisForm::ScaleRadioPush(int tag) {
    (tag == 0 ? state_.zeroY : state_.linkScaling) = (tag == 0 ? YzeroRadio : LinkRadio)->GetDown();
    // On page 1 only its chart is redrawn. On page 0 both eyes are redrawn, since linked scaling
    // ties each eye's top to the other's.
    if (Notebook->currentIndex() == 1) {
        RedrawOGraph();
    } else {
        FillResultPage(0);
        FillResultPage(1);
    }
}

bool TEOGAnalysisForm::eventFilter(QObject* watched, QEvent* event) {
    // Only the page-1 chart's viewport is handled here.
    if (watched == OGraph->viewport()) {
        const auto type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            QChart* chart = charts_[2].chart;
            // The mouse position is mapped from the viewport to the scene, then to the chart item,
            // then to axis values in minutes and µV per degree.
            const QPointF value = chart->mapToValue(chart->mapFromScene(OGraph->mapToScene(mouse->position().toPoint())));
            // While the mouse moves, the window title shows the chart value under the pointer.
            if (type == QEvent::MouseMove)
                setWindowTitle(QString::asprintf("%f,%f", value.x(), value.y()));
            else if (type == QEvent::MouseButtonDblClick)
                GraphDoubleClick(value);
            else
                GraphClick(value);
        }
    }
    // Every event also goes on to the base filter, so the view still handles the mouse itself.
    return TTouchDialog::eventFilter(watched, event);
}
