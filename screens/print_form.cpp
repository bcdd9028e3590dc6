/*
 * Builds the Print dialog and keeps its choices in step with the test's print settings text. Both
 * pages' block choices live in pages_ (12 flags, index block*2+page); the six block switches only
 * ever show the page chosen with the two page buttons. RecordPage copies the switches into pages_
 * on every push, and ShowPage copies the shown page back out. Initialise fills everything either
 * from the test's flags or from a saved "100|word|printer" text, which SaveData writes back.
 * Preview and Print pass the page count to the report and end the dialog with 2 when it succeeds.
 */
#include "screens/print_form.h"

#include "core/conversions.h"
#include "core/program_folder.h"
#include "engine/test_model.h"
#include "screens/form_parts.h"
#include "screens/test_screen_parts.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QGroupBox>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Bits of the option word of the print settings text.
enum : int32_t {
    // Each option is its own bit, so the settings word is the OR of the chosen ones; for example
    // landscape with page-1 graphs and notes gives 1 + 2 + 32 = 35.
    kLandscape = 1,
    kPage1Graphs = 2,
    kClipRegion = 4,
    kPage1Parameters = 8,
    kPage1Markers = 16,
    kPage1Notes = 32,
    kAllSteps = 64,
    kPage1Summary = 128,
    kPage1Analysis = 256,
    kThicken = 512,
    kMonochrome = 1024,
    kPage2Markers = 2048,
    kPage2Analysis = 4096,
    kPage2Parameters = 8192,
    kPage2Graphs = 16384,
    kPage2Summary = 32768,
    kPage2Notes = 65536,
};

// Per block (marker table, analysis table, parameters, graphs, result
// summary, notes) its bit on page 1 and on page 2.
constexpr int32_t kBlockBits[6][2] = {{kPage1Markers, kPage2Markers},       {kPage1Analysis, kPage2Analysis},
                                      {kPage1Parameters, kPage2Parameters}, {kPage1Graphs, kPage2Graphs},
                                      {kPage1Summary, kPage2Summary},       {kPage1Notes, kPage2Notes}};

// The printer field's one choice where no printer is installed.
const QString kPdfFileItem = QStringLiteral("PDF file");

// The combo's item indices are positions in this list, so PrinterComboChange and Initialise
// rebuild it the same way to turn an index back into a name.
QStringList PrinterNames() {
    QStringList names;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) names << info.printerName();
    return names;
}

}  // namespace

TVEPPrintForm::TVEPPrintForm(TTESTCLASS& test, const TTestScreenParts& screen, QWidget* owner)
    : TTouchDialog(owner), test_(test) {
    setObjectName(QStringLiteral("VEPPrintForm"));
    setWindowTitle(QStringLiteral("Print Results"));
    setFixedSize(470, 436);
    setFont(FormFont(false));

    auto* setup = new QGroupBox(QStringLiteral("Printer Setup"), this);
    setup->setGeometry(8, 6, 454, 176);
    AddFormLabel(setup, QStringLiteral("Printer"), QRect(10, 24, 70, 34), Qt::AlignVCenter | Qt::AlignLeft);
    PrinterCombo = new TTouchEdit(setup);
    PrinterCombo->setObjectName(QStringLiteral("PrinterCombo"));
    PrinterCombo->SetReadOnly(true);
    PrinterCombo->setGeometry(84, 24, 360, 34);
    PrinterCombo->OnChange = [this](QObject*) { PrinterComboChange(); };
    landscapeRadio = AddFormSwitch(setup, QStringLiteral("landscapeRadio"), QStringLiteral("Landscape"), QPoint(10, 68));
    PortraitRadio = AddFormSwitch(setup, QStringLiteral("PortraitRadio"), QStringLiteral("Portrait"), QPoint(230, 68));
    ClipRegionRadio =
        AddFormSwitch(setup, QStringLiteral("ClipRegionRadio"), QStringLiteral("Step Clip Region"), QPoint(10, 104));
    MonochromeRadio =
        AddFormSwitch(setup, QStringLiteral("MonochromeRadio"), QStringLiteral("Black & White"), QPoint(230, 104));
    AllStepsRadio = AddFormSwitch(setup, QStringLiteral("AllStepsRadio"), QStringLiteral("All Steps"), QPoint(10, 140));
    ThickenRadio = AddFormSwitch(setup, QStringLiteral("ThickenRadio"), QStringLiteral("Thicken Traces"), QPoint(230, 140));

    auto* layout = new QGroupBox(QStringLiteral("Page Layout"), this);
    layout->setGeometry(8, 188, 454, 180);
    Page1Speed = new TTouchSpeed(layout);
    Page2Speed = new TTouchSpeed(layout);
    // Both page buttons share group 1, so only one is down at a time; i is captured by value, so
    // each button shows its own page.
    TTouchSpeed* speeds[2] = {Page1Speed, Page2Speed};
    for (int i = 0; i < 2; ++i) {
        speeds[i]->setObjectName(i == 0 ? QStringLiteral("Page1Speed") : QStringLiteral("Page2Speed"));
        speeds[i]->SetCaption(i == 0 ? QStringLiteral("Page 1") : QStringLiteral("Page 2"));
        speeds[i]->SetGroupIndex(1);
        speeds[i]->Tag = i;
        speeds[i]->setGeometry(10 + i * 220, 22, 200, 32);
        speeds[i]->OnPush = [this, i](QObject*) { ShowPage(i); };
    }
    TTouchRadio** blocks[6] = {&TablesRadio, &AnalysisTableRadio, &ParametersRadio,
                               &GraphsRadio, &ResultSummaryRadio, &CommentRadio};
    const char* const names[6] = {"TablesRadio", "AnalysisTableRadio", "ParametersRadio",
                                  "GraphsRadio", "ResultSummaryRadio", "CommentRadio"};
    const char* const captions[6] = {"Marker Table", "Analysis Table", "Parameters",
                                     "Graphs", "Results Summary", "Notes"};
    // Switches are made in Block enum order, the same order as kBlockBits rows and BlockRadio, two
    // per row: block 3 (graphs) sits at x = 10 + 1*220 = 230, y = 64 + 1*38 = 102. Each push
    // stores all six switches into the shown page.
    for (int b = 0; b < 6; ++b) {
        *blocks[b] = AddFormSwitch(layout, QString::fromLatin1(names[b]), QString::fromLatin1(captions[b]),
                                   QPoint(10 + (b % 2) * 220, 64 + (b / 2) * 38));
        (*blocks[b])->OnPush = [this](QObject*) { RecordPage(); };
    }

    PreviewButton = AddFormButton(this, QStringLiteral("PreviewButton"), QStringLiteral("Preview"), QRect(8, 378, 140, 50));
    PreviewButton->OnPush = [this](QObject*) { PreviewButtonPush(); };
    PrintButton = AddFormButton(this, QStringLiteral("PrintButton"), QStringLiteral("Print"), QRect(165, 378, 140, 50));
    PrintButton->OnPush = [this](QObject*) { PrintButtonPush(); };
    CancelButton = AddFormButton(this, QStringLiteral("CancelButton"), QStringLiteral("Close"), QRect(322, 378, 140, 50));
    CancelButton->OnPush = [this](QObject*) { CancelButtonPush(); };

    // FormCreate: the report, the printers, the print graph and table.
    report_ = new TVEPPRINT(*this, test, screen);
    // A report written as a PDF file goes where the exports go.
    const QString destination = TestHostText(test, 20);
    report_->SetPdfFolder(OutputFolder(destination), OutputFolderNote(destination));
    // Without a printer the report can go to a PDF file.
    const QStringList printers = PrinterNames();
    // The names are joined with '|' and followed by a fixed trailing descriptor; with no printers
    // the single item is the PDF file entry, at index 0.
    PrinterCombo->SetItemsString(printers.isEmpty() ? kPdfFileItem + QStringLiteral("|SMNU:0:64:0:0:0:0")
                                                    : printers.join(QLatin1Char('|')) + QStringLiteral("|SMNU:0:64:0:0:0:0"));
    // Orientation is held by the report rather than pages_; SaveData reads it back from the
    // report.
    landscapeRadio->OnPush = [this](QObject*) { report_->SetOrientation(1); };
    PortraitRadio->OnPush = [this](QObject*) { report_->SetOrientation(0); };
    // The graph is hidden and then detached from the dialog, so the dialog's child cleanup never
    // deletes it; the destructor does, as it does the parentless table.
    printGraph_ = new TGraph(this);
    printGraph_->hide();
    printGraph_->setParent(nullptr);
    // At least one channel, so a test whose ChannelCount is 0 still gets a graph.
    printGraph_->SetChannels(std::max<int32_t>(test.ChannelCount, 1), true);
    printGraph_->SetUpdating(true);
    printTable_ = new TCELLTable(nullptr);
    printTable_->hide();
}

TVEPPrintForm::~TVEPPrintForm() {
    // FormDestroy: the print graph and table; the report goes with the form.
    delete printGraph_;
    delete printTable_;
}

// No range check: block must be 0 to 5, in the Block enum order.
TTouchRadio* TVEPPrintForm::BlockRadio(int block) const {
    TTouchRadio* const radios[6] = {TablesRadio, AnalysisTableRadio, ParametersRadio,
                                    GraphsRadio, ResultSummaryRadio, CommentRadio};
    return radios[block];
}

// An empty text is read from the test's flags and option words. Otherwise item 1 is the option
// word and item 2 the printer index, and a missing item gives 0 and -1.
void TVEPPrintForm::Initialise(const QString& settings) {
    if (settings.isEmpty()) {
        // A test never printed: its flag words.
        report_->SetOrientation(test_.GetFlag(tfPrintLandscape) ? 1 : 0);
        const int32_t page1[6] = {tfPrintMarkerTable, tfPrintAnalysisTable, tfPrintParameters,
                                  tfPrintGraphs,      tfPrintResultSummary, tfPrintNotes};
        // Page 2 choices are read from the test's option word, in the same block order as page1.
        const int32_t page2[6] = {16, 512, 32, 64, 256, 128};
        for (int b = 0; b < 6; ++b) {
            SetPageBlock(b, 0, test_.GetFlag(page1[b]));
            SetPageBlock(b, 1, test_.GetOption(page2[b]));
        }
        ClipRegionRadio->SetDown(test_.GetFlag(tfPrintStepClip));
        AllStepsRadio->SetDown(test_.GetFlag(tfPrintAllSteps));
        ThickenRadio->SetDown(test_.GetOption(2));
        MonochromeRadio->SetDown(test_.GetOption(4));
    } else {
        QStringList items;
        SplitText(settings, QLatin1Char('|'), items);
        const int32_t word = TextToIntDef(items.value(1), 0);
        report_->SetOrientation(word & kLandscape ? 1 : 0);
        for (int b = 0; b < 6; ++b)
            for (int p = 0; p < 2; ++p) SetPageBlock(b, p, word & kBlockBits[b][p]);
        ClipRegionRadio->SetDown(word & kClipRegion);
        AllStepsRadio->SetDown(word & kAllSteps);
        ThickenRadio->SetDown(word & kThicken);
        MonochromeRadio->SetDown(word & kMonochrome);
        PrinterCombo->SetItemIndex(TextToIntDef(items.value(2), -1));
    }
    // The down state is kept; only the switch's availability follows the overlay mode.
    AllStepsRadio->SetEnabled(test_.OverlayMode != 3);
    // These overrides come after either source is read, so no saved text can undo them: the EOG
    // kind always prints all steps without clipping or thickening, and other kinds never print the
    // analysis table.
    if (IsEogKind(test_)) {
        AllStepsRadio->SetDown(true);
        ClipRegionRadio->SetDown(false);
        ThickenRadio->SetDown(false);
        for (TTouchRadio* r : {AllStepsRadio, ClipRegionRadio, ThickenRadio}) r->SetEnabled(false);
    } else {
        AnalysisTableRadio->SetDown(false);
        AnalysisTableRadio->SetEnabled(false);
    }
    // Runs after pages_ is filled, so the switches show page 1's blocks.
    ShowPage(0);
    // Finally the system's current printer (the PDF file where there is none).
    const QStringList printers = PrinterNames();
    // Runs after the saved index is applied, so the system's default printer replaces it whenever
    // printers exist; indexOf gives -1 when the default is not in the list.
    PrinterCombo->SetItemIndex(printers.isEmpty() ? 0 : static_cast<int>(printers.indexOf(QPrinterInfo::defaultPrinterName())));
}

QString TVEPPrintForm::SaveData() const {
    // Matches the reading in Initialise: landscape with the marker table on page 1 only and
    // printer 0 gives "100|17|0".
    int32_t word = report_->Orientation() == 1 ? kLandscape : 0;
    for (int b = 0; b < 6; ++b)
        for (int p = 0; p < 2; ++p)
            if (PageBlock(b, p)) word |= kBlockBits[b][p];
    if (ClipRegionRadio->GetDown()) word |= kClipRegion;
    if (AllStepsRadio->GetDown()) word |= kAllSteps;
    if (ThickenRadio->GetDown()) word |= kThicken;
    if (MonochromeRadio->GetDown()) word |= kMonochrome;
    return JoinText(QLatin1Char('|'), QStringList{QStringLiteral("100"), QString::number(word),
                                                  QString::number(PrinterCombo->GetItemIndex())});
}

// Copies all six switches into the shown page, so moving to the other page loses nothing.
void TVEPPrintForm::RecordPage() {
    for (int b = 0; b < 6; ++b) SetPageBlock(b, shownPage_, BlockRadio(b)->GetDown());
}

// Any page other than 1 is taken as page 0; both page buttons and the six switches are set from
// it.
void TVEPPrintForm::ShowPage(int page) {
    shownPage_ = page == 1 ? 1 : 0;
    Page1Speed->SetDown(shownPage_ == 0);
    Page2Speed->SetDown(shownPage_ == 1);
    for (int b = 0; b < 6; ++b) BlockRadio(b)->SetDown(PageBlock(b, shownPage_));
}

// Two pages as soon as any block is on page 2, even when page 1 has none.
int32_t TVEPPrintForm::PageCount() const {
    for (int b = 0; b < 6; ++b)
        if (PageBlock(b, 1)) return 2;
    return 1;
}

void TVEPPrintForm::PrinterComboChange() {
    const QStringList printers = PrinterNames();
    const int i = PrinterCombo->GetItemIndex();
    // An index outside the list, such as the PDF file item where no printer exists, leaves the
    // report's printer as it was.
    if (i >= 0 && i < printers.size()) report_->Printer()->setPrinterName(printers[i]);
}

// The page count is recomputed on each push, since the blocks may have changed; the preview starts
// at page 0, and a preview that returns 1 closes this dialog too.
void TVEPPrintForm::PreviewButtonPush() {
    report_->SetPageCount(PageCount());
    report_->SetCurrentPage(0);
    if (report_->exec() == 1) done(2);
}

void TVEPPrintForm::PrintButtonPush() {
    report_->SetPageCount(PageCount());
    // A print that failed has said so; the dialog stays open.
    if (report_->PrintReport()) done(2);
}

// Close ends with 2, the same result as a finished print or preview.
void TVEPPrintForm::CancelButtonPush() { done(2); }
