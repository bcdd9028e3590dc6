#pragma once

#include "screens/test_screen_parts.h"
#include "touchkit/touch_dialog.h"

#include <QPicture>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;
class TCELLS;
class TPrintPreview;
class TTESTCLASS;
class TTouchButton;
class TTouchEdit;
class TTouchRadio;
class TTouchSpeed;

// The Export dialog: the open test as a delimited text file of up to six
// tables (header, markers, EOG analysis, result summary, stimulus, data)
// side by side or one below the other, with an optional contents table; or
// the current step's graphs or marker table as a picture (SVG) in a file or
// on the clipboard. Its choices are the test's export settings text.
class TVEPExportForm : public TTouchDialog {
    Q_OBJECT
public:
    TVEPExportForm(TTESTCLASS& test, const TTestScreenParts& screen, QWidget* owner = nullptr);
    ~TVEPExportForm() override;

    TTouchEdit* FileNameEdit;
    TTouchButton *BrowseButton, *ExportButton, *CancelButton;
    TTouchSpeed *TextFileSpeed, *GraphicsFileSpeed, *GraphicsClipboardSpeed;
    QStackedWidget* Notebook;
    // Page "Text".
    TTouchRadio *ContentsRadio, *headerButton, *MarkersButton, *AnalysisRadio, *SummaryButton, *StimulusRadio,
        *DataButton;
    TTouchEdit* SeparatorCombo;
    TTouchRadio *AllStepsButton, *AllChannelsButton, *AllResultsButton;
    TTouchRadio *DataContentsRadio, *ResultsColumnRadio, *TrialsColumnRadio;
    TTouchRadio *TitlesButton, *VerticalRadio;
    // Page "Graphics".
    TTouchSpeed *GraphMetaRadio, *MarkerMetaRadio;
    TTouchRadio* MonochromeRadio;

    // The folder a bare file name is written in (program-wide).
    static QString& ExportFolder();

    void Initialise(const QString& settings);
    QString SaveData() const;
    void DestinationSpeedPush(TTouchSpeed* button);
    void DataButtonPush();
    void ExportButtonPush();
    void BrowseButtonPush();
    void UpdateDataColumns();
    // The export file's full name when the export may write it; a name
    // without an extension gets `extension` (such as ".svg") when one is given.
    bool CheckFileName(QString& fullName, const QString& extension = QString());
    bool ExportText();
    bool ExportGraphics(bool toClipboard);
    // The separator character of the separator field's item.
    QChar Separator() const;

    // A table's place on the sheet: its first data row, end column and end
    // row (one past the last).
    struct TSpan {
        int first = 0, end = 0, bottom = 0;
    };
    using TBuilder = TSpan (TVEPExportForm::*)(int c, int r);
    TSpan BuildHeaderTable(int c, int r);
    TSpan BuildMarkerTable(int c, int r);
    TSpan BuildAnalysisTable(int c, int r);
    TSpan BuildSummaryTable(int c, int r);
    TSpan BuildStimulusTable(int c, int r);
    TSpan BuildDataTable(int c, int r);

    std::vector<int32_t> GetExportSteps() const;
    std::vector<int32_t> GetExportChannels(int32_t step) const;
    std::vector<int32_t> GetExportResults(int32_t step, int32_t channel) const;

    // The picture of the last graphics export and its size.
    const QPicture& LastPicture() const { return picture_; }
    QSize LastPictureSize() const { return pictureSize_; }
    // The file the last export wrote, as the operator was told (empty after
    // one to the clipboard).
    const QString& WrittenFile() const { return writtenFile_; }

private:
    int ExportTable(TTouchRadio* on, const QString& title, TBuilder builder, int c, int r, int& contentsRow);
    void WriteContentsHeadings();
    int Headings(int c, int r, const QStringList& texts);
    void WriteTimeColumn(int32_t step, int& x, int r, int first, int& bottom);
    void WriteChannelColumns(int32_t step, int32_t channel, int& x, int r, int first, int& bottom);
    void RenderExportPage(TPrintPreview* preview);

    TTESTCLASS& test_;
    TTestScreenParts screen_;
    std::unique_ptr<TCELLS> sheet_;
    // Running positions of the data table's contents block.
    int contentsColumn_ = 0;
    int contentsNextRow_ = 0;
    bool withContents_ = false;
    // Graphics export.
    QSize measured_;
    QPicture picture_;
    QSize pictureSize_;
    // The file the export in progress writes (none for the clipboard).
    QString writtenFile_;
    // The "Export Destination" setting as the dialog was made.
    QString destinationSetting_;
};
