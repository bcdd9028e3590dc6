// The small dialogs of a test and the impedance check, driven as an
// operator would; each is grabbed to a PNG (into TAMRIX_GRAB_DIR when set).

#include "engine_fixture.h"

#include "engine/comment_form.h"
#include "engine/enter_eye_form.h"
#include "engine/enter_value_form.h"
#include "engine/impedance_form.h"
#include "engine/manual_form.h"
#include "engine/touch_engine_dialogs.h"
#include "engine/vep_save_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/led_gauge.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_memo.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QTest>
#include <QTimer>

namespace {

// Saves the form's picture where the developer looks at it; the picture
// must not be empty either way.
void Grab(QWidget& form, const QString& name) {
    // The form is shown and pending events are processed before grabbing, so layout and painting
    // have run and the picture reflects the laid-out form.
    form.show();
    QApplication::processEvents();
    const QPixmap picture = form.grab();
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    const QString folder = qEnvironmentVariable("TAMRIX_GRAB_DIR");
    // With the variable unset or empty nothing is written, but the non-null check above still
    // runs.
    if (!folder.isEmpty()) picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    form.hide();
}

// Runs the dialog modally and lets `act` press its controls once it shows.
int RunWith(QDialog& dialog, const std::function<void()>& act) {
    // The zero-delay shot runs only once exec() has started its event loop, so `act` meets a shown
    // dialog; with the dialog as context the call is dropped if the dialog goes first.
    QTimer::singleShot(0, &dialog, act);
    return dialog.exec();
}

// Clicks at the horizontal centre but only 10 pixels from the top, so the widget must be at least
// 11 pixels tall; a 100×50 button is pressed at (50, 10).
void Tap(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, 10)); }

// A console whose status counter and readings the test sets.
class ReadingConsole : public RecordingConsole {
public:
    // Holds references, not copies, so a test can change the counter or readings between timer
    // ticks and the next read sees them; both must outlive the console.
    ReadingConsole(QStringList& log, int32_t& counter, QMap<int, int32_t>& readings)
        : RecordingConsole(log), counter_(counter), readings_(readings) {}
    // Only parameter 31 reports the counter; every other id reads as 0.
    int32_t GetParam(int id) override { return id == 31 ? counter_ : 0; }
    // Readings are keyed index × 100 + id, so index 2, id 29 looks up 229; a missing key reads as
    // 0.
    int32_t GetIndexedParam(int i, int id) override { return readings_.value(i * 100 + id, 0); }

private:
    int32_t& counter_;
    QMap<int, int32_t>& readings_;
};

}  // namespace

TEST(TestDialogs, ManualRejectionButtonsAndTheirPlace) {
    TManualForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Rejection"));
    EXPECT_EQ(form.size(), QSize(418, 53));
    const struct {
        TTouchButton* button;
        const char* caption;
        QColor colour;
        int result;
    } buttons[] = {{form.StopButton, "Accept Trial and Stop", Qt::yellow, 3},
                   {form.FinishButton, "Accept Trial Finish Result", Qt::cyan, 2},
                   {form.RejectButton, "Reject Trial", Qt::red, 7},
                   {form.AcceptButton, "Accept Trial", Qt::green, 1}};
    // Starting at -1 lets a first button placed at x = 0 pass the strictly-greater check.
    int left = -1;
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->GetCaption(), QString::fromLatin1(b.caption));
        EXPECT_EQ(b.button->GetColor(), b.colour);
        EXPECT_EQ(b.button->size(), QSize(100, 50));
        EXPECT_GT(b.button->x(), left);  // in a row, left to right
        left = b.button->x();
        // The same form is run modally once per button, and the tapped button's code is what
        // exec() returns: Stop 3, Finish 2, Reject 7, Accept 1.
        EXPECT_EQ(RunWith(form, [&] { Tap(b.button); }), b.result) << b.caption;
    }
    // The close box answers as "Accept Trial Finish Result".
    EXPECT_EQ(RunWith(form, [&] { form.close(); }), 2);
    Grab(form, QStringLiteral("manual_form"));

    // Placed at the screen's corner the first time, then where it was left.
    QWidget screen;
    screen.setGeometry(120, 90, 640, 480);
    int32_t x = 0, y = 0;
    // No context object is given, so the lambda finds the dialog through the active modal widget;
    // an ASSERT failing inside a void lambda leaves only the lambda.
    QTimer::singleShot(0, [] {
        auto* shown = qobject_cast<TManualForm*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        shown->move(300, 200);
        Tap(shown->RejectButton);
    });
    // RunManualForm returns the dialog's code and writes the form's last position back through x
    // and y, here the (300, 200) it was moved to.
    EXPECT_EQ(RunManualForm(&screen, x, y), 7);
    EXPECT_EQ(QPoint(x, y), QPoint(300, 200));
    QPoint placed;
    // The second run starts from the x and y the first wrote back, so the form should appear where
    // it was left.
    QTimer::singleShot(0, [&placed] {
        auto* shown = qobject_cast<TManualForm*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        placed = shown->pos();
        Tap(shown->AcceptButton);
    });
    EXPECT_EQ(RunManualForm(&screen, x, y), 1);
    EXPECT_EQ(placed, QPoint(300, 200));

    // The engine reaches it through the screen's dialogs.
    TTouchEngineDialogs dialogs(&screen);
    // Stop's code 3 comes back through the engine dialogs' ManualRejection, which runs the same
    // form.
    QTimer::singleShot(0, [] { Tap(qobject_cast<TManualForm*>(QApplication::activeModalWidget())->StopButton); });
    EXPECT_EQ(dialogs.ManualRejection(x, y), 3);
}

TEST(TestDialogs, SaveQuestionKeepsCommentAndToggle) {
    TVEPSaveForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("VEP-ERG Test"));
    form.CaptionLabel->setText(QStringLiteral("Do you want to save the current test to the database"));
    // State is set before the three modal runs, so the checks after the loop show that No, Cancel
    // and Yes all leave the toggle and comment alone.
    form.SaveTrialsButton->SetDown(true);
    form.SetComment(QStringLiteral("Poor fixation"));
    EXPECT_EQ(form.GetComment(), QStringLiteral("Poor fixation"));
    EXPECT_EQ(form.TestCommentCombo->GetAttribute(), QStringLiteral("SANS:0:100:0:0:0:0"));
    EXPECT_FALSE(form.TestCommentCombo->ReadOnly());
    Grab(form, QStringLiteral("save_form"));
    EXPECT_LT(form.NoButton->x(), form.CancelButton->x());
    EXPECT_LT(form.CancelButton->x(), form.YesButton->x());
    // Each button ends exec() with its own code: No 7, Cancel 2, Yes 6.
    for (const auto& [button, result] : {std::pair{form.NoButton, 7}, {form.CancelButton, 2}, {form.YesButton, 6}})
        EXPECT_EQ(RunWith(form, [b = button] { b->click(); }), result);
    EXPECT_TRUE(form.SaveTrialsButton->GetDown());
    EXPECT_EQ(form.GetComment(), QStringLiteral("Poor fixation"));
}

TEST(TestDialogs, PupilSizesAndEyeChoice) {
    TEnterValueForm pupils;
    EXPECT_EQ(pupils.windowTitle(), QStringLiteral("Enter Patient Pupil Size"));
    EXPECT_EQ(pupils.GetValue(0), QStringLiteral("5"));  // item 5 selected
    pupils.ODCombo->SetItemIndex(7);
    pupils.OSCombo->SetText(QStringLiteral("3.5"));
    // Value 0 follows the OS combo's typed text and value 1 the OD combo's selected item; any
    // other index gives an empty string.
    EXPECT_EQ(pupils.GetValue(0), QStringLiteral("3.5"));
    EXPECT_EQ(pupils.GetValue(1), QStringLiteral("7"));
    EXPECT_EQ(pupils.GetValue(2), QString());
    EXPECT_EQ(pupils.ODCombo->Items().size(), 11);
    Grab(pupils, QStringLiteral("enter_value_form"));
    EXPECT_EQ(RunWith(pupils, [&] { Tap(pupils.CloseButton); }), 1);
    // Clearing the OS text empties value 0 rather than falling back to a selected item.
    pupils.OSCombo->SetText(QString());
    EXPECT_EQ(pupils.GetValue(0), QString());

    TEnterEyeForm eye;
    EXPECT_EQ(eye.windowTitle(), QStringLiteral("Eye to Test Next"));
    eye.EyeCombo->SetItemsString(QStringLiteral("OS|OD|OU|None|IMN:0:4:0:0:0:0"));
    eye.EyeCombo->SetItemIndex(1);
    eye.EyeCombo->SetReadOnly(true);
    eye.EyeCombo->DisableEdit = true;
    Grab(eye, QStringLiteral("enter_eye_form"));
    EXPECT_EQ(RunWith(eye, [&] { Tap(eye.CloseButton); }), 1);
    // Closing the eye dialog keeps the chosen item index.
    EXPECT_EQ(eye.EyeCombo->GetItemIndex(), 1);
}

TEST(TestDialogs, CommentChoiceReplacesTheTypedText) {
    TCommentForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Comment Form"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    form.setWindowTitle(QStringLiteral("Comment For Result 2"));
    form.CommentCombo->SetItemsString(QStringLiteral("Normal|Abnormal|Noisy|Repeat|SAN:0:40:0:0:0:0"));
    form.CommentMemo->setPlainText(QStringLiteral("typed first"));
    // Clearing the modified flag first means the check below proves that Change() itself marks the
    // memo modified.
    form.CommentMemo->document()->setModified(false);
    form.CommentCombo->SetItemIndex(2);
    // Change() replaces the typed memo text with the chosen item, here index 2, "Noisy".
    form.CommentCombo->Change();
    EXPECT_EQ(form.CommentMemo->toPlainText(), QStringLiteral("Noisy"));
    EXPECT_TRUE(form.CommentMemo->document()->isModified());
    Grab(form, QStringLiteral("comment_form"));
    EXPECT_EQ(RunWith(form, [&] { form.OkButton->click(); }), 1);
    EXPECT_EQ(RunWith(form, [&] { form.CancelButton->click(); }), 2);
}

TEST(ImpedanceForm, GaugePositions) {
    // Limits are pinned at both ends: 500 and 1000 ohms sit at 0, and 99999 ohms and anything
    // above cap at 1000.
    const std::pair<int32_t, int32_t> limits[] = {{500, 0},     {1000, 0},      {5000, 349},  {10000, 500},
                                                  {50000, 849}, {99999, 1000},  {100000, 1000}};
    for (const auto& [ohms, position] : limits) EXPECT_EQ(ImpedanceLimitPosition(ohms), position) << ohms;
    // Readings floor at 20 (0 and 800 both give 20), -1 reads as full scale 1000, and 250000 gives
    // 1199, so a reading can pass the limits' 1000 cap.
    const std::pair<int32_t, int32_t> readings[] = {{800, 20},  {0, 20},       {1100, 21},  {5000, 349},
                                                    {100000, 1000}, {-1, 1000}, {250000, 1199}, {7000, 423}};
    for (const auto& [ohms, position] : readings) EXPECT_EQ(ImpedanceReadingPosition(ohms), position) << ohms;
}

TEST(ImpedanceForm, ShowsTheMeasuredInputsAgainstTheLimits) {
    QStringList log;
    int32_t counter = 0;
    // Input 0 reads keys 29 and 30, input 2 reads 229 and 230; 129 belongs to the grounded second
    // input and must never show; 27 and 28 are the values the debug grid shows.
    QMap<int, int32_t> readings{{29, 800}, {30, 5000}, {200 + 29, 7000}, {200 + 30, 12000}, {100 + 29, 900},
                                {27, 111}, {28, 222}};
    TVEPImpedanceForm form(nullptr, std::make_unique<ReadingConsole>(log, counter, readings));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Measure Electrode Impedance"));
    const int32_t inputs[] = {0, -1, 2};  // the second channel is grounded
    // The pass and fail positions are the limit positions of 5000 and 10000 ohms (349 and 500),
    // the same numbers the gauges then carry as properties 4 and 3.
    form.Setup(3, 5000, inputs, true, 0, 10000);
    EXPECT_EQ(form.PassPosition(), 349);
    EXPECT_EQ(form.FailPosition(), 500);
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(form.CancelButton->isVisible());
    EXPECT_TRUE(form.CountPanel->isVisible());
    EXPECT_FALSE(form.Debuggrid->isVisible());
    EXPECT_TRUE(form.ImpTimer->isActive());
    EXPECT_EQ(form.ImpTimer->interval(), 250);
    EXPECT_EQ(log.first(), QStringLiteral("RequestStatus 1"));
    EXPECT_EQ(form.InputLabels[2]->text(), QStringLiteral("Input 3"));
    const QColor face = form.palette().color(QPalette::Button);
    // Each input owns two gauges, input i having gauges 2i and 2i + 1: inputs 0 and 2 draw black,
    // while the grounded input's pair and gauges 6–9, beyond the three inputs, take the button
    // face.
    const QColor shown[] = {Qt::black, Qt::black, face, face, Qt::black, Qt::black, face, face, face, face};
    for (int g = 0; g < 10; ++g) {
        EXPECT_EQ(form.Gauges[g]->GetColor(), shown[g]) << g;
        EXPECT_EQ(form.Gauges[g]->GetIntegerProperty(3), 500);
        EXPECT_EQ(form.Gauges[g]->GetIntegerProperty(4), 349);
        EXPECT_EQ(form.Gauges[g]->Steps(), 68);
    }
    EXPECT_EQ(form.InputLabels[1]->palette().color(QPalette::Window), face);

    // The count has not moved: nothing changes.
    form.ImpTimerTimer();
    // With the counter still 0 the tick reads nothing and gauge 0 stays at 0.
    EXPECT_EQ(form.Gauges[0]->position(), 0);
    counter = 4;
    // The counter now differs, so the tick reads: 800 gives 20, 5000 gives 349, 7000 gives 423 and
    // 12000 gives 540, and it then logs a status request of 0.
    form.ImpTimerTimer();
    EXPECT_EQ(form.Gauges[0]->position(), 20);
    EXPECT_EQ(form.Gauges[1]->position(), 349);
    EXPECT_EQ(form.Gauges[2]->position(), 0);  // grounded: never read
    EXPECT_EQ(form.Gauges[4]->position(), 423);
    EXPECT_EQ(form.Gauges[5]->position(), 540);
    EXPECT_EQ(form.CountPanel->GetCaption(), QStringLiteral("4"));
    EXPECT_EQ(log.last(), QStringLiteral("RequestStatus 0"));
    Grab(form, QStringLiteral("impedance_form"));

    form.show();
    // Closing the shown form must stop the timer, so no tick reaches the console afterwards.
    form.close();
    EXPECT_FALSE(form.ImpTimer->isActive());
}

TEST(ImpedanceForm, DebugGridShowsKiloOhmsAndRawValues) {
    QStringList log;
    // The counter starts at 1, so the first tick already sees a change.
    int32_t counter = 1;
    QMap<int, int32_t> readings{{29, -1500}, {30, 12345}, {27, 111}, {28, 222}};
    TVEPImpedanceForm form(nullptr, std::make_unique<ReadingConsole>(log, counter, readings));
    const int32_t inputs[] = {0, 1};
    // The fourth argument false hides Cancel and the count panel; the fifth, 1, shows the debug
    // grid, disabled.
    form.Setup(2, 5000, inputs, false, 1, 10000);
    form.show();
    QApplication::processEvents();
    EXPECT_FALSE(form.CancelButton->isVisible());
    EXPECT_FALSE(form.CountPanel->isVisible());
    EXPECT_TRUE(form.Debuggrid->isVisible());
    EXPECT_FALSE(form.Debuggrid->isEnabled());
    EXPECT_EQ(form.Debuggrid->Cells(0, 0), QStringLiteral("Ch"));
    EXPECT_EQ(form.Debuggrid->Cells(0, 9), QStringLiteral("5+"));
    EXPECT_EQ(form.Debuggrid->Cells(0, 10), QStringLiteral("5-"));
    form.ImpTimerTimer();
    // The first row shows kilo-ohms to one decimal (-1500 gives "-1.5", 12345 gives "12.3"), while
    // the second shows the raw values 111 and 222 read for ids 27 and 28.
    EXPECT_EQ(form.Debuggrid->Cells(1, 1), QStringLiteral("-1.5"));
    EXPECT_EQ(form.Debuggrid->Cells(1, 2), QStringLiteral("12.3"));
    EXPECT_EQ(form.Debuggrid->Cells(2, 1), QStringLiteral("111"));
    EXPECT_EQ(form.Debuggrid->Cells(2, 2), QStringLiteral("222"));
    EXPECT_EQ(form.Gauges[0]->position(), 1000);  // no contact: full scale
    Grab(form, QStringLiteral("impedance_form_debug"));
}
