#pragma once

#include "database/diagnosis_codes.h"
#include "touchkit/touch_dialog.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class QLabel;
class QStackedWidget;
class TDMDIAGNOSIS;
class TMODULELIST;
class TRowGrid;
class TSQLBASE;
class TTouchBtn;
class TTouchCustomOutline;
class TTouchEdit;
class TTouchRadio;
class TTouchSpeed;

// The diagnosis screen ("Diagnosis Database"): the diagnoses of one patient
// with the code tree of the diagnoses file to choose codes from, and every
// code in use with its number of patients, from which the patient screen's
// diagnosis filter is chosen. The control center keeps one.
class TDiagnoseForm : public TTouchDialog {
    Q_OBJECT
public:
    enum : int { SubjectPage = 0, AllPage = 1, EditPage = 2 };

    explicit TDiagnoseForm(TSQLBASE& base, QWidget* owner = nullptr);
    ~TDiagnoseForm() override;

    // The patient's diagnoses on page 0.
    void ShowForPatient(int32_t subjectNumber);
    // Every code in use on page 1, to choose codes from.
    void ShowForFilter();
    // The codes chosen on page 1 replace the list's lines.
    void GetSelectedCodes(TMODULELIST& list) const;
    QStringList& SelectedCodes() { return FSelected; }

    // The code tree (read when the screen is made).
    void ReadCodeFile();
    void BuildOutline();
    QString DescribeCode(const QString& code) const { return FCodes.DescribeCode(code); }
    // Selects the next item (after the start item) that holds the find text.
    void FindInTree(int startItem);

    void SortButtonPush(int32_t sortNumber);
    void NewButtonPush();
    void ModifyButtonPush();
    void DeleteButtonPush();
    void SelectCodeButtonPush();
    void FindFirstButtonPush() { FindInTree(0); }
    void FindNextButtonPush();
    void EditCloseButtonPush();
    void AllSortButtonPush(int32_t sortNumber);
    void AllSelectButtonPush();
    void AllRemoveButtonPush();
    void AllRemoveAllButtonPush();
    void UpdateButtons();

    // The components (captions in the comments).
    QStackedWidget* Notebook;
    QWidget* Pages[3];  // "Subject Diagnoses", "All Diagnoses", "Edit Diagnosis"
    TTouchSpeed* SortButtons[4];  // Code, Description, Diagnosed By, Date
    TRowGrid* DiagnosisGrid;
    TTouchBtn* NewButton;
    TTouchBtn* ModifyButton;
    TTouchBtn* DeleteButton;
    TTouchSpeed* FirstButton;
    TTouchSpeed* PriorButton;
    TTouchSpeed* NextButton;
    TTouchSpeed* LastButton;
    TTouchBtn* CloseButton;

    TTouchSpeed* AllSortButtons[2];  // Description, Total Patients
    TRowGrid* AllGrid;
    TTouchBtn* AllSelectButton;     // "Select"
    TTouchBtn* AllRemoveButton;     // "Remove"
    TTouchBtn* AllRemoveAllButton;  // "Remove All"
    TTouchSpeed* AllFirstButton;
    TTouchSpeed* AllPriorButton;
    TTouchSpeed* AllNextButton;
    TTouchSpeed* AllLastButton;
    TTouchBtn* AllCloseButton;

    QLabel* CodeDescriptionLabel;
    TTouchRadio* NewBox;
    TTouchRadio* ModifiedBox;
    TTouchEdit* DoctorEdit;  // "Diagnosed By"
    TTouchCustomOutline* CodeTree;
    TTouchBtn* SelectCodeButton;  // "Select"
    TTouchBtn* ExpandButton;
    TTouchBtn* CollapseButton;
    TTouchBtn* ExpandAllButton;
    TTouchBtn* CollapseAllButton;
    TTouchSpeed* TreePriorButton;
    TTouchSpeed* TreeNextButton;
    TTouchEdit* FindEdit;
    TTouchSpeed* WholeWordButton;  // "Whole Word"
    TTouchBtn* FindFirstButton;
    TTouchBtn* FindNextButton;
    TTouchBtn* EditCloseButton;  // "Close" of the edit page

    const TDiagnosisCodes& Codes() const { return FCodes; }
    bool IsNew() const { return FNew; }
    bool IsModified() const { return FModified; }

public slots:
    void reject() override;

private:
    void BuildSubjectPage();
    void BuildAllPage();
    void BuildEditPage();
    TDMDIAGNOSIS& Diagnoses() const;
    void OpenEdit(const QString& code, bool isNew);
    bool FinishEdit();
    void ShowEditStatus();
    void SetModified();
    bool Allowed();

    TSQLBASE& FBase;
    TDiagnosisCodes FCodes;
    QStringList FSelected;
    int32_t FSubject = 0;
    bool FNew = false;
    bool FModified = false;
};

// The control center's one diagnosis screen (made at the first use).
TDiagnoseForm& DiagnoseForm(TSQLBASE& base);
// The patient's diagnoses, shown modally; the modal result.
int ShowDiagnosesScreen(TSQLBASE& base, int32_t subjectNumber);
// The codes of the patient filter chosen on the screen: the list's codes
// come in as the chosen ones and the operator's choice goes back into it.
void SelectDiagnosesScreen(TSQLBASE& base, TMODULELIST& codes);
// The screen's caption: the patient caption of the control center (the
// screen's own name when there is none). Only a screen already made takes
// it; a screen shown later takes the control center's present caption.
void SetDiagnosisCaption(TSQLBASE& base, const QString& caption);
