/*
 * Builds and runs the export dialog for a test. Three speed buttons choose a text file, a graphics
 * file or the clipboard, and they switch the notebook between the text page (0) and the graphics
 * page (1). Initialise sets the switches either from the test's export flags or from a
 * '|'-separated settings text, and SaveData writes that same text back. ExportButtonPush calls
 * ExportText or ExportGraphics; CheckFileName resolves and confirms a target path and records it
 * in writtenFile_, which the success message then names. The export folder is one function-level
 * static, shared by every instance and updated by the constructor and the file browser.
 */
#include "screens/export_form.h"

#include "core/cells.h"
#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "engine/test_model.h"
#include "screens/form_parts.h"
#include "touchkit/file_browser.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>

namespace {

// Bits of the settings word of the export settings text.
enum : int32_t {
    // Each value is a distinct power of two, so one word holds every switch at once: Header and
    // Data down give 1 | 4 = 5.
    kHeader = 1,
    kTitles = 2,
    kData = 4,
    kMarkers = 8,
    kSummary = 16,
    kAllSteps = 32,
    kAllChannels = 64,
    kAllResults = 128,
    kDataContents = 256,
    kTrialsColumns = 512,
    kMetaGraphs = 1024,
    kMetaMarkers = 2048,
    kToTextFile = 4096,
    kToMetafile = 8192,
    kToClipboard = 16384,
    kAnalysis = 32768,
    kStimulus = 65536,
    kResultsColumns = 131072,
    kContents = 262144,
    kVertical = 524288,
    kMonochrome = 1048576,
};

// File-scope, so the browser's chosen filter carries over to the next browse, even in a later
// dialog, for the whole run.
int browseFilterIndex = 0;

// The group index is passed through unchanged: the three format buttons use 1 and the two graphics
// choices use 2.
TTouchSpeed* AddSpeed(QWidget* parent, const QString& name, const QString& caption, int group, const QRect& where) {
    auto* speed = new TTouchSpeed(parent);
    speed->setObjectName(name);
    speed->SetCaption(caption);
    speed->SetGroupIndex(group);
    speed->setGeometry(where);
    return speed;
}

QGroupBox* AddGroup(QWidget* parent, const QString& caption, const QRect& where) {
    auto* group = new QGroupBox(caption, parent);
    group->setGeometry(where);
    return group;
}

}  // namespace

// A function-local static, so all forms read and write the same folder; the constructor sets it
// from the settings and BrowseButtonPush replaces it.
QString& TVEPExportForm::ExportFolder() {
    static QString folder;
    return folder;
}

TVEPExportForm::TVEPExportForm(TTESTCLASS& test, const TTestScreenParts& screen, QWidget* owner)
    : TTouchDialog(owner), test_(test), screen_(screen) {
    setObjectName(QStringLiteral("VEPExportForm"));
    setWindowTitle(QStringLiteral("Export Data"));
    setFixedSize(470, 469);
    setFont(FormFont(false));

    AddFormLabel(this, QStringLiteral("File name"), QRect(8, 8, 80, 34), Qt::AlignVCenter | Qt::AlignLeft);
    FileNameEdit = new TTouchEdit(this);
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    FileNameEdit->SetAttribute(QStringLiteral("SRNS:0:30:0:0:0:0"));
    FileNameEdit->SetReadOnly(false);
    FileNameEdit->setGeometry(90, 8, 228, 34);
    BrowseButton = AddFormButton(this, QStringLiteral("BrowseButton"), QStringLiteral("Browse Files..."),
                                 QRect(326, 4, 136, 42));
    BrowseButton->OnPush = [this](QObject*) { BrowseButtonPush(); };

    QGroupBox* format = AddGroup(this, QStringLiteral("Format"), QRect(8, 52, 454, 70));
    AddFormLabel(format, QStringLiteral("File"), QRect(10, 18, 200, 16), Qt::AlignCenter);
    AddFormLabel(format, QStringLiteral("Clipboard"), QRect(230, 18, 110, 16), Qt::AlignCenter);
    TextFileSpeed = AddSpeed(format, QStringLiteral("TextFileSpeed"), QStringLiteral("Text"), 1, QRect(10, 34, 96, 30));
    GraphicsFileSpeed =
        AddSpeed(format, QStringLiteral("GraphicsFileSpeed"), QStringLiteral("Metafile"), 1, QRect(114, 34, 96, 30));
    GraphicsClipboardSpeed = AddSpeed(format, QStringLiteral("GraphicsClipboardSpeed"), QStringLiteral("Metafile"), 1,
                                      QRect(238, 34, 96, 30));
    TextFileSpeed->SetDown(true);
    // Each lambda captures its own button, so DestinationSpeedPush can tell which of the three was
    // pressed.
    for (TTouchSpeed* s : {TextFileSpeed, GraphicsFileSpeed, GraphicsClipboardSpeed})
        s->OnPush = [this, s](QObject*) { DestinationSpeedPush(s); };

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    Notebook->setGeometry(0, 126, 470, 286);
    auto* text = new QWidget;
    text->setObjectName(QStringLiteral("Text"));
    auto* graphics = new QWidget;
    graphics->setObjectName(QStringLiteral("Graphics"));
    // The add order fixes the page indexes (text 0, graphics 1) that DestinationSpeedPush and
    // Initialise rely on.
    Notebook->addWidget(text);
    Notebook->addWidget(graphics);

    QGroupBox* exportGroup = AddGroup(text, QStringLiteral("Export"), QRect(8, 0, 270, 282));
    // Three parallel arrays, one entry per table switch; switch i sits 31 px below the one before
    // it, so the seventh (i = 6) lands at y = 206.
    TTouchRadio** tables[7] = {&ContentsRadio, &headerButton, &MarkersButton, &AnalysisRadio,
                               &SummaryButton, &StimulusRadio, &DataButton};
    const char* const names[7] = {"ContentsRadio", "headerButton", "MarkersButton", "AnalysisRadio",
                                  "SummaryButton", "StimulusRadio", "DataButton"};
    const char* const captions[7] = {"Contents Table", "Header Table", "Marker Table", "Analysis Table",
                                     "Result Summary Table", "Stimulus Table", "Data Table"};
    for (int i = 0; i < 7; ++i)
        *tables[i] = AddFormSwitch(exportGroup, QString::fromLatin1(names[i]), QString::fromLatin1(captions[i]),
                                   QPoint(8, 20 + i * 31));
    // Only the Data switch gets a handler, because it enables or disables the two data-column
    // switches.
    DataButton->OnPush = [this](QObject*) { DataButtonPush(); };
    AddFormLabel(exportGroup, QStringLiteral("Separator"), QRect(8, 240, 76, 34), Qt::AlignVCenter | Qt::AlignLeft);
    SeparatorCombo = new TTouchEdit(exportGroup);
    SeparatorCombo->setObjectName(QStringLiteral("SeparatorCombo"));
    SeparatorCombo->SetReadOnly(true);
    SeparatorCombo->DisableEdit = true;
    SeparatorCombo->SetAttribute(QStringLiteral("SRNS:0:30:0:0:0:0"));
    SeparatorCombo->setGeometry(88, 240, 170, 34);

    QGroupBox* include = AddGroup(text, QStringLiteral("Include All"), QRect(286, 0, 176, 106));
    AllStepsButton = AddFormSwitch(include, QStringLiteral("AllStepsButton"), QStringLiteral("Steps"), QPoint(8, 16));
    AllChannelsButton = AddFormSwitch(include, QStringLiteral("AllChannelsButton"), QStringLiteral("Chans"), QPoint(8, 46));
    AllResultsButton = AddFormSwitch(include, QStringLiteral("AllResultsButton"), QStringLiteral("Results"), QPoint(8, 76));
    QGroupBox* columns = AddGroup(text, QStringLiteral("Data Columns"), QRect(286, 106, 176, 104));
    DataContentsRadio = AddFormSwitch(columns, QStringLiteral("DataContentsRadio"), QStringLiteral("Contents"), QPoint(8, 14));
    ResultsColumnRadio = AddFormSwitch(columns, QStringLiteral("ResultsColumnRadio"), QStringLiteral("Results"), QPoint(8, 43));
    TrialsColumnRadio = AddFormSwitch(columns, QStringLiteral("TrialsColumnRadio"), QStringLiteral("Trials"), QPoint(8, 72));
    QGroupBox* options = AddGroup(text, QStringLiteral("Options"), QRect(286, 212, 176, 72));
    TitlesButton = AddFormSwitch(options, QStringLiteral("TitlesButton"), QStringLiteral("Titles"), QPoint(8, 12));
    VerticalRadio = AddFormSwitch(options, QStringLiteral("VerticalRadio"), QStringLiteral("Vertical"), QPoint(8, 41));

    QGroupBox* meta = AddGroup(graphics, QStringLiteral("Export"), QRect(8, 0, 454, 120));
    GraphMetaRadio = AddSpeed(meta, QStringLiteral("GraphMetaRadio"), QStringLiteral("Graphs"), 2, QRect(10, 24, 130, 32));
    MarkerMetaRadio =
        AddSpeed(meta, QStringLiteral("MarkerMetaRadio"), QStringLiteral("Marker Table"), 2, QRect(150, 24, 130, 32));
    GraphMetaRadio->SetDown(true);
    MonochromeRadio = AddFormSwitch(meta, QStringLiteral("MonochromeRadio"), QStringLiteral("Black and White"), QPoint(10, 70));

    ExportButton = AddFormButton(this, QStringLiteral("ExportButton"), QStringLiteral("Export"), QRect(8, 416, 140, 46));
    ExportButton->OnPush = [this](QObject*) { ExportButtonPush(); };
    CancelButton = AddFormButton(this, QStringLiteral("CancelButton"), QStringLiteral("Close"), QRect(322, 416, 140, 46));
    CancelButton->SetColor(Qt::red);
    // Closes with result 2; a successful export closes with 1 instead.
    CancelButton->OnPush = [this](QObject*) { done(2); };

    // FormCreate: the export folder and the separators from the settings.
    destinationSetting_ = TestHostText(test, 20);
    // destinationSetting_ is kept so that ExportButtonPush can compare it with the folder actually
    // written to.
    ExportFolder() = OutputFolder(destinationSetting_);
    SeparatorCombo->SetItemsString(TestHostText(test, 21));
    Notebook->setCurrentIndex(0);
}

TVEPExportForm::~TVEPExportForm() = default;

namespace {

// Pairs a switch's bit in the settings word with its flag in the test's own export flag word; the
// two numbering schemes differ, e.g. Header is 1 here but 2 in the test.
struct TSwitchBit {
    int32_t bit;
    int32_t flag;  // the bit of the test's export flag word
};

}  // namespace

void TVEPExportForm::Initialise(const QString& settings) {
    const std::pair<TTouchRadio*, TSwitchBit> switches[] = {
        {headerButton, {kHeader, 2}},          {TitlesButton, {kTitles, 1}},
        {DataButton, {kData, 4}},              {MarkersButton, {kMarkers, 8}},
        {SummaryButton, {kSummary, 16}},       {AllStepsButton, {kAllSteps, 128}},
        {AllChannelsButton, {kAllChannels, 256}}, {AllResultsButton, {kAllResults, 512}},
        {DataContentsRadio, {kDataContents, 2048}}, {TrialsColumnRadio, {kTrialsColumns, 1024}},
        {AnalysisRadio, {kAnalysis, 32}},      {StimulusRadio, {kStimulus, 64}},
        {ResultsColumnRadio, {kResultsColumns, 4096}}, {ContentsRadio, {kContents, 8192}},
        {VerticalRadio, {kVertical, 16384}},   {MonochromeRadio, {kMonochrome, 32768}},
    };
    // With no settings text, the switches and the file name come from the test; the format buttons
    // keep their constructor state, and DestinationSpeedPush is not called.
    if (settings.isEmpty()) {
        for (const auto& [radio, bits] : switches) radio->SetDown(test_.GetExportFlag(bits.flag));
        FileNameEdit->SetValue(test_.ExportFileName, false);
    } else {
        QStringList items;
        // Item 0 is the leading "100" written by SaveData and is ignored; item 1 is the bit word,
        // item 2 the separator index and item 3 the file name. A missing item reads as empty,
        // giving word 0 and separator index -1.
        SplitText(settings, QLatin1Char('|'), items);
        const int32_t word = TextToIntDef(items.value(1), 0);
        // A non-zero AND result converts to true, so each switch is down exactly when its bit is
        // set.
        for (const auto& [radio, bits] : switches) radio->SetDown(word & bits.bit);
        GraphMetaRadio->SetDown(word & kMetaGraphs);
        MarkerMetaRadio->SetDown(word & kMetaMarkers);
        TextFileSpeed->SetDown(word & kToTextFile);
        GraphicsFileSpeed->SetDown(word & kToMetafile);
        GraphicsClipboardSpeed->SetDown(word & kToClipboard);
        // If several format bits are set, clipboard wins over graphics file, which wins over text;
        // the call then brings the notebook page and the file fields into line.
        if (GraphicsClipboardSpeed->GetDown())
            DestinationSpeedPush(GraphicsClipboardSpeed);
        else if (GraphicsFileSpeed->GetDown())
            DestinationSpeedPush(GraphicsFileSpeed);
        else
            DestinationSpeedPush(TextFileSpeed);
        SeparatorCombo->SetItemIndex(TextToIntDef(items.value(2), -1));
        FileNameEdit->SetValue(items.value(3), false);
    }
    // The Analysis table only applies to EOG tests; for any other test it is cleared and locked,
    // whatever the settings said.
    if (!IsEogKind(test_)) {
        AnalysisRadio->SetDown(false);
        AnalysisRadio->SetEnabled(false);
    }
    // Runs last so the column switches follow the Data switch as it was just loaded.
    UpdateDataColumns();
}

QString TVEPExportForm::SaveData() const {
    const std::pair<bool, int32_t> parts[] = {
        {headerButton->GetDown(), kHeader},          {TitlesButton->GetDown(), kTitles},
        {DataButton->GetDown(), kData},              {MarkersButton->GetDown(), kMarkers},
        {SummaryButton->GetDown(), kSummary},        {AllStepsButton->GetDown(), kAllSteps},
        {AllChannelsButton->GetDown(), kAllChannels}, {AllResultsButton->GetDown(), kAllResults},
        {DataContentsRadio->GetDown(), kDataContents}, {TrialsColumnRadio->GetDown(), kTrialsColumns},
        {GraphMetaRadio->GetDown(), kMetaGraphs},    {MarkerMetaRadio->GetDown(), kMetaMarkers},
        {TextFileSpeed->GetDown(), kToTextFile},     {GraphicsFileSpeed->GetDown(), kToMetafile},
        {GraphicsClipboardSpeed->GetDown(), kToClipboard}, {AnalysisRadio->GetDown(), kAnalysis},
        {StimulusRadio->GetDown(), kStimulus},       {ResultsColumnRadio->GetDown(), kResultsColumns},
        {ContentsRadio->GetDown(), kContents},       {VerticalRadio->GetDown(), kVertical},
        {MonochromeRadio->GetDown(), kMonochrome},
    };
    int32_t word = 0;
    for (const auto& [down, bit] : parts)
        if (down) word |= bit;
    return JoinText(QLatin1Char('|'), QStringList{QStringLiteral("100"), QString::number(word),
                                                  QString::number(SeparatorCombo->GetItemIndex()),
                                                  FileNameEdit->GetText()});
}

void TVEPExportForm::DestinationSpeedPush(TTouchSpeed* button) {
    // The clipboard needs no file, so the name field and Browse are always disabled for it.
    if (button == GraphicsClipboardSpeed) {
        FileNameEdit->SetEnabled(false);
        BrowseButton->SetEnabled(false);
        Notebook->setCurrentIndex(1);
    } else {
        // For the two file formats, the name field and Browse follow the pressed button's down
        // state.
        const bool down = button->GetDown();
        FileNameEdit->SetEnabled(down);
        BrowseButton->SetEnabled(down);
        Notebook->setCurrentIndex(button == GraphicsFileSpeed ? 1 : 0);
    }
}

void TVEPExportForm::DataButtonPush() { UpdateDataColumns(); }

void TVEPExportForm::UpdateDataColumns() {
    ResultsColumnRadio->SetEnabled(DataButton->GetDown());
    TrialsColumnRadio->SetEnabled(DataButton->GetDown());
}

// Index 0, and any index not listed (including -1 for no choice), gives a tab.
QChar TVEPExportForm::Separator() const {
    switch (SeparatorCombo->GetItemIndex()) {
        case 1: return QLatin1Char(',');
        case 2: return QLatin1Char(' ');
        case 3: return QLatin1Char(';');
        case 4: return QLatin1Char(':');
        default: return QLatin1Char('\t');
    }
}

bool TVEPExportForm::CheckFileName(QString& fullName, const QString& extension) {
    const QString name = FileNameEdit->GetText();
    if (name.isEmpty()) {
        ShowMessageBox(QString(), QStringLiteral("You must specify a filename"), 48);
        return false;
    }
    // A bare name goes into the export folder.
    QString path = name;
    // A name with no slash, backslash or colon counts as bare and is placed in the export folder.
    if (!name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char(':'))) {
        QString folder = ExportFolder();
        // A separator is added only when the folder lacks one; with an empty folder the bare name
        // stays relative and absoluteFilePath later resolves it against the current directory.
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')) && !folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        path = folder + name;
    }
    bool ok = true;
    // SettingsPathToLocal clears ok for a path this system cannot map, which the message describes
    // as a drive-letter path.
    path = SettingsPathToLocal(path, &ok);
    if (!ok) {
        ShowMessageBox(QString(), path + QStringLiteral(" names a drive letter, which this system cannot reach; give a "
                                                        "folder path instead"),
                       48);
        return false;
    }
    // The extension is added only when the name has no suffix: with folder "/data/exports" and
    // extension ".txt", "run1" becomes "/data/exports/run1.txt", while "run1.csv" keeps its .csv.
    if (!extension.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += extension;
    // The question and the export name the whole file name.
    path = QFileInfo(path).absoluteFilePath();
    // Any answer other than 6 to the replace question keeps the existing file and abandons the
    // export.
    if (QFileInfo::exists(path) &&
        ShowMessageBox(QString(), path + QStringLiteral(" file already exists, replace existing file"), 35) != 6)
        return false;
    fullName = path;
    // Recorded so that ExportButtonPush can name the written file in its message.
    writtenFile_ = path;
    return true;
}

void TVEPExportForm::ExportButtonPush() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool done = false;
    // Cleared first so that a name from an earlier attempt is never reported.
    writtenFile_.clear();
    if (TextFileSpeed->GetDown())
        done = ExportText();
    else
        done = ExportGraphics(!GraphicsFileSpeed->GetDown());
    QApplication::restoreOverrideCursor();
    // On failure the dialog stays open, so the user can change settings and try again.
    if (!done) return;
    // An export that recorded no file, such as one to the clipboard, closes without a message.
    if (!writtenFile_.isEmpty()) {
        // Written in the folder taken instead of one the setting names: the
        // setting is said too.
        const QString note = OutputFolderNote(destinationSetting_, writtenFile_);
        ShowMessageBox(QString(),
                       FileWrittenText(QStringLiteral("The export was"), QStringLiteral("file"), writtenFile_) +
                           (note.isEmpty() ? QString() : QLatin1Char('\n') + note),
                       mfIconInformation);
    }
    // this-> is needed because the local variable done hides the dialog's done method.
    this->done(1);
}

void TVEPExportForm::BrowseButtonPush() {
    TBrowseForm browser(this);
    // Slot 2 carries the folder in both directions, slot 0 the filter list, and slot 3 returns the
    // chosen name.
    browser.SetValue(2, ExportFolder());
    browser.SetValue(0, QStringLiteral(
                            "All Files (*.*)|*.*|Text Files (*.TXT)|*.TXT|CSV Files (*.CSV)|*.CSV|PRN Files (*.PRN)|*.PRN"));
    browser.FilterIndex = browseFilterIndex;
    // The name, folder and filter are taken only when the browser returns 1; any other result
    // leaves all three unchanged.
    if (browser.exec() == 1) {
        FileNameEdit->SetText(browser.GetValue(3));
        ExportFolder() = browser.GetValue(2);
        browseFilterIndex = browser.GetFilterIndex(0);
    }
}
