#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QFileDialog;
class QLabel;
class QSvgRenderer;
class TDLLSTIMULUS;
class TGlobal;
class TModule;
class TStimulusCombo;
class TTouchButton;
class TTouchSpeed;

// Tesslate's one form: runs one stimulus module without a patient or a
// test. The operator chooses the module, edits its settings in the module's
// own dialog, switches the stimulus on and off, edits the module's
// configuration, calibrates its hardware and keeps settings in stimulus
// files. The form owns the settings registry and the one stimulus client.
class TNameForm : public QWidget {
    Q_OBJECT
public:
    static const QString kCaption;

    // `arguments` as the program got them ("--simulate" runs the pattern
    // stimulator on the software card, switched on in memory only).
    explicit TNameForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~TNameForm() override;

    // The start: the registry created and reloaded, the offered modules,
    // TESSLAT.INI loaded. An error ends the program through ApplicationError.
    void FormCreate();

    // The operations of the form.
    void LoadStimulusFile(const QString& fileName);
    void SaveStimulusFile(const QString& fileName);
    // 1 when a new client was made, 0 when that module was already selected.
    int SelectModule(const QString& moduleName, bool takeDefaults);
    void Run(bool on);

    // The handlers.
    void StimulusComboChange(int index);
    void ApplyButtonClick();
    void DefineButtonClick();
    void ConfigureButtonClick();
    void CalibrateButtonClick();
    void OpenButtonClick();
    void SaveButtonClick();
    void ExitButtonClick();

    // The program's error handler: the stimulus switched off when it runs,
    // the client and the registry freed, the message shown, the program
    // ended (the form closes without writing TESSLAT.INI).
    void ApplicationError(const QString& message);
    // Runs an action; an error it raises goes to ApplicationError.
    void Guarded(const std::function<void()>& action);

    // The file dialogs run through this (tests answer them); the default
    // shows the dialog and gives the chosen file, empty on Cancel.
    std::function<QString(QFileDialog& dialog)> RunFileDialog;

    // ---- state -----------------------------------------------------------------
    TGlobal* Registry() const { return registry_.get(); }
    TDLLSTIMULUS* Client() const { return client_.get(); }
    TModule* SelectedModule() const { return module_; }
    const QString& Settings() const { return settings_; }
    bool Running() const { return running_; }
    bool Ended() const { return ended_; }
    QString LastSettingsFile() const;

    QLabel* StimulatorLabel;
    TStimulusCombo* StimulusCombo;
    TTouchSpeed* ApplyButton;
    TTouchButton* DefineButton;
    TTouchButton* ConfigureButton;
    TTouchButton* CalibrateButton;
    TTouchButton* OpenButton;
    TTouchButton* SaveButton;
    TTouchButton* ExitButton;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OfferModules();
    void StartOnLastSettings();
    void SwitchOffAndFree();
    void FreeAll();
    void EndNow();
    QString ChooseFile(bool save);
    // What the module's check corrects in a stimulus file's line, as its
    // message; empty when it corrects nothing. What it finds without
    // correcting (a colour or an intensity the stimulator cannot produce)
    // goes into `problems`. A module other than the selected one is opened
    // for the check: its client comes back in `opened`.
    QString ItemCorrections(const QString& moduleName, const QString& line, std::unique_ptr<TDLLSTIMULUS>& opened,
                            QString& problems);
    // Tells the operator what the module's check finds in the current
    // settings (why a colour or an intensity cannot be produced); the
    // settings stay as they are.
    void TellProblems();
    // The module's check of `settings` (left as the check corrects them), as
    // its message; the selected client then holds the current settings
    // again.
    QString CheckSettings(TDLLSTIMULUS& client, QString& settings);
    // SelectModule with the client of the module already opened.
    int SelectModule(const QString& moduleName, bool takeDefaults, std::unique_ptr<TDLLSTIMULUS> opened);

    QStringList arguments_;
    std::unique_ptr<QSvgRenderer> picture_;
    std::unique_ptr<TGlobal> registry_;
    std::unique_ptr<TDLLSTIMULUS> client_;
    TModule* module_ = nullptr;
    QString settings_;
    bool running_ = false;
    bool ended_ = false;
    int busy_ = 0;  // form operations under way
};
