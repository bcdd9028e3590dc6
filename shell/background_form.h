#pragma once

#include "core/module.h"

#include <QWidget>
#include <cstdint>
#include <memory>

class QLabel;
class TGlobal;
class TLedClock;
class TScrollingText;
class TSQLBASE;
class TTouchButton;
class TTouchEdit;
class TTouchPanel;

// The main screen, shown between examinations. Creating it builds the
// settings registry and through it the whole system (modules, console,
// stimulators); its buttons start patient work, open the database control
// center, open the system configuration or finish. Closing it shuts every
// module down; no settings file is written then.
class TBackgroundForm : public QWidget {
    Q_OBJECT
public:
    explicit TBackgroundForm(QWidget* owner = nullptr);
    ~TBackgroundForm() override;

    TTouchPanel* MainPanel;
    QLabel* ExamDoctorLabel;
    TTouchEdit* ExamDoctorEdit;
    QLabel* HospitalMemo;
    TTouchPanel* Panel1;
    QLabel* Image1;
    QLabel* VersionLabel;
    QLabel* releaseDateLabel;
    QLabel* SerialNumberlabel;
    TTouchButton* StartButton;
    TTouchButton* DatabaseButton;
    TTouchButton* SystemButton;
    TTouchButton* ShutDownButton;
    TLedClock* LedClock;
    TScrollingText* ScrollingText1;

    // The settings registry this screen owns (null after closing).
    TGlobal* Registry() const { return FRegistry.get(); }
    // The database control center this screen owns (null after closing).
    TSQLBASE* Database() const { return FDatabase.get(); }

    // Tells the tests kept at the signal that ended the program before.
    void TellKeptTests();
    void LoadConfiguration();
    // Whether the station goes on without a local settings file of its own
    // (the defaults were chosen, or no file was copied).
    bool CheckLocalSettingsFile();
    void MakeVisible(bool visible);
    bool IsBackupDue() const;

    void StartButtonPush();
    void DatabaseButtonPush();
    void SystemButtonPush();
    void ShutDownButtonPush();
    void LedClockDblClick();

    // The database services that modules ask for (handle -2), relayed to
    // the control center; 0 before it is made and after it is gone.
    int32_t DatabaseServiceCallback(intptr_t user, int32_t command, intptr_t x, intptr_t y);

    // Brings the window the operator is using to the front (a second start of
    // the program asks for it): the window shown modally over the others, or
    // this screen when there is none; minimised, it is restored, else raised.
    void BringToFront();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();

    std::unique_ptr<TGlobal> FRegistry;
    std::unique_ptr<TSQLBASE> FDatabase;
    TModuleEntry FDatabaseRelay;
    bool FClosed = false;
};
