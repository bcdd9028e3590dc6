#pragma once

#include "touchkit/touch_dialog.h"

#include <QString>
#include <optional>
#include <cstdint>
#include <memory>

class QLabel;
class QStackedWidget;
class QTableWidget;
class TDLLSTIMULUS;
class TDMNORMALS;
class TRowGrid;
class TSQLBASE;
class TTouchBtn;
class TTouchEdit;
class TTouchRadio;
class TTouchSpeed;

// The values of the normals screen: amplitudes (µV) and times (ms) are
// stored in nV and µs; shown as the stored number / 1000 in "%G" form,
// stored as the typed number × 1000 rounded (none when that number is no
// 32-bit integer: such a value is refused, never cut down).
QString ThousandthsText(int32_t stored);
std::optional<int32_t> ThousandthsValue(const QString& text);
// An age in days as the list shows it: empty for none, "0" for 0 or less,
// whole years ("%2d yrs") from 365 days on, else whole weeks ("%2d wks").
QString AgeText(const QVariant& days);
// Why a normal as entered can never give a test its limits (the tests take
// them only from a group normal of their stimulator's parameters): a single
// normal, a group normal of one, or no stimulator parameters; empty when it
// can.
QString NormalUseNote(bool groupEnabled, int32_t totalNormals, const QString& stimulusData);

// The normal values screen ("Normals Database"): the normals of one test
// method and stimulator, filtered by marker name, sex and single or group
// normals, and a details page to edit one normal. The protocol screen opens
// it for its current protocol.
class TNormalsForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TNormalsForm(TSQLBASE& base, QWidget* owner = nullptr);
    ~TNormalsForm() override;

    // Fills the choices of the method and the station, sets the buttons by
    // the operator mode and lists the normals of the two modules.
    void Prepare(const QString& methodModule, const QString& stimulusModule);
    void Requery(int32_t sortColumn, bool keepPosition);
    void UpdateButtons();
    // Opens a normal on the details page: a new one (made at once), a copy
    // of the one of that number (made at once), or that normal itself.
    void OpenRecord(int32_t normalNumber, bool isNew, bool copy);
    // Ends the editing of the details (asking to save changes); false when
    // the details are to stay.
    bool FinishEdit();

    void normalOrderPush(int32_t sortNumber);
    void NewButtonPush();
    void CopyButtonPush();
    void ModifyButtonPush();
    void DeleteButtonPush();
    void ExportButtonPush();
    void NextButtonPush() { done(1); }
    void CloseButtonPush();
    void StimulusButtonPush();
    void AverageRadioPush();

    // The components (captions in the comments).
    QStackedWidget* Notebook;
    QWidget* ListPage;
    QWidget* DetailsPage;
    TTouchSpeed* SortButtons[9];  // Method, Stimulus, Totals, Name, Sex, Age, Range, Origin, Electrode Type
    TRowGrid* NormalGrid;
    TTouchEdit* NameFilterCombo;  // "Name Filter"
    TTouchEdit* SexFilterCombo;   // "Sex Filter"
    TTouchEdit* TotalsFilterCombo;  // "Totals"
    TTouchBtn* NewButton;
    TTouchBtn* CopyButton;
    TTouchBtn* ModifyButton;
    TTouchBtn* DeleteButton;
    TTouchBtn* ExportButton;  // "Transfer"
    TTouchSpeed* FirstButton;
    TTouchSpeed* UpButton;    // "Prior"
    TTouchSpeed* DownButton;  // "Next"
    TTouchSpeed* LastButton;
    TTouchBtn* ListCloseButton;  // "Close" of the list page

    QLabel* NormalNoLabel;      // "Normal No:"
    QLabel* LastUpdatedLabel;   // "Last Updated:"
    TTouchRadio* ModifiedBox;
    TTouchRadio* NewBox;
    TTouchEdit* MarkerNameEdit;  // "Marker Name"
    TTouchEdit* SexEdit;         // "Sex"
    TTouchBtn* StimulusButton;   // "Stimulator Parameters"
    QLabel* StimulusDataLabel;
    QTableWidget* ParameterGrid;
    TTouchEdit* AmplitudeEdit;     // "Amplitude" (µV)
    TTouchEdit* TimeEdit;          // "Time" (ms)
    TTouchEdit* AgeEdit;           // "Age" (days)
    TTouchEdit* PupilSizeEdit;     // "Pupil Size" (mm)
    TTouchEdit* EthnicOriginEdit;  // "Ethnic Origin"
    TTouchEdit* ElectrodeTypeEdit;  // "Electrode Type"
    TTouchRadio* AverageRadio;     // "Enabled" of the group normal
    TTouchEdit* TotalNormalsEdit;  // "Total Normals"
    TTouchEdit* AgeRangeEdit;      // "Age Range" (days)
    TTouchEdit* TimeDeviationEdit;  // "Time (deviation)" (ms)
    TTouchEdit* AmpDeviationEdit;   // "Amp (deviation)" (µV)
    TTouchEdit* PupilRangeEdit;     // "Pupil Range" (mm)
    TTouchBtn* DetailsCloseButton;  // "Close" of the details page
    QLabel* UseNoteLabel;           // NormalUseNote of what is entered

    int32_t EditedNumber() const { return FNumber; }
    bool IsModified() const { return FModified; }

public slots:
    void reject() override;

private:
    void BuildListPage();
    void BuildDetailsPage();
    TDMNORMALS& Normals() const;
    // The detail fields from the open row, and one field back into it.
    void ShowDetails();
    void ChangeData(TTouchEdit* field);
    void SetStimulusData(const QString& settings);
    void ShowGroupEnabled(bool on);
    void ShowUseNote();
    bool Allowed(int32_t belowMode);

    TSQLBASE& FBase;
    QString FMethod;
    QString FStimulus;
    QString FNameFilter;
    QString FSexFilter;
    int32_t FTotals = 0;
    int32_t FNumber = 0;
    bool FNew = false;
    bool FModified = false;
    bool FLoading = false;
    std::unique_ptr<TDLLSTIMULUS> FStimulator;
};

// The transfer of normal values from the normals screen: the transfer
// options of normal values, whose Output File writes the transfer file.
void TransferNormals(TSQLBASE& base);

// Prepares the normals screen for the protocol's method and stimulator and
// shows it modally; its modal result.
int ShowNormalsScreen(TSQLBASE& base, const QString& methodModule, const QString& stimulusModule);
