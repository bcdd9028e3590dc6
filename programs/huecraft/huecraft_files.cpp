// Loading, saving and exporting: the calibration file, the report and the
// raw data file.
#include "programs/huecraft/huecraft_form.h"

#include "core/cells.h"
#include "core/conversions.h"
#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_file.h"
#include "hardware/io_card.h"
#include "platform/regular_file.h"
#include "programs/huecraft/export_tables.h"
#include "programs/huecraft/huecraft_dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>

#include <functional>

namespace CO = CalibrationOffset;

namespace {
// Any type other than kHardwareGlintrover gives "AVLT", so a type of 0 is named as an Auravault
// file too.
QString Prefix(int type) { return type == kHardwareGlintrover ? QStringLiteral("GLRV") : QStringLiteral("AVLT"); }

// A file dialog of the program's own look (so that it behaves alike on
// every desktop). Empty when dismissed.
QString AskFile(QWidget* parent, bool save, const QString& title, const QString& start, const QString& suffix,
                const QStringList& filters) {
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffix);
    // A start that is a folder opens the dialog there. Any other start is taken as a proposed
    // file: its folder is opened and its name is preselected, even when no such file exists yet.
    const QFileInfo info(start);
    if (info.isDir()) {
        dialog.setDirectory(start);
    } else {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    // A dismissed dialog, or one that returns no selection, gives the empty string that every
    // caller tests before going on.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

void ShowError(QWidget* parent, const QString& text) {
    MessageDlg(parent, QStringLiteral("Error"), text, diError, dbOk);
}
}  // namespace

void THuecraftForm::ButtonLoadClick() {
    // Without a head, and only for a start with CONFIGURE.
    if (Attached || !ManualEditing) return;
    // A file loaded over unsaved edits, or over what is typed, would lose
    // them: offered first, as closing offers them.
    if (!TakeTypedValue() || !FormCloseQuery()) return;
    // The first filter lists the prefixes and the suffix in both cases, so calibration files named
    // in either case are shown.
    const QString name =
        AskFile(this, false, QStringLiteral("Open Calibration File"), ExportFolder, QStringLiteral("CAL"),
                {QStringLiteral("Calibration Files (GLRV*.CAL AVLT*.CAL glrv*.cal avlt*.cal *.cal *.CAL)"),
                 QStringLiteral("All Files (*)")});
    if (name.isEmpty()) return;
    // The chosen folder is remembered, so the next Load and the exports start from it.
    ExportFolder = QFileInfo(name).absolutePath();
    // Passing true makes every refusal shown to the operator. The poll calls this without that
    // argument.
    LoadCalibrationFile(name, true);
}

bool THuecraftForm::LoadCalibrationFile(const QString& fileName, bool explain) {
    const QString shown = QDir::toNativeSeparators(fileName);
    // refuse shows its reason only when explain is set, and always returns false, so a caller
    // learns of the failure either way.
    auto refuse = [&](const QString& why) {
        if (explain) ShowError(this, why);
        return false;
    };
    // Type and serial number come from the file's own name, in any case.
    const QString base = QFileInfo(fileName).fileName().toUpper();
    int type = 0;
    // GLRV is looked for first, so a name holding both prefixes counts as a Glintrover file. For
    // example, "glrv1234.cal" becomes "GLRV1234.CAL", with at = 0 and type kHardwareGlintrover.
    qsizetype at = base.indexOf(QLatin1String("GLRV"));
    if (at >= 0) {
        type = kHardwareGlintrover;
    } else {
        at = base.indexOf(QLatin1String("AVLT"));
        if (at >= 0) type = kHardwareAuravault;
    }
    // ".CAL" is looked for only after the four prefix letters. A name with no prefix has at = -1,
    // so end is -1 and the name is refused. In "GLRV1234.CAL", end = 8.
    const qsizetype end = at >= 0 ? base.indexOf(QLatin1String(".CAL"), at + 4) : -1;
    if (end < 0)
        return refuse(QStringLiteral("%1 is not named as a calibration file: GLRV or AVLT, the serial number and .CAL")
                          .arg(shown));
    // The text between the prefix and ".CAL" is read with a default of 0. "GLRV1234.CAL" gives
    // mid(4, 4) = "1234" and so a serial of 1234. "AVLTX.CAL" gives "X", which does not read as a
    // number, so the next line refuses it.
    const int serial = TextToIntDef(base.mid(at + 4, end - at - 4), 0);
    if (serial <= 0) return refuse(QStringLiteral("The name of %1 gives no serial number above 0").arg(shown));
    // Something there that is not a file is said even where a missing file
    // is not (a head attached without one).
    QString why;
    const TFileCheck check = CheckRegularFile(fileName, &why);
    // A missing file goes through refuse and is silent unless explain is set. A path that is
    // present but not a regular file is shown always.
    if (check == TFileCheck::Missing) return refuse(QStringLiteral("%1 does not exist").arg(shown));
    if (check != TFileCheck::Regular) {
        ShowError(this, QStringLiteral("Unable to read the calibration file %1: %2").arg(shown, why));
        return false;
    }
    try {
        // The head's calibration by the start's rule; the record is taken
        // only from a section that gives a serial number.
        TCalibrationRecord record;
        // The type comes from the file name, not from the file's contents.
        const THeadCalibrationFile found = ReadHeadCalibrationFile(record, type, fileName, 2);
        // An empty section means that neither of the type's two section names was found in the
        // file. The message takes the first two entries of HeadCalibrationSections.
        if (found.section.isEmpty()) {
            const QStringList sections = HeadCalibrationSections(type);
            return refuse(QStringLiteral("%1 holds no [%2] or [%3] section: it is not the calibration file of a %4 head")
                              .arg(shown, sections[0], sections[1], HardwareName(type)));
        }
        // The section was found, but it gave no serial number above 0.
        if (!found.read)
            return refuse(
                QStringLiteral("%1 gives no serial number above 0 in its [%2] section").arg(shown, found.section));
        // LoadedRecord is replaced only after a successful read. On any refusal or exception, both
        // records and the screen stay as they were.
        LoadedRecord = record;
    } catch (const ETAMRIXERROR& e) {
        ShowError(this, e.Message());
        return false;
    }
    // The type and serial taken from the file name override whatever the file holds.
    LoadedRecord.SetByte(CO::Type, static_cast<uint8_t>(type));
    LoadedRecord.SetSerial(serial);
    CheckFile->setChecked(true);
    // computedFrom_ is set equal to WorkingRecord, so the loaded values count as already computed.
    WorkingRecord = LoadedRecord;
    computedFrom_ = WorkingRecord;
    // This must come before RecordToScreen. Show never overwrites a field whose modified flag is
    // set, so the field being typed in would otherwise keep its old text.
    ForgetTyping();
    CheckCalculation->setChecked(LuminancesUseS2000(WorkingRecord));
    RadioGlintrover->setChecked(type == kHardwareGlintrover);
    RadioAuravault->setChecked(type == kHardwareAuravault);
    RecordToScreen();
    BuildColourMatrices();
    // The flags are cleared after RecordToScreen, so a loaded file counts as unchanged and closing
    // does not offer to save it.
    LedRawPresent = LedEdited = XenonRawPresent = XenonEdited = CameraEdited = false;
    PanelSN->setText(QString::number(serial));
    // This is applied again because the type radios may have changed, and DomeHead decides which
    // columns and fields are open.
    EnableManualEditing(ManualEditing);
    return true;
}

int THuecraftForm::SaveCalibration(bool withCancel) {
    // A refused value is not a stop here: the field has already gone back to its earlier text.
    TakeTypedValue();
    // The record is brought into step with the screen, so what is saved is what is shown.
    ScreenToRecord();
    const int answer = MessageDlg(this, QStringLiteral("Calibration changed"),
                                  QStringLiteral("Do you wish to save the calibration data ?"), diConfirmation,
                                  withCancel ? dbYesNoCancel : dbYesNo);
    // No, and Cancel where offered, are returned as they are. FormCloseQuery stops only on
    // mrCancel.
    if (answer != mrYes) return answer;
    // The proposed name lies in the program folder. For example, a Glintrover with serial 1234
    // gives "GLRV1234.CAL".
    const QString proposed = QDir(ProgramFolder()).filePath(Prefix(WorkingRecord.Type()) +
                                                             QString::number(WorkingRecord.Serial()) +
                                                             QStringLiteral(".CAL"));
    const QString name = AskFile(this, true, QStringLiteral("Save Calibration File"), proposed, QStringLiteral("CAL"),
                                 {QStringLiteral("Calibration Files (*.CAL)"), QStringLiteral("All Files (*)")});
    // Dismissing the file dialog returns the Yes answer, so the caller goes on as it would after a
    // save.
    if (name.isEmpty()) return answer;
    try {
        Console->WriteCalibrationFile(WorkingRecord, name);
    } catch (const ETAMRIXERROR& e) {
        ShowError(this, e.Message());
        // Not saved: closing and Load stop, and the edits stay.
        return mrCancel;
    }
    return answer;
}

int THuecraftForm::ExportCalibration(bool withCancel) {
    TakeTypedValue();
    ScreenToRecord();
    int answer = MessageDlg(this, QStringLiteral("Export Calibration Data"),
                            QStringLiteral("Do you wish to export the calibration data ?"), diConfirmation,
                            withCancel ? dbYesNoCancel : dbYesNo);
    // Cancel at the first question stops both exports.
    if (answer == mrCancel) return answer;
    if (answer == mrYes) WriteReportFile();
    // The raw-data question is asked only when raw LED or xenon data are present. Its answer
    // replaces the first one, so Cancel here returns mrCancel even after the report has been
    // written.
    if (LedRawPresent || XenonRawPresent) {
        answer = MessageDlg(this, QStringLiteral("Export Raw Data"), QStringLiteral("Do you wish to export the raw data ?"),
                            diConfirmation, withCancel ? dbYesNoCancel : dbYesNo);
        if (answer == mrYes) WriteRawDataFile();
    }
    return answer;
}

void THuecraftForm::ButtonExportClick() {
    // The question has no Cancel, because nothing else waits on its answer.
    if (TakeTypedValue()) ExportCalibration(false);
}

namespace {
// Asks where to write a table (the proposed name in the export folder) and
// writes it; the chosen folder becomes the export folder.
void ExportTable(THuecraftForm& form, const QString& title, const QString& extension,
                 const std::function<void(TCELLS&)>& build) {
    // The proposed name joins the export folder, the prefix, the serial and the extension. For
    // example, an Auravault with serial 77 gives "AVLT77.TXT" for the report.
    const QString proposed = QDir(form.ExportFolder)
                                 .filePath(Prefix(form.WorkingRecord.Type()) + QString::number(form.WorkingRecord.Serial()) +
                                           QLatin1Char('.') + extension);
    const QString name = AskFile(&form, true, title, proposed, extension,
                                 {QStringLiteral("Export Files (*.%1)").arg(extension), QStringLiteral("All Files (*)")});
    // A dismissed dialog writes nothing and leaves the export folder as it was.
    if (name.isEmpty()) return;
    // The folder is remembered before writing, so it stays the export folder even when the write
    // fails.
    form.ExportFolder = QFileInfo(name).absolutePath();
    // The table is built only once a name has been chosen, so dismissing the dialog costs no
    // building.
    TCELLS cells;
    build(cells);
    // A write failure is shown here and goes no further. The caller gets no result.
    try {
        WriteTableFile(cells, name);
    } catch (const ETAMRIXERROR& e) {
        ShowError(&form, e.Message());
    }
}
}  // namespace

void THuecraftForm::WriteReportFile() {
    ExportTable(*this, QStringLiteral("Export Calibration Data"), QStringLiteral("TXT"),
                [this](TCELLS& cells) { BuildReportTable(WorkingRecord, cells); });
}

void THuecraftForm::WriteRawDataFile() {
    ExportTable(*this, QStringLiteral("Export Raw Data"), QStringLiteral("DAT"), [this](TCELLS& cells) {
        BuildRawDataTable(WorkingRecord, Tables, LedRawPresent, XenonRawPresent, cells);
    });
}
