#include "programs/tesslate/name_form.h"

#include "core/dll_module.h"
#include "core/host_command.h"
#include "core/message_hook.h"
#include "core/module.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "programs/tesslate/application_error.h"
#include "programs/tesslate/stimulus_combo.h"
#include "programs/tesslate/stimulus_file.h"
#include "programs/tesslate/tesslate_modules.h"
#include "simulators/station_option.h"
#include "touchkit/operator_access.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_speed.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>

namespace {
const QString kPatternModule = QStringLiteral("VSGPATTERN");
const QString kGlintrover = QStringLiteral("GLINTROVER");
const QString kAuravault = QStringLiteral("AURAVAULT");
const QString kLastSettingsFile = QStringLiteral("TESSLAT.INI");
constexpr int kWarning = 48;
constexpr int kError = 16;
// The pattern module's hardware status with the QVT pattern generator.
constexpr int32_t kQvtStatus = 3;
// The simulated station's kind for a QVT in slot 0.
constexpr int kQvtKind = 3;

TTouchButton* MakeButton(QWidget* parent, const QString& caption, const QRect& place) {
    auto* button = new TTouchButton(parent);
    button->SetCaption(caption);
    button->setGeometry(place);
    return button;
}
}  // namespace

const QString TNameForm::kCaption = QStringLiteral("Tamrix Stimulus Generation");

TNameForm::TNameForm(const QStringList& arguments, QWidget* parent)
    : QWidget(parent), arguments_(arguments),
      picture_(std::make_unique<QSvgRenderer>(QStringLiteral(":/tesslate/TESSLATE.svg"))) {
    setWindowTitle(kCaption);
    setFixedSize(460, 300);

    StimulatorLabel = new QLabel(QStringLiteral("Stimulator"), this);
    StimulatorLabel->setGeometry(24, 18, 200, 22);
    StimulatorLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    StimulusCombo = new TStimulusCombo(this);
    StimulusCombo->setGeometry(24, 42, 200, TStimulusCombo::kIconSize + 12);

    ApplyButton = new TTouchSpeed(QStringLiteral("Apply"), this);
    ApplyButton->setGeometry(326, 18, 110, 40);
    ApplyButton->SetGroupIndex(1);
    ApplyButton->AllowAllUp = true;
    DefineButton = MakeButton(this, QStringLiteral("Define"), {326, 66, 110, 40});
    ConfigureButton = MakeButton(this, QStringLiteral("Configure"), {326, 114, 110, 40});
    CalibrateButton = MakeButton(this, QStringLiteral("Calibrate"), {326, 162, 110, 40});
    OpenButton = MakeButton(this, QStringLiteral("Open"), {24, 242, 110, 40});
    SaveButton = MakeButton(this, QStringLiteral("Save"), {142, 242, 110, 40});
    ExitButton = MakeButton(this, QStringLiteral("Exit"), {326, 242, 110, 40});

    StimulusCombo->OnChoose = [this](int index) { StimulusComboChange(index); };
    ApplyButton->OnClick = [this](QObject*) { ApplyButtonClick(); };
    DefineButton->OnClick = [this](QObject*) { DefineButtonClick(); };
    ConfigureButton->OnClick = [this](QObject*) { ConfigureButtonClick(); };
    CalibrateButton->OnClick = [this](QObject*) { CalibrateButtonClick(); };
    OpenButton->OnClick = [this](QObject*) { OpenButtonClick(); };
    SaveButton->OnClick = [this](QObject*) { SaveButtonClick(); };
    ExitButton->OnClick = [this](QObject*) { ExitButtonClick(); };

    RunFileDialog = [](QFileDialog& dialog) {
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                        : QString();
    };
}

TNameForm::~TNameForm() { FreeAll(); }

QString TNameForm::LastSettingsFile() const { return FindFileInFolder(ProgramFolder(), kLastSettingsFile); }

// ---- start -----------------------------------------------------------------------

void TNameForm::FormCreate() {
    Guarded([this] {
        registry_ = std::make_unique<TGlobal>();
        // With the simulated station the pattern stimulator runs on the
        // software card: switched on for the hardware module's start only,
        // so no settings file ever holds it. A QVT in slot 0 is the pattern
        // stimulator there instead.
        const TSimulateOption simulate = ParseSimulateOption(arguments_);
        TModule* patternHardware = nullptr;
        int line = -1;
        QString stored;
        registry_->Reload([&] {
            if (!simulate.on || simulate.slot0Kind == kQvtKind) return;
            patternHardware = registry_->FindModule(QStringLiteral("VSGPATTERNHARDWARE"));
            if (!patternHardware) return;
            TMODULELIST& parameters = patternHardware->Parameters();
            line = parameters.IndexOfName(QStringLiteral("Pattern Stimulator Enabled"));
            if (line < 0) return;
            stored = parameters.Strings(line);
            parameters.SetValueAt(line, QStringLiteral("False|True|BMN:1:5:0:0:0:0"));
        });
        if (line >= 0) patternHardware->Parameters().Put(line, stored);
        OfferModules();
        StartOnLastSettings();
    });
}

void TNameForm::OfferModules() {
    StimulusCombo->ClearModules();
    for (const QString& name : TesslateStimulusModules()) {
        const TModule* module = registry_->FindModule(name);
        if (!module) continue;
        QPixmap icon;
        if (!registry_->GetModuleIconFile(name).isEmpty() && module->HasIcon()) icon.loadFromData(module->Icon());
        StimulusCombo->AddModule(name, icon);
    }
    StimulusCombo->setCurrentIndex(StimulusCombo->count() > 0 ? 0 : -1);
}

void TNameForm::StartOnLastSettings() {
    try {
        LoadStimulusFile(LastSettingsFile());
    } catch (const ETAMRIXERROR& error) {
        // A last-settings file whose module cannot run would end every start:
        // the operator is told and the pattern stimulator's defaults follow.
        ShowMessageBox(kCaption, error.Message(), kWarning);
        if (!client_) SelectModule(kPatternModule, true);
    }
}

// ---- stimulus files ------------------------------------------------------------------

void TNameForm::LoadStimulusFile(const QString& fileName) {
    const TStimulusFileLine file = ReadStimulusFile(fileName);
    if (!file.problem.isEmpty()) {
        ShowMessageBox(kCaption, file.problem, kWarning);
    } else if (!file.line.isEmpty()) {
        const QString name = file.line.section(QLatin1Char(':'), 0, 0).trimmed();
        // A running stimulus of another module is switched off with its own
        // settings before the file's settings replace them.
        if (running_ && client_ && client_->ModuleName().compare(name, Qt::CaseInsensitive) != 0) Run(false);
        // Items the module's own check would correct (a number out of its
        // range, a text where a number belongs, a choice it does not
        // offer) refuse the file: nothing of it is taken.
        std::unique_ptr<TDLLSTIMULUS> opened;
        QString problems;
        const QString corrections = ItemCorrections(name, file.line, opened, problems);
        if (!corrections.isEmpty()) {
            ShowMessageBox(kCaption,
                           QStringLiteral("The stimulus file ") + fileName +
                               QStringLiteral(" holds values the stimulator cannot use:\n") + corrections,
                           kWarning);
        } else {
            settings_ = file.line;
            SelectModule(name, false, std::move(opened));
            // Taken as it is; what cannot be produced is said.
            if (!problems.isEmpty()) ShowMessageBox(kCaption, problems, kWarning);
        }
    }
    if (!client_) SelectModule(kPatternModule, true);
}

QString TNameForm::ItemCorrections(const QString& moduleName, const QString& line,
                                   std::unique_ptr<TDLLSTIMULUS>& opened, QString& problems) {
    problems.clear();
    const QString name = TesslateStimulusModule(moduleName);
    // A module that is not offered is refused by its selection.
    if (name.isEmpty()) return QString();
    TDLLSTIMULUS* client = client_ && client_->ModuleName() == name ? client_.get() : nullptr;
    if (!client) {
        // The client the file's module then runs with.
        opened = std::make_unique<TDLLSTIMULUS>(name, &GLOBALCommand);
        client = opened.get();
    }
    // The settings as the module takes them (older formats upgraded), then
    // its check: what the check changes is what the file gets wrong.
    client->SetSettings(0, line);
    const QString taken = client->GetSettings(0);
    QString checked = taken;
    const QString message = CheckSettings(*client, checked);
    if (checked != taken) return message;
    problems = message;
    return QString();
}

void TNameForm::TellProblems() {
    if (!client_ || ended_) return;
    QString checked = settings_;
    const QString message = CheckSettings(*client_, checked);
    if (!message.isEmpty()) ShowMessageBox(kCaption, message, kWarning);
}

QString TNameForm::CheckSettings(TDLLSTIMULUS& client, QString& settings) {
    QString message;
    client.ValidateSettings(settings, message);
    if (&client == client_.get()) client.SetSettings(0, settings_);
    return message;
}

void TNameForm::SaveStimulusFile(const QString& fileName) {
    const QString failure = WriteStimulusFile(fileName, settings_);
    if (!failure.isEmpty())
        ShowMessageBox(kCaption, QStringLiteral("Unable to write ") + fileName + QStringLiteral(": ") + failure, kWarning);
}

// ---- modules -------------------------------------------------------------------------

int TNameForm::SelectModule(const QString& moduleName, bool takeDefaults) {
    return SelectModule(moduleName, takeDefaults, nullptr);
}

int TNameForm::SelectModule(const QString& moduleName, bool takeDefaults, std::unique_ptr<TDLLSTIMULUS> opened) {
    // Only the offered stimulus modules: a file naming anything else (a test
    // method, a hardware module) is refused as a module the settings lack.
    const QString name = TesslateStimulusModule(moduleName);
    if (name.isEmpty()) throw ETAMRIXERROR(moduleName + QStringLiteral(" module not installed (DLL not found)"));
    // An error inside a module's dialog has ended the program meanwhile.
    if (ended_) return 0;
    if (client_) {
        if (client_->ModuleName() == name) return 0;
        if (running_) Run(false);
        client_.reset();
        module_ = nullptr;
    }
    auto client = opened && opened->ModuleName() == name ? std::move(opened)
                                                        : std::make_unique<TDLLSTIMULUS>(name, &GLOBALCommand);
    if (takeDefaults) settings_ = client->GetSettings(1);
    client->SetSettings(0, settings_);
    client_ = std::move(client);
    module_ = registry_->FindModule(name);
    ConfigureButton->setVisible(module_ && module_->GetFlag(TModule::KeyConfigureText));
    CalibrateButton->setVisible(name == kGlintrover || name == kAuravault || name == kPatternModule ||
                                (module_ && module_->GetFlag(TModule::KeyCalibrateText)));
    StimulusCombo->setCurrentIndex(StimulusCombo->IndexOfModule(name));
    return 1;
}

void TNameForm::Run(bool on) {
    if (!client_) return;
    int32_t progress[3] = {0, 0, 0};
    const int32_t started = client_->Execute(settings_, on ? 0 : -1, reinterpret_cast<intptr_t>(progress));
    // A stimulus the module would not start (a user file it refused, a
    // colour it cannot draw) does not run: what the step set up goes off
    // as with "Apply" up, and "Apply" comes up.
    if (on && started == 0) {
        client_->Execute(settings_, -1, reinterpret_cast<intptr_t>(progress));
        on = false;
    }
    running_ = on;
    ApplyButton->SetDown(on);
}

// ---- handlers ------------------------------------------------------------------------

void TNameForm::StimulusComboChange(int index) {
    Guarded([this, index] {
        const QString name = StimulusCombo->ModuleAt(index);
        if (name.isEmpty()) return;
        SelectModule(name, true);
        settings_ = client_->GetSettings(1);
    });
}

void TNameForm::ApplyButtonClick() {
    Guarded([this] {
        // Nothing is driven of what cannot be produced: the operator is
        // told why before the stimulus goes on.
        if (ApplyButton->GetDown()) TellProblems();
        Run(ApplyButton->GetDown());
    });
}

void TNameForm::DefineButtonClick() {
    Guarded([this] {
        if (!client_) return;
        QString edited = settings_;
        if (client_->ShowDialog(edited, 128, 0) == 1 && !ended_) {
            settings_ = edited;
            TellProblems();
        }
    });
}

void TNameForm::ConfigureButtonClick() {
    Guarded([this] {
        if (!client_ || !module_) return;
        // The configuration is the station's: the operator's right is checked
        // as the main program's configuration does.
        if (!CheckOperatorAccess(this, *registry_)) return;
        TMODULELIST list(module_->Parameters());
        if (!client_->Calibrate(0, list) || ended_) return;
        TMODULELIST& parameters = module_->Parameters();
        for (int i = 0; i < list.Count(); ++i) {
            if (i >= parameters.Count()) {
                parameters.AddObject(list.Strings(i), LevelLocal);
            } else if (list.Strings(i).compare(parameters.Strings(i), Qt::CaseInsensitive) != 0) {
                parameters.Put(i, list.Strings(i));
                parameters.PutObject(i, LevelLocal);
            }
        }
        registry_->SaveLocalSettings();
        const QString name = client_->ModuleName();
        SwitchOffAndFree();
        SelectModule(name, true);
    });
}

void TNameForm::CalibrateButtonClick() {
    Guarded([this] {
        if (!client_) return;
        const QString name = client_->ModuleName();
        QString hardware;
        if (name == kPatternModule) {
            if (client_->HardwareStatus() == kQvtStatus) hardware = QStringLiteral("QVTPATTERNHARDWARE");
        } else if (name == kGlintrover) {
            hardware = QStringLiteral("GLINTROVERHARDWARE");
        } else if (name == kAuravault) {
            hardware = QStringLiteral("AURAVAULTHARDWARE");
        }
        if (hardware.isEmpty()) return;
        // A calibration changes the station's calibration files.
        if (!CheckOperatorAccess(this, *registry_)) return;
        SwitchOffAndFree();
        TMODULELIST list;
        if (const TModule* module = registry_->FindModule(hardware)) list = module->Parameters();
        {
            TDLLMODULE calibration(hardware, 0, &GLOBALCommand);
            calibration.Calibrate(1, list);
        }
        if (!ended_) SelectModule(name, true);
    });
}

QString TNameForm::ChooseFile(bool save) {
    QFileDialog dialog(this, QString(), ProgramFolder(), QStringLiteral("Stimulus Files (*.Stm)"));
    dialog.setDefaultSuffix(QStringLiteral("stm"));
    // "x.stm" and "X.STM" are stimulus files as much as "x.Stm".
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    return RunFileDialog(dialog);
}

void TNameForm::OpenButtonClick() {
    Guarded([this] {
        const QString file = ChooseFile(false);
        if (!file.isEmpty()) LoadStimulusFile(file);
    });
}

void TNameForm::SaveButtonClick() {
    Guarded([this] {
        const QString file = ChooseFile(true);
        if (!file.isEmpty()) SaveStimulusFile(file);
    });
}

void TNameForm::ExitButtonClick() { close(); }

// ---- ending --------------------------------------------------------------------------

void TNameForm::SwitchOffAndFree() {
    // A flash or trigger train must not run on once nobody can stop it.
    if (running_) Run(false);
    client_.reset();
    module_ = nullptr;
}

void TNameForm::FreeAll() {
    client_.reset();
    module_ = nullptr;
    running_ = false;
    registry_.reset();
}

void TNameForm::closeEvent(QCloseEvent* event) {
    if (!ended_) {
        Guarded([this] {
            if (running_) Run(false);
            SaveStimulusFile(LastSettingsFile());
        });
    }
    if (busy_ == 0) FreeAll();
    event->accept();
}

void TNameForm::Guarded(const std::function<void()>& action) {
    QString failure;
    ++busy_;
    const bool done = RunGuarded(action, [&failure](const QString& message) { failure = message; });
    --busy_;
    if (!done) {
        ApplicationError(failure);
    } else if (ended_ && busy_ == 0) {
        // An error inside a nested call (a module's dialog) ends the program
        // once that call has returned.
        EndNow();
    }
}

void TNameForm::EndNow() {
    RunGuarded([this] { SwitchOffAndFree(); }, [](const QString&) {});
    FreeAll();
}

void TNameForm::ApplicationError(const QString& message) {
    if (ended_) return;
    ended_ = true;
    if (busy_ == 0) EndNow();
    ShowMessageBox(kCaption, message, kError);
    close();
    // Before the program's event loop runs, the start sees Ended().
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(1);
}

void TNameForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    picture_->render(&painter, QRectF(rect()));
}
