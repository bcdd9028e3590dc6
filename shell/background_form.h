#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

class QLabel;
class TGlobal;
class TLedClock;
class TScrollingText;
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

    void LoadConfiguration();
    void CheckLocalSettingsFile();
    void MakeVisible(bool visible);
    bool IsBackupDue() const;

    void StartButtonPush();
    void DatabaseButtonPush();
    void SystemButtonPush();
    void ShutDownButtonPush();
    void LedClockDblClick();

    // The database services that modules ask for (handle -2); they answer 0
    // until the patient database is part of the program.
    int32_t DatabaseServiceCallback(intptr_t user, int32_t command, intptr_t x, intptr_t y);

    // Brings the screen to the front (a second start of the program asks for
    // it): a minimised screen is restored, another one raised.
    void BringToFront();

    // The message the database buttons give while the patient database is
    // not part of the program.
    static QString DatabaseNotBuiltText();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void ShowDatabaseNotBuilt();

    std::unique_ptr<TGlobal> FRegistry;
    bool FClosed = false;
};
