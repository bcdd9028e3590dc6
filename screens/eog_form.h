#pragma once

#include "screens/eog_chart.h"
#include "touchkit/touch_dialog.h"

#include <QPointF>

class QChartView;
class QGroupBox;
class QLabel;
class QStackedWidget;
class TTESTCLASS;
class TTouchButton;
class TTouchEdit;
class TTouchPanel;
class TTouchRadio;

// The EOG analysis window: page 0 shows both eyes' charts with their dark
// trough, light peak and Arden ratio; page 1 one eye's chart with its curve
// orders, trough and peak fields, display switches and data points. Its whole
// state goes back to the test as the analysis settings text (GetSettings).
class TEOGAnalysisForm : public TTouchDialog {
    Q_OBJECT
public:
    TEOGAnalysisForm(TTESTCLASS& test, QWidget* owner = nullptr);
    ~TEOGAnalysisForm() override;

    // Reads the settings text and the angle of eye movement, fits the four
    // curves and shows page 0. Raises ETAMRIXERROR "Not enough steps for EOG
    // analysis" for a test of fewer than two steps.
    void Setup(const QString& settings, double degrees);
    QString GetSettings() const { return EogSettingsText(state_); }
    const TEogAnalysis& State() const { return state_; }
    int CurrentEye() const { return eye_; }

    QStackedWidget* Notebook;
    // Page 0.
    QGroupBox* ODGraphBox;
    QGroupBox* OSGraphBox;
    QChartView* ODGraph;
    QChartView* OSGraph;
    TTouchPanel *ODDPTimePanel, *ODDPAmpPanel, *ODLPTimePanel, *ODLPAmpPanel, *ODArdenPanel;
    TTouchPanel *OSDPTimePanel, *OSDPAmpPanel, *OSLPTimePanel, *OSLPAmpPanel, *OSArdenPanel;
    // Under each chart: what the eye lacks (a phase never recorded).
    QLabel *ODNoteLabel, *OSNoteLabel;
    // Page 1.
    QGroupBox* GraphBox;
    QChartView* OGraph;
    QGroupBox* DarkGroup;
    QGroupBox* LightGroup;
    TTouchEdit *DarkTimeEdit, *DarkAmpEdit, *DarkOrderCombo;
    TTouchEdit *LightTimeEdit, *LightAmpEdit, *LightOrderCombo;
    TTouchRadio *PlotCurveRadio, *PlotDataRadio, *MarkersRadio, *PlotErrorbarRadio;
    TTouchEdit* MarkerCombo;
    TTouchRadio* MarkerEnabledRadio;
    TTouchRadio* AutoRadio;
    // Outside the pages.
    TTouchButton *GraphButton, *ODButton, *OSButton, *CloseButton;
    TTouchRadio *YzeroRadio, *LinkRadio;

    // ---- handlers
    void GraphButtonPush();
    void EyeButtonPush(int eye);
    // Tags 0-3 of the four display switches.
    void DisplayRadioPush(int tag);
    void AutoRadioPush();
    // Tags 0, 1, 3, 4 of the trough and peak fields.
    void ValueEditChange(int tag);
    // Tags 2 and 5 of the order fields.
    void OrderComboChange(int tag);
    void MarkerComboChange();
    void MarkerEnabledRadioPush();
    // A click and a double click on the eye's chart, in chart values.
    void GraphClick(QPointF value);
    void GraphDoubleClick(QPointF value);
    // Tag 0 zero Y axis, 1 link scaling.
    void ScaleRadioPush(int tag);

    // The point chosen in MarkerCombo as (phase, index); -1 when none.
    int ChosenPoint() const { return chosen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillResultPage(int eye);
    void FillParamPage();
    void RedrawOGraph();
    void RefreshValueFields();
    // (phase, index) of combo item i.
    std::pair<int, int> PointOfItem(int i) const;
    int NearestPoint(QPointF value) const;

    TTESTCLASS& test_;
    TEogAnalysis state_;
    int eye_ = 0;
    int chosen_ = -1;
    TEogChart charts_[3];  // eye 0, eye 1, page 1
};
