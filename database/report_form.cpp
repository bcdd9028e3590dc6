/*
 * Runs the report documents screen, a stacked widget holding a list of one patient's reports and a
 * details page for one report. It also has helpers that start the configured viewer and make
 * temporary viewing copies. New, Modify Report and View Report open a REPORTS row through the
 * report module and fill the working record FRecord, whose document slot names the file to store.
 * While FLoading is false, edits on the details page go straight into the open row. FinishEdit
 * then chooses between saving the file, cancelling the edit and dropping an unsaved new row before
 * it shows the list again.
 */
#include "database/report_form.h"

#include "core/date_format.h"
#include "core/date_time.h"
#include "core/module.h"
#include "core/module_list.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/field_captions.h"
#include "database/report_module.h"
#include "database/row_grid.h"
#include "database/save_refusal.h"
#include "database/screen_support.h"
#include "database/sql_base.h"
#include "platform/program_start.h"
#include "platform/temp_folder.h"
#include "touchkit/form_layout.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>

namespace {

// The viewing copies made while the program runs; removed when it ends.
QStringList& ViewingCopies() {
    // A function-local static shared by every form. It is filled by MakeViewingCopyName and
    // emptied by RemoveViewingCopies.
    static QStringList copies;
    return copies;
}

void RemoveViewingCopies() {
    // Failed removals are ignored. Clearing the list makes a second call, from the destructor and
    // then from the quit hook, do nothing more.
    for (const QString& file : ViewingCopies()) QFile::remove(file);
    ViewingCopies().clear();
}

// A choice list from a settings line, or an empty choice.
QString ChoiceLine(TSQLBASE& base, const QString& name, const QString& fallback) {
    // A missing DATABASE module or a missing line both give the fallback.
    const TModule* database = base.Registry().FindModule(QStringLiteral("DATABASE"));
    const QString line = database ? database->Parameters().FindLine(name) : QString();
    return line.isEmpty() ? fallback : line;
}

QString ReportDateText(const QVariant& value) {
    const QDateTime date = value.toDateTime();
    // The C locale keeps the month abbreviation English whatever the system locale is; a null or
    // invalid value shows blank.
    return date.isValid() ? QLocale::c().toString(date.date(), QStringLiteral("dd-MMM-yyyy")) : QString();
}

}  // namespace

QString ReportViewerProgram(TSQLBASE& base) {
    // A registry string, trimmed, so a value of only spaces counts as empty.
    const QString program = base.Registry().GetString(10).trimmed();
    return program.isEmpty() ? QStringLiteral("xdg-open") : program;
}

bool StartReportViewer(TSQLBASE& base, const QString& fileName) {
    const QString program = ReportViewerProgram(base);
    QString error;
    // On failure the viewer's program name is the dialog caption and the error text follows
    // "Error: ".
    if (StartProgram(program, {fileName}, &error)) return true;
    TouchMessageDlg(&base, program, QStringLiteral("Error: ") + error, 48);
    return false;
}

QString MakeViewingCopyName(const QString& description) {
    const QString made = CreateTempFile(QStringLiteral("TMX"));
    // An empty name means no temporary file could be made, and callers then report that.
    if (made.isEmpty()) return QString();
    // The viewer knows the document by its extension (letters and digits
    // only).
    QString extension = QFileInfo(ReportFileName(description)).suffix();
    // Only ASCII letters and digits stay, at most ten of them. A description ending in
    // "letter.D-OC" gives "DOC".
    extension.removeIf([](QChar c) { return !c.isLetterOrNumber() || c.unicode() > 0x7F; });
    extension = extension.left(10);
    QString copy = made;
    if (!extension.isEmpty()) {
        // Cuts the temporary file's own suffix and appends the document's in its place.
        copy = made.left(made.size() - QFileInfo(made).suffix().size()) + extension;
        // When the new name is taken or the rename fails, the temporary name is kept; the copy
        // still opens, only with the temporary file's own suffix.
        if (QFileInfo::exists(copy) || !QFile::rename(made, copy)) copy = made;
    }
    // The quit hook is connected when a copy goes into an empty list, and only while an
    // application object exists.
    if (ViewingCopies().isEmpty() && QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &RemoveViewingCopies);
    ViewingCopies() << copy;
    return copy;
}

TReportForm::TReportForm(TSQLBASE& base, QWidget* owner) : TTouchDialog(owner), FBase(base) {
    setWindowTitle(QStringLiteral("Report Database"));
    // A fixed 800 by 600 touch layout; both pages fill the stacked widget.
    setFixedSize(800, 600);
    Notebook = new QStackedWidget(this);
    Notebook->setGeometry(0, 0, 800, 600);
    BuildListPage();
    BuildDetailsPage();
}

// Viewing copies go when the form is destroyed, not only when the program quits.
TReportForm::~TReportForm() { RemoveViewingCopies(); }

TDMREPORT& TReportForm::Reports() const { return FBase.Reports(); }

void TReportForm::BuildListPage() {
    ListPage = new QWidget(Notebook);
    Notebook->addWidget(ListPage);
    const char* captions[] = {"Filename", "Creation Program", "Reporting Doctor", "Report Date"};
    const int widths[] = {340, 150, 170, 120};
    ReportGrid = new TRowGrid(ListPage);
    ReportGrid->setGeometry(10, 52, 780, 12 * 32);
    int x = 10;
    // The sort buttons sit above the grid columns with the same widths, starting at x 10, 350, 500
    // and 670, each two pixels narrower to leave a gap.
    for (int i = 0; i < 4; ++i) {
        SortButtons[i] = MakeScreenSpeed(ListPage, QLatin1String(captions[i]), QRect(x, 6, widths[i] - 2, 42));
        SortButtons[i]->OnPush = [this, i](QObject*) { SortButtonPush(i); };
        x += widths[i];
    }
    // Makes a cell reader that shows one named column of a row as text.
    auto text = [](const char* column) {
        const QString name = QLatin1String(column);
        return [name](const QSqlRecord& row) { return row.value(name).toString(); };
    };
    // The same column order as the sort buttons and as the first four columns of the report
    // module's list query.
    ReportGrid->Columns = {
        {widths[0], text("DESCRIPTION"), {}},
        {widths[1], text("PROGRAM"), {}},
        {widths[2], text("REPORTING_DOCTOR"), {}},
        {widths[3], [](const QSqlRecord& row) { return ReportDateText(row.value(QStringLiteral("CREATION_DATE"))); },
         {}},
    };
    // The grid asks the list query for as many visible rows as it can show, and the query sets the
    // current one.
    ReportGrid->Rows = [this](int count, int* current) { return Reports().TAReportGrid.VisibleRows(count, current); };
    ReportGrid->OnRowClick = [this](int row) {
        const QList<QSqlRecord>& shown = ReportGrid->ShownRows();
        // A click below the last shown row moves nothing and only refreshes the buttons.
        if (row < shown.size()) Reports().LocateReport(shown.at(row).value(QStringLiteral("REPORT_NO")).toInt());
        UpdateButtons();
    };
    ReportGrid->OnDoubleClick = [this]() { ModifyButtonPush(); };
    const TArrowButtons arrows = MakeArrowButtons(ListPage, FBase, 454, [this](int move) {
        MoveList(Reports().TAReportGrid, move);
        UpdateButtons();
    });
    FirstButton = arrows.first;
    PriorButton = arrows.prior;
    NextButton = arrows.next;
    LastButton = arrows.last;
    NewButton = MakeScreenButton(ListPage, QStringLiteral("New"), QRect(10, 530, 100, 60));
    ModifyButton = MakeScreenButton(ListPage, QStringLiteral("Modify Report"), QRect(115, 530, 120, 60));
    ViewButton = MakeScreenButton(ListPage, QStringLiteral("View Report"), QRect(240, 530, 120, 60));
    DeleteButton = MakeScreenButton(ListPage, QStringLiteral("Delete"), QRect(365, 530, 100, 60));
    CloseButton = MakeScreenButton(ListPage, QStringLiteral("Close"), QRect(685, 530, 100, 60));
    NewButton->OnPush = [this](QObject*) { NewButtonPush(); };
    ModifyButton->OnPush = [this](QObject*) { ModifyButtonPush(); };
    ViewButton->OnPush = [this](QObject*) { ViewButtonPush(); };
    DeleteButton->OnPush = [this](QObject*) { DeleteButtonPush(); };
    // Closes the dialog with result 1, which ShowReportsScreen returns.
    CloseButton->OnPush = [this](QObject*) { done(1); };
}

void TReportForm::BuildDetailsPage() {
    DetailsPage = new QWidget(Notebook);
    Notebook->addWidget(DetailsPage);
    auto* status = new QGroupBox(DetailsPage);
    status->setGeometry(10, 4, 780, 58);
    ReportNoLabel = new QLabel(status);
    ReportNoLabel->setGeometry(10, 17, 300, 24);
    ModifiedBox = MakeStatusBox(status, QStringLiteral("Modified"), QRect(530, 8, 120, 42));
    NewBox = MakeStatusBox(status, QStringLiteral("New"), QRect(660, 8, 110, 42));
    const auto caption = [](const char* column) {
        return FieldCaption(QStringLiteral("REPORTS"), QLatin1String(column));
    };
    ReporterEdit = AddCaptionedField(DetailsPage, caption("REPORTING_DOCTOR"), 10, 80, 300);
    FileTypeEdit = AddCaptionedField(DetailsPage, caption("PROGRAM"), 330, 80, 200);
    FileNameEdit = AddCaptionedField(DetailsPage, caption("DESCRIPTION"), 10, 150, 660);
    FileNameEdit->SetItemsString(QStringLiteral("|SRNS:0:255:1:0:0:0"));
    BrowseButton = MakeScreenButton(DetailsPage, QStringLiteral("Browse"), QRect(685, 168, 100, 40));
    EditReportButton = MakeScreenButton(DetailsPage, QStringLiteral("Edit Report"), QRect(10, 230, 160, 60));
    DetailsCloseButton = MakeScreenButton(DetailsPage, QStringLiteral("Close"), QRect(685, 530, 100, 60));
    BrowseButton->OnPush = [this](QObject*) { BrowseButtonPush(); };
    EditReportButton->OnPush = [this](QObject*) { EditReportButtonPush(); };
    DetailsCloseButton->OnPush = [this](QObject*) { DetailsCloseButtonPush(); };
    // The reporter only writes its column. The program and the file name also mark the report
    // changed, and the file name goes into FRecord too, which is what FinishEdit saves from.
    ReporterEdit->OnChange = [this](QObject*) { WriteColumn("REPORTING_DOCTOR", ReporterEdit->GetText()); };
    FileTypeEdit->OnChange = [this](QObject*) {
        WriteColumn("PROGRAM", FileTypeEdit->GetText());
        SetChanged();
    };
    FileNameEdit->OnChange = [this](QObject*) {
        const QString name = FileNameEdit->GetText();
        WriteColumn("DESCRIPTION", name);
        FRecord.SetString(TREPORTRECORD::Description, name);
        SetChanged();
    };
}

void TReportForm::WriteColumn(const char* column, const QString& text) {
    // Skipped while OpenDetails fills the fields and when the row is not in edit. Empty text is
    // stored as NULL.
    if (FLoading || !Reports().TAReport.Editing()) return;
    try {
        Reports().TAReport.SetValue(QLatin1String(column), text.isEmpty() ? QVariant() : QVariant(text));
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
}

void TReportForm::SetChanged() {
    // Filling the fields in OpenDetails must not count as an edit.
    if (FLoading) return;
    FChanged = true;
    ModifiedBox->SetDown(true);
}

// Empties the document slot, so no file from an earlier report is stored with the next save.
void TReportForm::ClearDocument() { FRecord.SetTempFile(kReportDocumentSlot, QString()); }

// ---- the list ---------------------------------------------------------------------------------

void TReportForm::ShowForPatient(int32_t subjectNumber) {
    SetReportCaption(FBase, FBase.SubjectCaption());
    ReporterEdit->SetItemsString(ChoiceLine(FBase, QStringLiteral("Reporting Doctor"), QStringLiteral("|SAN:0:40:0:0:0:0")));
    FileTypeEdit->SetItemsString(ChoiceLine(FBase, QStringLiteral("Report File Type"), QStringLiteral("|SAN:0:80:0:0:0:0")));
    // Mode 0 or 1 shows every button, 2 hides New and Delete, and 3 or more hides Modify Report as
    // well.
    const int mode = FBase.Registry().GetInteger(3);
    NewButton->setVisible(mode < 2);
    DeleteButton->setVisible(mode < 2);
    // Rewriting a stored document is a change the modes that only run tests
    // may not make: the button is not offered there.
    ModifyButton->setVisible(mode < 3);
    FSubject = subjectNumber;
    ClearDocument();
    Reports().Sort = {0, -1};
    // The registry's integer 7 is passed as the DELETED value the list shows.
    Reports().BuildList(subjectNumber, 0, true, FBase.Registry().GetInteger(7));
    UpdateButtons();
    Notebook->setCurrentWidget(ListPage);
}

void TReportForm::UpdateButtons() {
    // An empty list disables every button that needs a current report.
    const bool rows = !Reports().IsEmpty();
    for (QWidget* button : std::initializer_list<QWidget*>{ViewButton, ModifyButton, DeleteButton, PriorButton,
                                                           NextButton, FirstButton, LastButton})
        button->setEnabled(rows);
    ReportGrid->update();
}

void TReportForm::SortButtonPush(int32_t sortNumber) {
    Reports().BuildList(FSubject, sortNumber, true, FBase.Registry().GetInteger(7));
    UpdateButtons();
}

void TReportForm::NewButtonPush() {
    if (!OperatorModeBelow(FBase, this, 2)) return;
    // Record number 0 and an empty document slot: SaveReport stores a fresh row at once, so the
    // details page edits a row that exists. A result of 0 means the save failed.
    FRecord.SetInteger(TREPORTRECORD::RecordNumber, 0);
    FRecord.SetInteger(TREPORTRECORD::SubjectRecordNumber, FSubject);
    FRecord.SetString(TREPORTRECORD::Description, QString());
    ClearDocument();
    const int32_t number = Reports().SaveReport(FRecord, true);
    if (number == 0 || !Reports().OpenReport(number, true)) return;
    FNew = true;
    OpenDetails(number);
    // The empty file name counts as a change: Close asks about it.
    FChanged = true;
    ModifiedBox->SetDown(true);
}

void TReportForm::ModifyButtonPush() {
    if (Reports().IsEmpty()) return;
    // Rewriting a stored document is a change of the database.
    if (!OperatorModeBelow(FBase, this, 3)) return;
    const int32_t number = Reports().GetReportNumber();
    if (!Reports().OpenReport(number, true)) return;
    ClearDocument();
    // With no file name, ReadReport writes the document into the report folder, asking on a name
    // clash, and puts the path it wrote in Description. On failure the opened edit is undone.
    if (!Reports().ReadReport(FRecord, QString())) {
        Reports().TAReport.Cancel();
        Reports().TAReport.Close();
        return;
    }
    const QString path = FRecord.GetString(TREPORTRECORD::Description);
    // The file just written becomes the document that a save stores again.
    FRecord.SetTempFile(kReportDocumentSlot, path);
    FNew = false;
    OpenDetails(number);
    // The details show where the document now is.
    Reports().TAReport.SetValue(QStringLiteral("DESCRIPTION"), path);
    FChanged = true;
    ModifiedBox->SetDown(true);
}

void TReportForm::OpenDetails(int32_t reportNumber) {
    // While set, the OnChange handlers neither write to the row nor mark a change as SetText fills
    // the fields.
    FLoading = true;
    FNumber = reportNumber;
    const TDatabaseRow& row = Reports().TAReport;
    ReportNoLabel->setText(QStringLiteral("Report No: ") + SiteNumberText(reportNumber));
    NewBox->SetDown(FNew);
    ModifiedBox->SetDown(false);
    FChanged = false;
    LimitToColumn(*ReporterEdit, row, QStringLiteral("REPORTING_DOCTOR"));
    LimitToColumn(*FileTypeEdit, row, QStringLiteral("PROGRAM"));
    LimitToColumn(*FileNameEdit, row, QStringLiteral("DESCRIPTION"));
    ReporterEdit->SetText(row.Value(QStringLiteral("REPORTING_DOCTOR")).toString());
    FileTypeEdit->SetText(row.Value(QStringLiteral("PROGRAM")).toString());
    // Taken from FRecord, not from the row, because after Modify Report it holds the path the
    // document was written to.
    FileNameEdit->SetText(FRecord.GetString(TREPORTRECORD::Description));
    FLoading = false;
    Notebook->setCurrentWidget(DetailsPage);
}

void TReportForm::ViewButtonPush() {
    if (Reports().IsEmpty()) return;
    ClearDocument();
    // Opened without edit: viewing changes nothing in the database.
    if (!Reports().OpenReport(Reports().GetReportNumber(), false)) return;
    const QString copy = MakeViewingCopyName(Reports().TAReport.Value(QStringLiteral("DESCRIPTION")).toString());
    if (copy.isEmpty()) {
        TouchMessageDlg(this, QString(), QStringLiteral("Unable to assign a temporary file for storage"), 48);
        return;
    }
    // With a file name given, ReadReport writes the blob straight to the copy without any prompts.
    if (!Reports().ReadReport(FRecord, copy)) return;
    StartReportViewer(FBase, copy);
}

void TReportForm::DeleteButtonPush() {
    if (Reports().IsEmpty()) return;
    if (!OperatorModeBelow(FBase, this, 2)) return;
    // Any answer but 6 leaves the report in place.
    if (TouchMessageDlg(this, QString(), QStringLiteral("Are your sure you want to delete the current report"), 548) !=
        6)
        return;
    try {
        Reports().DeleteCurrent();
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
    }
    // Refreshed whether or not the delete failed.
    UpdateButtons();
}

// ---- the details -----------------------------------------------------------------------------------

void TReportForm::BrowseButtonPush() {
    QString chosen;
    // A cancelled browse changes nothing.
    if (!FBase.BrowseForFile(QStringLiteral("Find Report File"), chosen, true, QStringLiteral("Close"),
                             QStringLiteral(".DOC"), QString(), ProgramFolder(),
                             QStringLiteral("Microsoft Word Files (*.DOC)|*.DOC|Microsoft Excel Files (*.XLS)|*.XLS|"
                                            "Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*|")))
        return;
    FileNameEdit->SetText(chosen);
    // Calls the handler directly, so the chosen name reaches the row and FRecord and marks a
    // change, as typing would.
    FileNameEdit->OnChange(FileNameEdit);
    FRecord.SetTempFile(kReportDocumentSlot, chosen);
}

void TReportForm::EditReportButtonPush() {
    // Opens whatever file Description names: the copy written by Modify Report or a browsed file.
    // For a new report with no file chosen, the name is empty.
    StartReportViewer(FBase, FRecord.GetString(TREPORTRECORD::Description));
}

bool TReportForm::FinishEdit() {
    TDatabaseRow& row = Reports().TAReport;
    bool saved = false;
    if (FChanged) {
        const int answer =
            TouchMessageDlg(this, QString(), QStringLiteral("Report has changed, do you wish to save it"), 35);
        // Answer 2 keeps the details page open. Answer 6 saves, and any other answer goes on
        // without saving.
        if (answer == 2) return false;
        if (answer == 6) {
            const QString file = FRecord.GetString(TREPORTRECORD::Description);
            // The named file must still exist on disk, because its bytes are what gets stored.
            if (file.isEmpty() || !QFileInfo(file).isFile()) {
                TouchMessageDlg(this, QString(), QStringLiteral("Report file does not exist"), 48);
                return false;
            }
            try {
                saved = Reports().SaveReportFile(file);
            } catch (const ETAMRIXERROR& e) {
                TouchMessageDlg(this, QString(), SaveFailureText(row.Table(), e), 48);
                saved = false;
            }
            // A save that failed (and said why) keeps the page with what was
            // typed, the row in edit while it is open.
            if (!saved) return false;
            // Reopens the list at this report, so the list shows the saved row.
            Reports().ReopenAt(FNumber);
        }
    }
    // Not saved: edits written into the row are dropped.
    if (!saved && row.IsOpen() && row.Editing()) row.Cancel();
    // New had already stored a row; unless it was saved here, that row is deleted with -1 as the
    // deleted value.
    if (FNew && !saved) {
        // An unsaved new report goes for good.
        try {
            Reports().DeleteReport(FNumber, -1);
        } catch (const ETAMRIXERROR& e) {
            TouchMessageDlg(this, QString(), e.Message(), 48);
        }
        Reports().ReopenAt(0);
    }
    row.Close();
    FChanged = false;
    FNew = false;
    ClearDocument();
    UpdateButtons();
    Notebook->setCurrentWidget(ListPage);
    return true;
}

void TReportForm::DetailsCloseButtonPush() { FinishEdit(); }

void TReportForm::reject() {
    // Closing from the details page goes through FinishEdit, and the dialog stays open when
    // FinishEdit keeps the page.
    if (Notebook->currentWidget() == DetailsPage && !FinishEdit()) return;
    done(1);
}

// ---- entry ----------------------------------------------------------------------------------------

TReportForm& ReportForm(TSQLBASE& base) {
    // One form per base, found as a direct child. It is made with the base as parent, so Qt
    // deletes it with the base.
    auto* form = base.findChild<TReportForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!form) form = new TReportForm(base, &base);
    return *form;
}

int ShowReportsScreen(TSQLBASE& base, int32_t subjectNumber) {
    TReportForm& form = ReportForm(base);
    form.ShowForPatient(subjectNumber);
    return form.exec();
}

void SetReportCaption(TSQLBASE& base, const QString& caption) {
    // Only a form already made takes the caption.
    if (auto* form = base.findChild<TReportForm*>(QString(), Qt::FindDirectChildrenOnly))
        form->setWindowTitle(caption.isEmpty() ? QStringLiteral("Report Database") : caption);
}
