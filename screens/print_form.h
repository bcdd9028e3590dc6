#pragma once

#include "screens/test_screen_parts.h"
#include "touchkit/report_page.h"
#include "touchkit/touch_dialog.h"

#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

class TCELLS;
class TCELLTable;
class TGraph;
class TMODULELIST;
class TTESTCLASS;
class TTouchButton;
class TTouchEdit;
class TTouchRadio;
class TTouchSpeed;
class TVEPPrintForm;

// Bold, italic and underline as named in a report style line.
int ParseFontStyle(const QString& text);

// The test report: the standard report page with the test's header, and the
// chosen blocks of the current page (notes, step title, parameters, result
// summary, marker table, graphs; for the EOG kind the analysis table and
// charts) one under the other until the page is full.
class TVEPPRINT : public TTAMRIXPRINT {
    Q_OBJECT
public:
    TVEPPRINT(TVEPPrintForm& form, TTESTCLASS& test, const TTestScreenParts& screen);

    void SetOrientation(int index) override;
    void RenderPage() override;

    // The steps printed: with results, shown, and with a channel to print.
    std::vector<int32_t> PrintableSteps;

    int32_t PrintStepParameters(PageRect r, int32_t step, const QStringList* excluded);
    int32_t PrintAllStepParameters(PageRect r);
    int32_t PrintResultSummary(PageRect r, int32_t s, bool all);
    void PrintGraphs(const PageRect& r, int32_t s, bool all, bool monochrome);
    void PrintStepGraphs(const PageRect& r, int32_t step, bool monochrome, bool square, bool withTitle,
                         const QString& title, int shape);

private:
    void FindPrintableSteps();
    void RenderVepGraphs(PageRect& r, int32_t& y, int32_t s, bool all, bool page0, bool page3);
    void RenderEogBlocks(PageRect& r, int32_t& y, int32_t s, bool markerTable, bool analysisTable, bool graphs);

    TVEPPrintForm& form_;
    TTESTCLASS& test_;
    TTestScreenParts screen_;
};

// The Print dialog: printer, orientation, the blocks of each of two pages
// and the print options; preview or print. Its choices are the test's print
// settings text (SaveData), read back by Initialise.
class TVEPPrintForm : public TTouchDialog {
    Q_OBJECT
public:
    TVEPPrintForm(TTESTCLASS& test, const TTestScreenParts& screen, QWidget* owner = nullptr);
    ~TVEPPrintForm() override;

    enum Block { kMarkerTable = 0, kAnalysisTable, kParameters, kGraphs, kResultSummary, kNotes };

    TTouchEdit* PrinterCombo;
    TTouchRadio *landscapeRadio, *PortraitRadio;
    TTouchRadio *ClipRegionRadio, *MonochromeRadio, *AllStepsRadio, *ThickenRadio;
    TTouchRadio *TablesRadio, *AnalysisTableRadio, *ParametersRadio, *GraphsRadio, *ResultSummaryRadio, *CommentRadio;
    TTouchSpeed *Page1Speed, *Page2Speed;
    TTouchButton *PreviewButton, *PrintButton, *CancelButton;

    TVEPPRINT* Report() const { return report_; }
    TGraph* PrintGraph() const { return printGraph_; }
    TCELLTable* PrintTable() const { return printTable_; }

    void Initialise(const QString& settings);
    QString SaveData() const;
    // Whether block b is on page p (0 or 1).
    bool PageBlock(int block, int page) const { return pages_[block * 2 + page]; }
    void SetPageBlock(int block, int page, bool on) { pages_[block * 2 + page] = on; }
    void RecordPage();
    void ShowPage(int page);
    int ShownPage() const { return shownPage_; }
    int32_t PageCount() const;

    void PrinterComboChange();
    void PreviewButtonPush();
    void PrintButtonPush();
    void CancelButtonPush();

private:
    TTouchRadio* BlockRadio(int block) const;

    TTESTCLASS& test_;
    std::array<bool, 12> pages_{};
    int shownPage_ = 0;
    TVEPPRINT* report_;
    TGraph* printGraph_;
    TCELLTable* printTable_;
};
