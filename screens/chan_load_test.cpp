// The side window's Load Test page (the subject's stored tests that can be
// shown with the reviewed one), its Test page (pupil sizes, clearing the
// test, stimulator buttons, monitor input) and the camera window.
#include "screens/chan_form.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "hardware/camera_window.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "touchkit/graph.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_radio.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>

// Builds the Load Test page, a two-column grid with arrows and select and load buttons, and the
// Test page, with pupil fields, Save & Clear, the stimulator switch and the monitor input buttons.
// The grid starts with two rows, and FillLoadList resizes it once the tests are known.
void TChanForm::BuildLoadAndTestPages() {
    QWidget* page = Page(pgLoadTest);
    LoadtestGrid = new TTouchStringGrid(page);
    LoadtestGrid->setObjectName(QStringLiteral("LoadtestGrid"));
    LoadtestGrid->setGeometry(6, 6, 250, 180);
    // Column 0 holds the test date and column 1 a "*" when the row is marked. Row 0 is the header,
    // so test k sits in grid row k and in storedTests_[k - 1].
    LoadtestGrid->setColumnCount(2);
    LoadtestGrid->setRowCount(2);
    LoadtestGrid->horizontalHeader()->hide();
    LoadtestGrid->verticalHeader()->hide();
    LoadtestGrid->setColumnWidth(0, 200);
    LoadtestGrid->setColumnWidth(1, 44);
    LoadtestGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LoadtestGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    LoadtestGrid->SetCells(0, 0, QStringLiteral("Test Date"));
    LoadtestGrid->SetCells(1, 0, QStringLiteral("S"));
    // A push on the header row toggles every test. A push on any other row toggles that row alone,
    // and ToggleLoadRow ignores rows past the tests, such as the blank filler row.
    LoadtestGrid->OnPush = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int y) {
        const int row = LoadtestGrid->rowAt(y);
        if (row == 0)
            ToggleLoadAll();
        else
            ToggleLoadRow(row);
    };
    // Keeps the current row on a test row: moving to the header or the filler row snaps back to
    // the previous test row. The arrows follow the new row, so with 3 tests row 3 disables Down
    // and row 1 disables Up.
    connect(LoadtestGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        // Only the rows of tests can be chosen.
        if (row >= 1 && row <= LoadTestCount()) {
            LoadDownButton->SetEnabled(row < LoadTestCount());
            LoadUpButton->SetEnabled(row > 1);
        } else if (previous >= 1 && previous <= LoadTestCount()) {
            LoadtestGrid->setCurrentCell(previous, 0);
        }
    });
    // Held arrows repeat through the form's timer, and LoadRowMove stops that timer at either end
    // of the list.
    LoadUpButton = RepeatButton(page, "LoadUpButton", QStringLiteral("▲"), QRect(6, 192, 58, 40),
                                [this](TTouchButton*) { LoadRowMove(false); });
    LoadDownButton = RepeatButton(page, "LoadDownButton", QStringLiteral("▼"), QRect(68, 192, 58, 40),
                                  [this](TTouchButton*) { LoadRowMove(true); });
    FileSelectedLabel = MakeCaption(page, QStringLiteral("Total: 0"), QRect(136, 192, 120, 40));
    FileSelectedLabel->setObjectName(QStringLiteral("FileSelectedLabel"));
    FileSelectButton =
        MakeTouchButton(page, "FileSelectButton", QStringLiteral("Select Current"), QRect(6, 238, 80, 50));
    FileSelectAllButton =
        MakeTouchButton(page, "FileSelectAllButton", QStringLiteral("Select All"), QRect(90, 238, 80, 50));
    FileLoadButton = MakeTouchButton(page, "FileLoadButton", QStringLiteral("Load"), QRect(174, 238, 82, 50));
    FileSelectButton->OnPush = [this](QObject*) { ToggleLoadRow(LoadtestGrid->currentRow()); };
    FileSelectAllButton->OnPush = [this](QObject*) { ToggleLoadAll(); };
    FileLoadButton->OnPush = [this](QObject*) { FileLoadPush(); };
    // These stay disabled until FillLoadList finds at least one test.
    for (TTouchButton* button : {FileSelectButton, FileSelectAllButton, FileLoadButton}) button->SetEnabled(false);

    page = Page(pgTest);
    OSPupilCombo = MakeChoice(page, "OSPupilCombo", QStringLiteral("OS Pupil (mm)"), QRect(6, 24, 120, 34));
    ODpupilCombo = MakeChoice(page, "ODpupilCombo", QStringLiteral("OD Pupil (mm)"), QRect(136, 24, 120, 34));
    // Eye 0 is OS and eye 1 is OD, as PupilChange reads them.
    OSPupilCombo->OnChange = [this](QObject*) { PupilChange(0); };
    ODpupilCombo->OnChange = [this](QObject*) { PupilChange(1); };
    // Both lists open alike, in the two columns that the room right of the
    // OS field holds at the screen's edge.
    OSPupilCombo->GridColumns = ODpupilCombo->GridColumns = 2;
    ClearButton = MakeTouchButton(page, "ClearButton", QStringLiteral("Save && Clear"), QRect(6, 70, 250, 44));
    ClearButton->OnPush = [this](QObject*) { ClearPush(); };
    stimbuttonsradio = MakeSwitch(page, "stimbuttonsradio", QStringLiteral("Stimulator Buttons"), 6, 126);
    // Host option 9 takes the switch state on every push.
    stimbuttonsradio->OnPush = [this](QObject*) { module_.SetHostOption(9, stimbuttonsradio->GetDown()); };
    MakeCaption(page, QStringLiteral("Monitor Input"), QRect(6, 176, 200, 18));
    RelayVideoButton = MakeTouchButton(page, "RelayVideoButton", QStringLiteral("Video"), QRect(6, 194, 120, 44));
    RelayVSGButton = MakeTouchButton(page, "RelayVSGButton", QStringLiteral("VSG"), QRect(136, 194, 120, 44));
    // Both monitor buttons do nothing until a test is bound.
    RelayVideoButton->OnPush = [this](QObject*) {
        if (test_) test_->SwitchMonitorInput(true);
    };
    RelayVSGButton->OnPush = [this](QObject*) {
        if (test_) test_->SwitchMonitorInput(false);
    };
}

// ---------------------------------------------------------------- load list

void TChanForm::FillLoadList() {
    // Rebuilds the list from the host's compatible tests. Each entry's string becomes the date,
    // and its object value, written as a decimal integer, becomes the record number.
    storedTests_.clear();
    TMODULELIST list;
    module_.Context().Host().GetCompatibleTests(list);
    for (int i = 0; i < list.Count(); ++i)
        storedTests_.push_back({list.Strings(i), QString::number(static_cast<qint64>(list.Objects(i)))});
    const int tests = LoadTestCount();
    // Keeps at least one row below the header, so with no tests the grid has 2 rows and with 4
    // tests it has 5.
    LoadtestGrid->setRowCount(1 + std::max(tests, 1));
    LoadtestGrid->SetCells(0, 0, QStringLiteral("Test Date"));
    LoadtestGrid->SetCells(1, 0, QStringLiteral("S"));
    // Every row below the header, the filler row included, loses its mark, so a reload starts with
    // nothing selected.
    for (int row = 1; row < LoadtestGrid->rowCount(); ++row) {
        LoadtestGrid->SetCells(0, row, row <= tests ? storedTests_[row - 1].date : QString());
        LoadtestGrid->SetCells(1, row, QString());
    }
    // Starts on the first test: Down is usable only when a second test exists, and Up is never
    // usable at the top.
    LoadtestGrid->setCurrentCell(1, 0);
    LoadDownButton->SetEnabled(tests > 1);
    LoadUpButton->SetEnabled(false);
    for (TTouchButton* button : {FileSelectButton, FileSelectAllButton, FileLoadButton}) button->SetEnabled(tests > 0);
    // Resets the label to "Total: 0/n" for the new count.
    CountLoadRows();
}

// Ignores the header row, a currentRow() of -1 and the filler row, so only real tests can be
// marked.
void TChanForm::ToggleLoadRow(int row) {
    if (row < 1 || row > LoadTestCount()) return;
    LoadtestGrid->SetCells(1, row, LoadtestGrid->Cells(1, row).isEmpty() ? QStringLiteral("*") : QString());
    CountLoadRows();
}

// The first test's mark decides the direction. If it is clear, every test gets marked; otherwise
// every mark is cleared. So if rows 2 and 3 are marked, the first push marks all rows.
void TChanForm::ToggleLoadAll() {
    const int tests = LoadTestCount();
    if (tests == 0) return;
    const QString mark = LoadtestGrid->Cells(1, 1).isEmpty() ? QStringLiteral("*") : QString();
    for (int row = 1; row <= tests; ++row) LoadtestGrid->SetCells(1, row, mark);
    CountLoadRows();
}

// With 2 of 5 tests marked, the label reads "Total: 2/5".
void TChanForm::CountLoadRows() {
    int marked = 0;
    for (int row = 1; row <= LoadTestCount(); ++row)
        if (!LoadtestGrid->Cells(1, row).isEmpty()) ++marked;
    FileSelectedLabel->setText(QStringLiteral("Total: %1/%2").arg(marked).arg(LoadTestCount()));
}

// At either end of the list the repeat timer stops, so a held arrow stops firing instead of
// pushing against the end.
void TChanForm::LoadRowMove(bool down) {
    const int row = LoadtestGrid->currentRow();
    const int tests = LoadTestCount();
    if (down) {
        if (row < tests)
            LoadtestGrid->setCurrentCell(row + 1, 0);
        else
            Timer->stop();
    } else {
        if (row > 1)
            LoadtestGrid->setCurrentCell(row - 1, 0);
        else
            Timer->stop();
    }
}

// Returns the record numbers of the marked rows in list order. When none is marked, it returns the
// current row's test, and it returns an empty list when the current row is not a test.
QStringList TChanForm::LoadSelection() const {
    QStringList numbers;
    for (int row = 1; row <= LoadTestCount(); ++row)
        if (!LoadtestGrid->Cells(1, row).isEmpty()) numbers << storedTests_[row - 1].number;
    const int current = LoadtestGrid->currentRow();
    if (numbers.isEmpty() && current >= 1 && current <= LoadTestCount()) numbers << storedTests_[current - 1].number;
    return numbers;
}

// Nothing is loaded when the selection is empty.
void TChanForm::FileLoadPush() {
    const QStringList numbers = LoadSelection();
    if (!numbers.isEmpty()) screen_.LoadTests(numbers);
}

// ---------------------------------------------------------------- test page

void TChanForm::PupilChange(int eye) {
    // The typed size is stored, with 0 when the text does not convert, and then every step reloads
    // its normals.
    if (!test_) return;
    const TTouchEdit* field = eye == 0 ? OSPupilCombo : ODpupilCombo;
    test_->SetPupilSize(eye, TextToFloatDef(field->GetText(), 0));
    for (const auto& step : test_->Steps()) step->LoadNormals();
}

// The button box stays locked from the first step to the last, and each exit path unlocks it
// again.
void TChanForm::ClearPush() {
    if (!test_) return;
    TTESTCLASS* test = test_;
    LockButtonBox(module_.State(), true);
    // Only a modified test with results asks first. Answer 6 to the save query marks the test
    // unmodified. Answer 2, or any answer other than 6 to the confirmation, unlocks the box and
    // returns with the test untouched.
    if (test->IsModified() && test->HasResults()) {
        const int32_t answer = screen_.SaveTestQuery();
        if (answer == 6) test->SetModified(false);
        if (answer == 2 ||
            module_.Context().Dialogs().MessageBox(
                QString(), QStringLiteral("Are you sure you want to clear all the current test results"), 36) != 6) {
            LockButtonBox(module_.State(), false);
            return;
        }
    }
    // Clears the test by reloading the shared transfer record with FromNormal set to 0 and the
    // load flags 0x140.
    TTESTRECORD& record = module_.State().TransferRecord;
    record.SetInteger(TTESTRECORD::FromNormal, 0);
    screen_.LoadTest(record, 0x140);
    // Redraws every channel once the reload is done.
    if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    LockButtonBox(module_.State(), false);
}

// ---------------------------------------------------------------- camera

void TChanForm::CameraAction() {
    // Opens or closes the camera window to follow the USB camera switch. When the switch already
    // matches the window, the only step taken is closing the progress message.
    const QString title = QStringLiteral("Auravault USB Camera");
    const bool on = USBCameraRadio->GetDown();
    if (on && !camera_) {
        ShowProgressMessage(this, title, QStringLiteral("Camera initializing, please wait a moment..."), QString());
        try {
            // The test's camera is switched with 3 before the window is built.
            if (test_) test_->SwitchCamera(3);
            camera_ = new TUSBForm(this);
            camera_->setWindowTitle(QStringLiteral("Camera"));
            const QRect screen = screen_.frameGeometry();
            // Puts the window in the main screen's top-right corner. Its frame's right edge lands
            // at screen.right() - 2, since x + width - 1 = screen.right() - 2, and its top edge 2
            // pixels below the screen's top.
            camera_->move(screen.right() - 2 - camera_->frameGeometry().width() + 1, screen.top() + 2);
            // Closing the window only posts message 0, camera off, instead of deleting the window
            // inside its own signal.
            connect(camera_, &TUSBForm::CloseRequested, this, [this] { PostUserMessage(0); });
            camera_->show();
        } catch (const std::exception&) {
            delete camera_;
        }
    } else if (!on && camera_) {
        ShowProgressMessage(this, title, QStringLiteral("Camera closing, please wait a moment..."), QString());
        if (test_) test_->SwitchCamera(0);
        // Deleting through the QPointer also leaves camera_ null, which the next switch-on checks.
        delete camera_;
    }
    // Runs on every path, including when neither branch was taken.
    CloseProgressMessage();
}
