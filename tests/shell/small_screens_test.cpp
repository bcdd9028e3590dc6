/*
 * Exercises three small shell screens on their own, driving them mostly through their public push
 * methods and checking what they show and write back. TParamForm is set up on a one-node outline
 * that ParameterNode builds from a name and a descriptor string. TStatusForm is fed from the
 * GLINTROVER module found in the main form's registry, and the fixture's glintrover_ record
 * supplies its info list and counts the commands it receives. TDateForm runs with ClockFixture
 * replacing both the now source and the system command runner. Each ClockFixture is made before
 * its form, because the form's captions already show the fixture's time right after construction.
 */
#include "shell_fixture.h"

#include "core/dll_module.h"
#include "core/settings_registry.h"
#include "core/touch_screen_keyboard.h"
#include "platform/system_command.h"
#include "shell/background_form.h"
#include "shell/date_form.h"
#include "shell/param_form.h"
#include "shell/status_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/outline_code_record.h"
#include "touchkit/outline_model.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_calendar.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_speed.h"

#include <QLineEdit>
#include <QListWidget>

namespace {

// A parameter node of its own outline.
struct ParameterNode {
    // Builds a value-field code record with the name in slot -5 and the raw descriptor in -3.
    // ParseParameterValue splits the descriptor on '|', and only its current selection is kept, in
    // slot -4; the parsed items and attributes are dropped. The record is then added under parent
    // 0, and the resulting node is kept. Because node comes from outline, the tests use it only
    // while the ParameterNode lives.
    explicit ParameterNode(const QString& name, const QString& value) {
        auto* code = new TOutlineCode;
        code->SetString(-5, name);
        code->SetString(-3, value);
        code->SetKind(okValueField);
        TMODULELIST items;
        TATTRIBUTES attributes;
        QString current;
        ParseParameterValue(value, QLatin1Char('|'), attributes, current, false, items);
        code->SetString(-4, current);
        node = outline.GetItem(outline.AddChildObject(0, name, code));
    }
    TOutlineModel outline;
    TTouchOutlineNode* node = nullptr;
};

}  // namespace

// A two-item string list whose limits box shows "Total:32". This checks that adding stops at that
// cap and deleting stops at one item.
TEST(ParamForm, AddsUpToThirtyTwoItemsAndKeepsOne) {
    InitTouchKit();
    ParameterNode p(QStringLiteral("Result Comments"), QStringLiteral("Normal|Abnormal|SANS:1:40:0:0:0:0"));
    TParamForm form;
    form.Setup(p.node);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Result Comments"));
    // The number after SANS in the descriptor is the selected item, so SANS:1 picks "Abnormal",
    // the second entry.
    EXPECT_EQ(form.ItemIndex(), 1);
    EXPECT_TRUE(form.NewButton->GetEnabled());
    EXPECT_FALSE(form.BrowseButton->GetEnabled());
    EXPECT_FALSE(form.CloseButton->GetEnabled());  // nothing changed yet
    EXPECT_EQ(form.ValueLimitsBox->count(), 2);
    EXPECT_EQ(form.ValueLimitsBox->item(1)->text(), QStringLiteral("Total:32"));
    // Forty presses overshoot the cap of 32 on purpose, so the form must quietly stop adding
    // rather than fail.
    for (int i = 0; i < 40; ++i) form.NewButtonPush();
    EXPECT_EQ(form.Items().size(), 32);
    // The grid always has one row more than there are items, so 32 items give 33 rows. Rows map to
    // items as row = index + 1.
    EXPECT_EQ(form.ValuesGrid->rowCount(), 33);
    EXPECT_TRUE(form.CloseButton->GetEnabled());
    // Forty deletes against 32 items must leave the last item in place, so the list never ends up
    // empty.
    for (int i = 0; i < 40; ++i) form.DeleteButtonPush();
    EXPECT_EQ(form.Items().size(), 1);
    EXPECT_EQ(form.ValuesGrid->rowCount(), 2);
    SaveGrab(&form, QStringLiteral("param_form"));
}

TEST(ParamForm, SortedListsFollowTheEditedItemAndOkWritesTheNode) {
    InitTouchKit();
    ParameterNode p(QStringLiteral("Marker Names"), QStringLiteral("Apple|Cherry|Melon|SANS:1:10:0:0:0:0"));
    {
        // The form lives in an inner scope so that the node is checked only after the editor is
        // gone.
        TParamForm form;
        form.Setup(p.node);
        form.show();
        // SANS:1 in "Apple|Cherry|Melon" selects index 1, so the edit opens on "Cherry".
        EXPECT_EQ(form.ValueEdit->GetText(), QStringLiteral("Cherry"));
        form.ValueEdit->SetText(QStringLiteral("Zucchini"));
        // ApplyValue replaces the selected item with the edit text and keeps the list sorted.
        // "Cherry" becomes "Zucchini", which sorts last, so the selection follows it to index 2
        // and grid row 3.
        form.ApplyValue();
        EXPECT_EQ(form.Items(), (QStringList{"Apple", "Melon", "Zucchini"}));
        EXPECT_EQ(form.ItemIndex(), 2);
        EXPECT_EQ(form.ValuesGrid->currentRow(), 3);
        EXPECT_EQ(form.HeaderText(), QStringLiteral("Current Values (3/3)"));
        form.CloseButtonPush();
        // Ok ends the dialog with result 1. The cancel case below is expected to leave the node
        // untouched.
        EXPECT_EQ(form.result(), 1);
    }
    EXPECT_EQ(p.node->Data()->GetString(-4), QStringLiteral("Zucchini"));
    // The descriptor stays as written, with the new selection.
    EXPECT_EQ(p.node->Data()->GetString(-3), QStringLiteral("Apple|Melon|Zucchini|SANS:2:10:0:0:0:0"));

    // Cancel leaves the node alone; numeric limits are listed.
    ParameterNode n(QStringLiteral("Trial duration"), QStringLiteral("1000|IMN:0:6:0:1:10000:1:\"ms\""));
    // A numeric parameter. The quoted last field of the descriptor ("ms") is appended to the
    // window title.
    TParamForm form;
    form.Setup(n.node);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Trial duration (ms)"));
    QStringList limits;
    for (int i = 0; i < form.ValueLimitsBox->count(); ++i) limits << form.ValueLimitsBox->item(i)->text();
    EXPECT_EQ(limits, (QStringList{"Chars:6", "Min  :1", "Max  :10000", "Step :1", "Total:1"}));
    // The numeric descriptor yields a single value, and New stays disabled for it.
    EXPECT_FALSE(form.NewButton->GetEnabled());
    // The value is applied inside the form and then cancelled, so the node must still hold 1000.
    form.ValueEdit->SetText(QStringLiteral("20"));
    form.ApplyValue();
    form.CancelButton->click();
    EXPECT_EQ(n.node->Data()->GetString(-4), QStringLiteral("1000"));
}

// Destroying a shown editor whose value field is being edited ends that
// edit without calling into the editor that is being taken down.
TEST(ParamForm, DestroyingAShownEditorCallsNothingOfIt) {
    InitTouchKit();
    // Cleared before the form is built. The test then expects a click on the value field to show
    // its in-place line edit.
    TouchScreenKeyboard = false;
    ParameterNode p(QStringLiteral("Trial duration"), QStringLiteral("1000|IMN:0:6:0:1:10000:1:\"ms\""));
    bool dying = false;
    int callsWhileDying = 0;
    // The derived destructor runs before TParamForm's own, so setting the flag here means anything
    // the base teardown triggers is seen as "while dying".
    struct Editor : TParamForm {
        explicit Editor(bool* dying) : dying_(dying) {}
        ~Editor() override { *dying_ = true; }
        bool* dying_;
    };
    auto* form = new Editor(&dying);
    form->Setup(p.node);
    // Counts OnExit and OnChange calls only after the destructor has begun. Calls made while the
    // form is alive do not count.
    const auto count = [&](QObject*) { callsWhileDying += dying ? 1 : 0; };
    form->ValueEdit->OnExit = count;
    form->ValueEdit->OnChange = count;
    form->show();
    form->activateWindow();
    // The window must be active for the click below to reach the value field and open its editor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QTest::mouseClick(form->ValueEdit, Qt::LeftButton);
    ASSERT_TRUE(form->ValueEdit->InPlaceEdit()->isVisible());
    // The text is changed but not committed, so deleting the form now is exactly when an exit or
    // change notice could fire.
    form->ValueEdit->InPlaceEdit()->setText(QStringLiteral("20"));
    delete form;
    EXPECT_EQ(callsWhileDying, 0);
}

TEST(ParamForm, SelectingARowEnablesOk) {
    InitTouchKit();
    // IMN:0 selects the first value "1", so the grid starts on row 1.
    ParameterNode p(QStringLiteral("Gain"), QStringLiteral("1|10|100|IMN:0:3:0:0:0:0"));
    TParamForm form;
    form.Setup(p.node);
    form.show();
    EXPECT_FALSE(form.CloseButton->GetEnabled());
    EXPECT_EQ(form.ValuesGrid->currentRow(), 1);  // on the selected item
    // Moving to another row changes the value, and that alone enables Ok.
    form.ValueDownButtonPush();
    EXPECT_TRUE(form.CloseButton->GetEnabled());
    EXPECT_EQ(form.ValueEdit->GetText(), QStringLiteral("10"));
    form.ValueDownButtonPush();
    form.ValueDownButtonPush();  // the last row stays
    EXPECT_EQ(form.ValuesGrid->currentRow(), 3);
    // Three presses up from row 3 stop at row 1, because row 0 holds no item.
    form.ValueUpButtonPush();
    form.ValueUpButtonPush();
    form.ValueUpButtonPush();
    EXPECT_EQ(form.ValuesGrid->currentRow(), 1);
}

TEST_F(ShellTest, StatusScreenRedrawsOnlyChangesAndStopsWhenTheModuleSaysSo) {
    TBackgroundForm main;
    // The status screen is fed from the module that the main form's registry holds under this
    // name.
    TModule* module = main.Registry()->FindModule(QStringLiteral("GLINTROVER"));
    {
        TStatusForm form;
        form.Setup(module);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Glintrover Flash Stimulator"));
        EXPECT_EQ(form.Grid->Cells(0, 0), QStringLiteral("Description"));
        EXPECT_EQ(form.Grid->Cells(0, 1), QStringLiteral("Status"));
        EXPECT_EQ(form.Grid->Cells(1, 1), QStringLiteral("Ready"));
        // FillCount counts how many times the grid has been filled, so redraws can be told apart
        // from no-ops.
        EXPECT_EQ(form.FillCount(), 1);
        EXPECT_TRUE(form.Timer->isActive());
        form.Refresh();
        EXPECT_EQ(form.FillCount(), 1);  // the same list is not drawn again
        // The info list is read as pairs, so four strings give the grid three rows, the first
        // being the heading row.
        glintrover_.info = QStringList{"Status", "Busy", "Flashes", "12"};
        form.Refresh();
        EXPECT_EQ(form.FillCount(), 2);
        EXPECT_EQ(form.Grid->rowCount(), 3);
        EXPECT_EQ(form.Grid->Cells(1, 2), QStringLiteral("12"));
        // An info answer of 0 is how the module asks the screen to stop, so the next Refresh turns
        // the timer off.
        glintrover_.infoAnswer = 0;
        form.Refresh();
        EXPECT_FALSE(form.Timer->isActive());
        EXPECT_EQ(glintrover_.commands.value(-9), 1);  // opened by the screen
    }
    EXPECT_EQ(glintrover_.commands.value(-10), 1);  // and closed with it
}

namespace {

// While it exists, replaces the clock with a fixed time and system commands with a recorder. Each
// command is stored as one list, program first then arguments. With refusal empty, a command
// returns 0. Otherwise the refusal text goes to the caller's output and the command returns 1. The
// runner captures this, so the destructor resets both hooks to empty functions before the recorder
// goes away.
struct ClockFixture {
    explicit ClockFixture(const QDateTime& now) {
        SetNowSource([now]() { return DateTimeFromQt(now); });
        SetSystemCommandRunner([this](const QString& program, const QStringList& arguments, QString* output) {
            calls.append(QStringList{program} + arguments);
            if (output) *output = refusal;
            return refusal.isEmpty() ? 0 : 1;
        });
    }
    ~ClockFixture() {
        SetNowSource({});
        SetSystemCommandRunner({});
    }
    QList<QStringList> calls;
    QString refusal;
};

}  // namespace

TEST(DateForm, ShowsTwelveHourTimeAndSetsTheClock) {
    InitTouchKit();
    const QDate today(2026, 5, 6);
    const struct {
        QTime now;
        const char* hour;
        const char* minute;
        const char* half;
    } shown[] = {{QTime(0, 30), "12", "30", "AM"}, {QTime(12, 30), "12", "30", "PM"}, {QTime(23, 5, 9), "11", "05", "PM"}};
    for (const auto& c : shown) {
        ClockFixture clock(QDateTime(today, c.now));
        TDateForm form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Change System Time and Date"));
        EXPECT_EQ(form.Hours->GetCaption(), QLatin1String(c.hour));
        EXPECT_EQ(form.Minutes->GetCaption(), QLatin1String(c.minute));
        EXPECT_EQ(form.PmButton->GetCaption(), QLatin1String(c.half));
        // No field down: the arrows change nothing; Ok leaves the clock alone.
        form.UpbuttonPush();
        EXPECT_FALSE(form.TimeChanged());
        form.OkButtonPush();
        EXPECT_EQ(form.result(), 1);
        // Ok with nothing changed must run no command at all.
        EXPECT_TRUE(clock.calls.isEmpty());
    }
    // 12 AM is hour 0 and 12 PM hour 12.
    for (bool pm : {false, true}) {
        // At 11:59:58 with the hours field pressed, Up gives 12. With AM kept, the set time is
        // 00:59:58. When Down is pushed with the half-day button pressed, it becomes PM and the
        // set time is 12:59:58; minutes and seconds are carried over unchanged.
        ClockFixture clock(QDateTime(today, QTime(11, 59, 58)));
        TDateForm form;
        form.Hours->SetDown(true);
        form.UpbuttonPush();  // 11 -> 12
        EXPECT_EQ(form.Hours->GetCaption(), QStringLiteral("12"));
        form.PmButton->SetDown(true);
        if (pm) form.DownButtonPush();
        form.OkButtonPush();
        // The clock is set through exactly one command of the form timedatectl set-time
        // "YYYY-MM-DD HH:MM:SS".
        ASSERT_EQ(clock.calls.size(), 1);
        EXPECT_EQ(clock.calls[0], (QStringList{"timedatectl", "set-time",
                                               pm ? "2026-05-06 12:59:58" : "2026-05-06 00:59:58"}));
    }
    {
        ClockFixture clock(QDateTime(today, QTime(8, 0)));
        TDateForm form;
        form.Minutes->SetDown(true);
        form.DownButtonPush();  // 00 -> 59
        EXPECT_EQ(form.Minutes->GetCaption(), QStringLiteral("59"));
        // A new date of 1 July combined with 08:59 gives the "2026-07-01 08:59:00" checked below.
        form.TouchDate->SetDate(DateTimeFromQt(QDateTime(QDate(2026, 7, 1), QTime())));
        // With a refusal the command returns 1 and prints this text, which the form must pass on
        // in its message.
        clock.refusal = QStringLiteral("Failed to set time: Interactive authentication required.");
        QString report;
        // Answers the expected message box with Ok and stores its text in report.
        AnswerBoxes({{QStringLiteral("Ok"), &report}});
        form.OkButtonPush();
        EXPECT_TRUE(report.contains(QLatin1String("Interactive authentication required"))) << report.toStdString();
        EXPECT_EQ(form.result(), 0);  // still open: nothing was set
        EXPECT_EQ(clock.calls[0].last(), QStringLiteral("2026-07-01 08:59:00"));
        SaveGrab(&form, QStringLiteral("date_form"));
    }
}
