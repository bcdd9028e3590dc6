/*
 * Holds the single test-method module object and its two entries: a modal running-test screen
 * (Execute) and a protocol editor with no screen (ShowDialog). TestMethodModule makes the object
 * on first use; it is freed by a Qt post routine or, without an application object, by a static
 * finaliser. Both entry functions set the kind flag in the shared state before dispatching.
 * Execute has OpenScreens build the form, graph, table and side window, then RunScreen loads the
 * transfer record and shows the screen modally. CloseScreens and DeleteWorkFiles run on every exit
 * from Execute, normal or thrown.
 */
#include "screens/test_method_module.h"

#include "core/conversions.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"
#include "engine/test_model.h"
#include "engine/touch_engine_dialogs.h"
#include "platform/termination_signals.h"
#include "screens/chan_form.h"
#include "touchkit/drawn_list.h"
#include "screens/module_icon.h"
#include "screens/vep_form.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/led_clock.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

// Turns the integer the host passed into the transfer buffer. A zero value throws instead of being
// dereferenced. Under Execute the throw is caught and shown as a message; from ShowDialog it
// reaches the caller.
TTRANSFERBUFFER* RecordBuffer(intptr_t pointer) {
    auto* buffer = reinterpret_cast<TTRANSFERBUFFER*>(pointer);
    if (!buffer) throw ETAMRIXERROR(QStringLiteral("No test record was handed to the test module"));
    return buffer;
}

// The module object: null until first use, and null again after FreeTestMethodModule.
TDLLVEPERG* g_module = nullptr;

// Deleting null does nothing, and the pointer is reset afterwards. Both the post routine and the
// finaliser may call this, and the second call is then harmless.
void FreeTestMethodModule() {
    delete g_module;
    g_module = nullptr;
}

// Frees a module made without an application object when the program ends.
struct ModuleFinaliser {
    // Runs at static destruction. If the post routine has already freed the module, g_module is
    // null and nothing happens.
    ~ModuleFinaliser() { FreeTestMethodModule(); }
} g_finaliser;

}  // namespace

TDLLVEPERG& TestMethodModule() {
    // The post routine is registered only when the object is made, so it is registered once per
    // module object.
    if (!g_module) {
        g_module = new TDLLVEPERG;
        // The module's screens are widgets: they go while the application
        // object still exists.
        if (QCoreApplication::instance()) qAddPostRoutine(FreeTestMethodModule);
    }
    return *g_module;
}

int32_t VepErgEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    TDLLVEPERG& module = TestMethodModule();
    // One object serves both kinds, so the flag must be set on every call; the most recent entry
    // decides it for the whole dispatch.
    module.State().VepErgKind = true;
    return module.Dispatch(user, command, x, y);
}

int32_t EogEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    TDLLVEPERG& module = TestMethodModule();
    module.State().VepErgKind = false;
    return module.Dispatch(user, command, x, y);
}

// ---------------------------------------------------------------- module

TDLLVEPERG::TDLLVEPERG() : host_(*this) {
    // host_ is built from *this in the initialiser list. The context gets its address here, and
    // the shared state records the module so that screens and tests can reach it.
    context_.SetHost(&host_);
    State().TestMethodModule = this;
}

TDLLVEPERG::~TDLLVEPERG() {
    // Screens and the current test go first, while the context still has its host. The shared
    // notes template and result comments are then cleared, so a later module object does not
    // inherit them.
    CloseScreens();
    State().NotesTemplateFile.clear();
    State().ResultComments.clear();
    State().TestMethodModule = nullptr;
    context_.SetHost(nullptr);
}

void TDLLVEPERG::GetSubjectField(int32_t index, QString& text) {
    if (State().SubjectsDiffer) {
        text.clear();
        return;
    }
    TDLLSERVER::GetSubjectField(index, text);
}

void TDLLVEPERG::GetTestName(QString& text) {
    const TTESTCLASS* test = State().CurrentTest;
    // Empty when the shown tests have different protocols or no test is loaded.
    text = State().ProtocolsDiffer || !test ? QString() : test->Description;
}

int32_t TDLLVEPERG::GetInfo(TMODULELIST& list) { return TDLLSERVER::GetInfo(list); }

int32_t TDLLVEPERG::Initialise(TMODULELIST&) {
    State().ScreenMaximised = GetHostOption(2);
    State().OperatorMode = GetHostInteger(3);
    State().DebugMode = GetHostInteger(10);
    return 1;
}

void TDLLVEPERG::Shutdown() {}

int32_t TDLLVEPERG::ShowDialog(int32_t flags, intptr_t pointer) {
    TTRANSFERBUFFER* buffer = RecordBuffer(pointer);
    TTESTRECORD& record = State().TransferRecord;
    record.LoadFromBuffer(buffer);
    // The protocol-only bit is added without carrying into the bits above it.
    TTESTCLASS test(context_, record, flags | tmProtocolOnly);
    const int32_t result = test.EditProtocol(flags, record);
    // On any answer other than 1 the host's buffer is left untouched. The module's TransferRecord
    // still holds the reloaded record, though.
    if (result == 1) record.SaveToBuffer(buffer);
    return result;
}

// ---------------------------------------------------------------- Execute

int32_t TDLLVEPERG::Execute(int32_t mode, intptr_t pointer, TMODULELIST&) {
    // The outer handler catches whatever the inner handlers do not, including failures of
    // OpenScreens and the progress message. It then frees the screens and work files and rethrows,
    // so neither outlives Execute.
    try {
        OpenScreens(mode);
        ShowProgressMessage(nullptr, GetOwnHostString(-4),
                            QStringLiteral("Initializing the test, this may take a few moments, please wait..."),
                            GetOwnHostString(-3));
        try {
            // RunScreen may throw before its step 5 has closed the progress message, so each
            // handler closes it after the message box. Execute then returns 0 as on success.
            RunScreen(mode, pointer);
        } catch (const ETAMRIXERROR& error) {
            TouchMessageDlg(nullptr, QString(), error.Message(), 48);
            CloseProgressMessage();
        } catch (const std::exception& error) {
            TouchMessageDlg(nullptr, QString(), QString::fromLocal8Bit(error.what()), 48);
            CloseProgressMessage();
        }
    } catch (...) {
        CloseScreens();
        DeleteWorkFiles();
        throw;
    }
    CloseScreens();
    DeleteWorkFiles();
    return 0;
}

void TDLLVEPERG::DeleteWorkFiles() {
    // The closed test's work files go with it; the host deletes its own.
    TTestMethodState& state = State();
    // Passes the list RunScreen took from the record when it loaded it. Clearing the list
    // afterwards keeps a later Execute from reusing a stale one.
    state.TransferRecord.DeleteTempFiles(state.HostTempFiles);
    state.HostTempFiles.clear();
}

void TDLLVEPERG::OpenScreens(int32_t mode) {
    // A repeated OpenScreens starts from nothing, so no earlier screen or test is left behind.
    CloseScreens();
    TTestMethodState& state = State();
    const TMODULELIST& parameters = Definitions();

    // 1. The values each run reads from the module's parameters.
    state.ReadRunParameters(parameters);

    // 2. The screen, its graph of eight channels and the marker table.
    screen_ = new TVEPForm(*this);
    // The graph and table are children of the screen, and their QPointer fields turn null if Qt
    // deletes them with it. This is why CloseScreens can delete the fields one after another.
    graph_ = new TGraph(screen_);
    graph_->SetChannels(8, false);
    table_ = new TCELLTable(screen_);

    // 3. Maximised, or a fixed border at the design size.
    if (state.ScreenMaximised)
        screen_->setWindowState(Qt::WindowMaximized);
    else
        screen_->setFixedSize(screen_->size());

    // 4. Colours and the patient's name.
    const QColor background =
        ColorFromBgr(static_cast<uint32_t>(ColourParameter(parameters, QStringLiteral("Display Background Color"), 0)));
    QPalette palette = screen_->palette();
    palette.setColor(QPalette::Window, background);
    screen_->setPalette(palette);
    screen_->ButtonPanel->SetColor(background);
    QString subject;
    GetSubjectField(0, subject);
    screen_->SubjectNamePanel->SetCaption(subject);

    // 5. The side window and its choice fields.
    side_ = new TChanForm(*this, *screen_);
    screen_->SetDisplay(graph_, table_, side_);
    TChanForm& side = *side_;
    auto line = [&](const char* name) { return parameters.FindLine(QString::fromLatin1(name)); };
    side.ViewSeparateCombo->SetItemsString(QStringLiteral("Off|On|Reverse|SRN:0"));
    side.ColorNameCombo->SetItemsString(
        QStringLiteral("New Result|Current Result|Trial|Data Area|Data Text|Background|Axis|Table|SRN:0"));
    side.ViewOverlayCombo->SetItemsString(line("Display Overlay"));
    const QString pupils = QStringLiteral("0|1|2|3|4|5|6|7|8|9|10|FMN:5:0:0:0:10:0.1");
    side.OSPupilCombo->SetItemsString(pupils);
    side.ODpupilCombo->SetItemsString(pupils);
    side.StepSequencerCombo->SetItemsString(line("Step Sequencer"));
    side.ChanEyeCombo->SetItemsString(line("Channel Eye Tested"));
    side.ResultEyeCombo->SetItemsString(line("Channel Eye Tested"));
    side.ChanElectrodeCombo->SetItemsString(GetOwnHostString(14));
    side.ColorColorCombo->SetItemsString(GetOwnHostString(-5));
    // The colour combo starts on the item that matches the parameter's current New Result colour.
    side.ColorColorCombo->setCurrentIndex(
        side.ColorColorCombo->FindItem(parameters.GetCurrentValue(QStringLiteral("Display New Result Color"))));
    side.ResultColorCombo->SetItemsString(line("Display New Result Color"));
    side.TableSortingCombo->SetItemsString(line("Display Table Sort Order"));
    side.DisplayShapeCombo->SetItemsString(line("Display Marker Shape"));
    side.viewlayoutcombo->SetItemsString(line("Display Layout"));
    side.ModNameCombo->SetItemsString(line("Marker Names"));
    side.StepTotalResultsCombo->SetItemsString(line("Step Results Per Run"));
    side.DimButton->SetDown(TextToBool(parameters.GetCurrentValue(QStringLiteral("Display Dim Enable"))));
    // Taken after the parameter has set the Dim switch. RunScreen reads it to push Dim at start,
    // and only when recording.
    dimAtStart_ = side.DimButton->GetDown();
    side.stimbuttonsradio->SetDown(GetHostOption(9));

    // 6. The buttons for the mode.
    screen_->previewButton->SetEnabled(true);
    screen_->RunButton->SetEnabled(true);
    screen_->ChannelPanel->SetDown(false);
    screen_->Markerpanel->SetDown(false);
    screen_->Displaypanel->SetDown(false);
    screen_->StepPanel->setEnabled(true);
    // Mode 128 (review) forbids running. The flag also picks the Load button's caption and tag
    // here, and the button-box setting and load list in RunScreen.
    state.RunAllowed = mode != 128;
    screen_->RunButton->SetEnabled(state.RunAllowed);
    screen_->previewButton->SetEnabled(state.RunAllowed);
    screen_->ImpedanceButton->SetEnabled(state.RunAllowed);
    screen_->LoadButton->SetCaption(state.RunAllowed ? QStringLiteral("Test") : QStringLiteral("Load"));
    screen_->LoadButtonTag = state.RunAllowed ? 0 : 1;

    // 7. The clock in the country's style.
    screen_->LedClock->SetTwelveHr(GetHostInteger(2) == 1);

    dialogs_ = std::make_unique<TTouchEngineDialogs>(screen_);
    // The context keeps only raw pointers to the dialogs and view. CloseScreens clears them before
    // dialogs_ is reset.
    context_.SetDialogs(dialogs_.get());
    context_.SetView(screen_);
}

void TDLLVEPERG::RunScreen(int32_t mode, intptr_t pointer) {
    TTestMethodState& state = State();

    // 1. and 2. The record, loaded onto the screen.
    state.TransferRecord.LoadFromBuffer(RecordBuffer(pointer));
    state.HostTempFiles = state.TransferRecord.TempFiles();
    screen_->LoadTest(state.TransferRecord, mode + 0x1100);
    TTESTCLASS* test = state.CurrentTest;
    // LoadTest is expected to leave the loaded test in CurrentTest. A null one throws, and Execute
    // shows that as a message.
    if (!test) throw ETAMRIXERROR(QStringLiteral("The test could not be loaded"));

    // 3. The button box is read while recording, never in review.
    if (state.RunAllowed) {
        // 0 lets the button box be read while recording; in review, -1 shuts it off and the side
        // window's load list is filled.
        test->ButtonBoxDisabled = 0;
    } else {
        side_->FillLoadList();
        test->ButtonBoxDisabled = -1;
    }

    // 4. The step buttons.
    screen_->NextStepButton->SetEnabled(test->StepCount() > 1);
    screen_->LastStepButton->SetEnabled(screen_->NextStepButton->GetEnabled());
    screen_->ImpedanceButton->SetEnabled(state.RunAllowed);

    // 5.
    CloseProgressMessage();

    // 6. The icons of the stimulator and of this module.
    screen_->TestIcon->setPixmap(ModuleIcon(GetHostString(test->StimulatorModule, -3)).pixmap(32, 32));
    const QIcon own = ModuleIcon(GetOwnHostString(-3));
    screen_->setWindowIcon(own);
    side_->setWindowIcon(own);

    // 7. Dimmed display and the camera.
    if (state.RunAllowed) {
        if (dimAtStart_) side_->DimPush();
        if (test->GetOption(8)) side_->PostUserMessage(1);
    }

    // 8. Shown until it closes.
    screen_->exec();
    // Closed by a signal that ends the program: nothing recorded is lost.
    if (const int signal = TerminationSignal()) screen_->EndAtSignal(signal);
}

void TDLLVEPERG::CloseScreens() {
    TTestMethodState& state = State();
    // CurrentTest is freed and nulled, so GetTestName and the next load see no test.
    delete state.CurrentTest;
    state.CurrentTest = nullptr;
    delete graph_;
    delete table_;
    delete side_;
    delete screen_;
    // After the widgets are gone, the view and dialogs are cleared from the context before the
    // dialogs object is destroyed, so the context never points at freed objects.
    context_.SetView(nullptr);
    context_.SetDialogs(nullptr);
    dialogs_.reset();
}
