#pragma once

#include "core/database_records.h"
#include "touchkit/touch_dialog.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class QLabel;
class QStackedWidget;
class TDMREPORT;
class TRowGrid;
class TSQLBASE;
class TTouchBtn;
class TTouchEdit;
class TTouchRadio;
class TTouchSpeed;

// The program that opens report documents: the "Report Viewing Program"
// setting, "xdg-open" when it is empty.
QString ReportViewerProgram(TSQLBASE& base);
// Starts the viewer with the file as its one argument; a failure is shown
// ("Error: " and the system's message, the program as caption).
bool StartReportViewer(TSQLBASE& base, const QString& fileName);
// A private copy for viewing: a new file in the private temporary folder
// with the document's extension, removed when the program ends. Empty when
// none can be made.
QString MakeViewingCopyName(const QString& description);

// The report documents screen ("Report Database"): one patient's reports;
// New stores a document file, Modify Report writes the stored document out
// for editing and stores it again, View Report opens a private copy. The
// control center keeps one.
class TReportForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TReportForm(TSQLBASE& base, QWidget* owner = nullptr);
    ~TReportForm() override;

    void ShowForPatient(int32_t subjectNumber);
    void UpdateButtons();

    void SortButtonPush(int32_t sortNumber);
    void NewButtonPush();
    void ModifyButtonPush();
    void ViewButtonPush();
    void DeleteButtonPush();
    void BrowseButtonPush();
    void EditReportButtonPush();
    void DetailsCloseButtonPush();

    // The components (captions in the comments).
    QStackedWidget* Notebook;
    QWidget* ListPage;     // "Tests"
    QWidget* DetailsPage;  // "Details"
    TTouchSpeed* SortButtons[4];  // Filename, Creation Program, Reporting Doctor, Report Date
    TRowGrid* ReportGrid;
    TTouchBtn* NewButton;
    TTouchBtn* ModifyButton;  // "Modify Report"
    TTouchBtn* ViewButton;    // "View Report"
    TTouchBtn* DeleteButton;
    TTouchSpeed* FirstButton;
    TTouchSpeed* PriorButton;
    TTouchSpeed* NextButton;
    TTouchSpeed* LastButton;
    TTouchBtn* CloseButton;

    QLabel* ReportNoLabel;  // "Report No:"
    TTouchRadio* NewBox;
    TTouchRadio* ModifiedBox;
    TTouchEdit* ReporterEdit;  // "Reporter"
    TTouchEdit* FileNameEdit;  // "Report Filename"
    TTouchEdit* FileTypeEdit;  // "Report File Type"
    TTouchBtn* BrowseButton;
    TTouchBtn* EditReportButton;  // "Edit Report"
    TTouchBtn* DetailsCloseButton;

    TREPORTRECORD& WorkingRecord() { return FRecord; }
    bool IsChanged() const { return FChanged; }

public slots:
    void reject() override;

private:
    void BuildListPage();
    void BuildDetailsPage();
    TDMREPORT& Reports() const;
    void OpenDetails(int32_t reportNumber);
    bool FinishEdit();
    void SetChanged();
    void ClearDocument();
    void WriteColumn(const char* column, const QString& text);

    TSQLBASE& FBase;
    TREPORTRECORD FRecord;
    int32_t FSubject = 0;
    int32_t FNumber = 0;
    bool FNew = false;
    bool FChanged = false;
    bool FLoading = false;
};

// The control center's one report screen (made at the first use).
TReportForm& ReportForm(TSQLBASE& base);
// The patient's report documents, shown modally; the modal result.
int ShowReportsScreen(TSQLBASE& base, int32_t subjectNumber);
// The screen's caption: the patient caption of the control center (the
// screen's own name when there is none). Only a screen already made takes
// it; a screen shown later takes the control center's present caption.
void SetReportCaption(TSQLBASE& base, const QString& caption);
