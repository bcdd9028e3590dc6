#pragma once

#include "core/database_records.h"
#include "database/screen_support.h"

#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QStackedWidget;
class TDBCOMBO;
class TTouchEdit;
class TTouchRadio;
class TTouchSpeed;

// The protocol screen: the protocols for the current patient with their
// filters, running the chosen one as a new test, and one protocol's details
// with its parameters edited by the test-method module's protocol dialog.
class TProtocolForm : public TDatabaseForm {
    Q_OBJECT
public:
    // The markers of the details page, in order.
    enum TMarker { StimulusMarker, MethodMarker, ChannelsMarker, DetailsMarker, HiddenMarker, kMarkers };

    explicit TProtocolForm(TSQLBASE& base, QWidget* owner = nullptr);
    ~TProtocolForm() override;

    void Prepare(int32_t subjectNumber);
    void BuildList(int32_t sortColumn, bool keepPosition);
    void UpdateButtons();
    // Heading buttons 0..6: Method, Stimulus, Protocol Description, Category,
    // Chans, Last Date, Totals.
    void HeadingPush(int heading);
    void FilterChange();

    void NewButtonPush();
    void ModifyButtonPush();
    void CopyButtonPush();
    void NormalsButtonPush();
    void DeleteButtonPush();
    void TransferButtonPush();
    void OldTestsButtonPush();
    void RunButtonPush();
    void BackButtonPush() { done(2); }

    // The details page.
    void EditProtocol(int32_t protocolNumber, bool isNew, bool isCopy);
    void MethodPicked();
    void StimulusPicked();
    void ChannelsPicked();
    void HideRadioPush();
    void ParametersButtonPush();
    // Leaves the details; false when the page stays.
    bool CloseDetails();
    bool DetailsShown() const;

    void FillChannelChoices(const QString& items);
    void FillStimulusChoices(const QString& method, const QString& preferred);

    bool Marker(TMarker marker) const { return FMarkers[marker]; }
    bool Locked() const { return FLocked; }
    int32_t EditNumber() const { return FEditNumber; }
    const QStringList& MethodExclusions() const { return FMethodExclusions; }
    const QStringList& StimulusExclusions() const { return FStimulusExclusions; }
    TPROTOCOLRECORD& EditRecord() { return FEdit; }

    // The components (captions in the comments).
    QStackedWidget* Notebook;
    QWidget* ProtocolsPage;
    QWidget* MethodPage;  // "Test Method"
    std::array<TTouchBtn*, 7> Headings;
    TListGrid* Grid;
    TTouchEdit* ModuleFilterEdit;    // "Method && Stimulus Filter"
    TTouchEdit* CategoryFilterEdit;  // "Category Filter"
    TTouchRadio* ShowHiddenRadio;    // "Show Hidden"
    TTouchBtn* NewButton;
    TTouchBtn* ModifyButton;
    TTouchBtn* DeleteButton;
    TTouchBtn* TransferButton;
    TTouchBtn* CopyButton;
    TTouchBtn* NormalsButton;
    TTouchSpeed* PriorButton;
    TTouchSpeed* NextButton;
    TTouchBtn* BackButton;
    TTouchBtn* RunButton;
    TTouchBtn* OldTestsButton;
    // Details.
    QCheckBox* NewBox;
    QCheckBox* ModifiedBox;
    QLabel* NumberLabel;
    QLabel* CompatibilityLabel;
    QLabel* UpdatedLabel;
    TDBCOMBO* MethodEdit;     // "Test Type"
    TDBCOMBO* StimulusEdit;   // "Stimulator Generator"
    TDBCOMBO* ChannelsEdit;   // "Total Channels"
    TDBCOMBO* CategoryEdit;   // "Category"
    TDBCOMBO* DescriptionEdit;  // "Description"
    TTouchRadio* HideRadio;   // "Hide protocol"
    TTouchBtn* ParametersButton;
    TTouchBtn* CloseButton;

protected:
    bool CanClose() override;
    void DiscardAtSignal() override;

private:
    void BuildForm();
    void BuildDetails();
    void PaintRow(QPainter& painter, const QRect& cell, const QSqlRecord& row, bool current);
    void DrawModuleCell(TTouchEdit* field, const QString& text, const QRect& rect, int state);
    // The module check of the current row's method and stimulus.
    bool CurrentModulesPass();
    void ShowModified();
    void ShowDetailHeader();
    int ConsoleChannels() const;
    void WriteRow(const QString& column, const QVariant& value);

    int32_t FSubjectNumber = 0;
    QString FModuleFilter;
    QString FCategoryFilter;
    bool FShowHidden = false;
    QStringList FMethodExclusions;
    QStringList FStimulusExclusions;
    TPROTOCOLRECORD FEdit;
    bool FIsNew = false;
    bool FIsCopy = false;
    int32_t FEditNumber = 0;
    QString FOpenMethod;
    QString FOpenStimulus;
    int32_t FOpenChannels = 0;
    bool FLocked = false;
    // The details page is being filled from the stored row: the choices
    // change, the stored values stay.
    bool FOpening = false;
    std::array<bool, kMarkers> FMarkers{};
    QString FStimulusItemsDescriptor;
    std::unique_ptr<TCallbackLink> FRowLink;
};
