#pragma once

#include "database/screen_support.h"
#include "database/sql_conditions.h"

#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QStackedWidget;
class TDBCOMBO;
class TTouchSpeed;

// The test screen: stored tests of a patient and/or protocol, reviewing one,
// recording a new one with the same protocol, the comment of one, deleting
// and transferring them.
class TTestForm : public TDatabaseForm {
    Q_OBJECT
public:
    explicit TTestForm(TSQLBASE& base, QWidget* owner = nullptr);
    ~TTestForm() override;

    void Prepare(int32_t subjectNumber, int32_t protocolNumber, bool hideFilters);
    // Rebuilds the list, renewing the patient and protocol filters when
    // asked; order column -1 keeps the order.
    void RefreshList(bool renewPatient, bool renewProtocol, int32_t orderColumn, bool keepPosition);
    void UpdateButtons();
    // Heading buttons 0..6: Method, Stimulus, Normal, Protocol Description,
    // Comment, Patient No., Test Date.
    void HeadingPush(int heading);
    void CurrentPatientPush();
    void CurrentProtocolPush();
    void NormalsOnlyPush();

    void LoadButtonPush();
    void NewButtonPush();
    void ModifyButtonPush();
    void DeleteButtonPush();
    void TransferButtonPush();
    void BackButtonPush() { done(2); }
    // Leaves the details; false when the page stays.
    bool CloseDetails();
    bool DetailsShown() const;

    // The filters of the last build.
    int32_t PatientFilter() const { return FPatientFilter; }
    int32_t ProtocolFilter() const { return FProtocolFilter; }
    bool UsesPatientSet() const { return FUsePatientSet; }
    bool UsesProtocolSet() const { return FUseProtocolSet; }

    // The components (captions in the comments).
    QStackedWidget* Notebook;
    QWidget* TestsPage;
    QWidget* DetailsPage;
    std::array<TTouchBtn*, 7> Headings;
    TListGrid* Grid;
    QWidget* FilterGroup;
    TTouchSpeed* CurrentPatientButton;   // "Current Patient"
    TTouchSpeed* CurrentProtocolButton;  // "Current Protocol"
    TTouchSpeed* NormalsOnlyButton;      // "Normals Only"
    TTouchBtn* NewButton;
    TTouchBtn* LoadButton;
    TTouchBtn* ModifyButton;
    TTouchBtn* DeleteButton;
    TTouchBtn* TransferButton;
    TTouchBtn* FirstButton;
    TTouchSpeed* PriorButton;
    TTouchSpeed* NextButton;
    TTouchBtn* LastButton;
    TTouchBtn* BackButton;
    // Details.
    QLabel* DoctorLabel;
    QLabel* NumberLabel;
    QLabel* UpdatedLabel;
    QCheckBox* ModifiedBox;
    TDBCOMBO* CommentEdit;
    TDBCOMBO* DoctorEdit;
    TTouchBtn* CloseButton;

protected:
    bool CanClose() override;

private:
    void BuildForm();
    void PaintRow(QPainter& painter, const QRect& cell, const QSqlRecord& row, bool current);
    void ShowDetailHeader();
    // Runs the test-method module on the record, hidden; false when the
    // screen was closed meanwhile.
    bool RunRecord(class TTESTRECORD& record, int32_t subjectNumber, int32_t mode);

    int32_t FGivenPatient = 0;
    int32_t FGivenProtocol = 0;
    bool FHideFilters = false;
    QStringList FMethodExclusions;
    QStringList FStimulusExclusions;
    std::optional<TNumberSet> FPatientCache;
    std::optional<TNumberSet> FProtocolCache;
    int32_t FPatientFilter = 0;
    int32_t FProtocolFilter = 0;
    bool FUsePatientSet = false;
    bool FUseProtocolSet = false;
    bool FModified = false;
    std::unique_ptr<TCallbackLink> FRowLink;
};
