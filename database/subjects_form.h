#pragma once

#include "database/screen_support.h"

#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QStackedWidget;
class TDBCOMBO;
class TKeyboardForm;
class TTouchEdit;
class TTouchRadio;
class TTouchSpeed;

// The patient screen: the patient list as a grid of 4 x 4 panels with its
// sorts, find and filters, and one patient's details on three pages. It
// works on the control center's patient data module. Modal results: 1 when
// the protocol screen it opened ran a test and answered 1, 2 on Back.
class TSubjectsForm : public TDatabaseForm {
    Q_OBJECT
public:
    static constexpr int kFieldCount = 31;

    explicit TSubjectsForm(TSQLBASE& base, QWidget* owner = nullptr);
    ~TSubjectsForm() override;

    // Before every showing.
    void Prepare();

    // ---- list page ------------------------------------------------------------------
    void SortButtonPush(int column);
    // Moves to the first patient whose find-column value begins with the text.
    void Find(const QString& text);
    void FilterChange();
    void NormalsRadioPush();
    void DiagnosisRadioPush();
    void ConfigureButtonPush();
    void NewButtonPush();
    void ModifyButtonPush();
    void DeleteButtonPush();
    void EditAllButtonPush();
    void ReportsButtonPush();
    void DiagnoseButtonPush();
    void OldTestsButtonPush();
    void ProtocolsButtonPush();
    void TransferButtonPush();
    void BackButtonPush() { done(2); }
    void UpdateButtons();

    // ---- details page ---------------------------------------------------------------
    // Leaves the details: asks, checks, saves or drops; false when the page
    // stays.
    bool CloseDetails();
    bool DetailsShown() const;
    bool IsNew() const { return FNew; }
    bool IsModified() const { return FModified; }
    int FindColumn() const { return FFindColumn; }
    QString FilterText() const { return FFilterText; }
    const QStringList& DiagnosisCodes() const { return FDiagnosisCodes; }
    // The field's participation mark for Edit All ("1" or "0").
    QChar Mark(int field) const { return FMarks.at(field); }
    bool Required(int field) const { return FRequired.at(field); }
    TDBCOMBO* Field(int index) const { return FFields.at(index); }
    QLabel* FieldLabel(int index) const { return FLabels.at(index); }
    // The keyboard of Edit All while it is open.
    TKeyboardForm* EditAllKeyboard() const { return FKeyboard; }

    // The components (captions in the comments).
    QStackedWidget* Notebook;
    QWidget* SubjectsPage;
    QWidget* DetailsPage;
    TListGrid* Grid;
    std::array<TTouchBtn*, 4> SortButtons;
    QLabel* FindGroupLabel;  // "Find Family Name"
    TTouchEdit* FindEdit;
    TTouchEdit* FilterEdit;  // "Category or Date"
    TTouchRadio* NormalsRadio;
    TTouchRadio* DiagnosisRadio;
    TTouchBtn* ConfigureButton;
    TTouchBtn* NewButton;
    TTouchBtn* ModifyButton;
    TTouchBtn* DeleteButton;
    TTouchBtn* TransferButton;
    TTouchBtn* FirstButton;
    TTouchSpeed* PriorButton;
    TTouchSpeed* NextButton;
    TTouchBtn* LastButton;
    TTouchBtn* ReportsButton;
    TTouchBtn* DiagnoseButton;
    TTouchBtn* OldTestsButton;
    TTouchBtn* ProtocolsButton;
    TTouchBtn* BackButton;
    // Details.
    QLabel* NumberLabel;
    QLabel* UpdatedLabel;
    QCheckBox* NewBox;
    QCheckBox* ModifiedBox;
    TTouchBtn* PatientPageButton;
    TTouchBtn* AddressPageButton;
    TTouchBtn* DetailsPageButton;
    QStackedWidget* DetailNotebook;
    TTouchBtn* EditAllButton;
    TTouchBtn* CloseButton;

protected:
    bool CanClose() override;
    void DiscardAtSignal() override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildList(int32_t sortColumn);
    void BuildForm();
    void BuildDetails();
    void OpenDetails(int32_t subjectNumber, bool isNew);
    void FieldChanged();
    void WriteDateOfBirth(const QString& text);
    void ShowDetailHeader();
    void PaintPanel(QPainter& painter, const QRect& cell, const QSqlRecord& row, bool current);
    int NextMarkedField(int after) const;
    void EditFieldOnKeyboard(int field);
    void StoreKeyboardText();

    std::array<TDBCOMBO*, kFieldCount> FFields{};
    std::array<QLabel*, kFieldCount> FLabels{};
    std::array<QChar, kFieldCount> FMarks{};
    std::array<bool, kFieldCount> FRequired{};
    std::array<QString, kFieldCount> FNames;
    int FFindColumn = 0;
    bool FNew = false;
    // The row made by New, deleted as Cancel deletes it.
    void DeleteNewRow();
    bool FModified = false;
    int32_t FSubjectNumber = 0;
    QString FFilterText;
    bool FNormalsOnly = false;
    bool FDiagnosisFilter = false;
    QStringList FDiagnosisCodes;
    bool FAddressPage = false;
    bool FDetailsPage = false;
    TKeyboardForm* FKeyboard = nullptr;
    int FKeyboardField = -1;
    std::unique_ptr<TCallbackLink> FRowLink;
};
