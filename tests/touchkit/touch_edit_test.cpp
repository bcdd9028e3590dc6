#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/touch_screen_keyboard.h"
#include "touch_test_support.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_speed.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

namespace {

// A window filling the desktop with one value field and a second control
// that can take the focus away.
class TouchEditTest : public TouchKitTest {
protected:
    void SetUp() override {
        TouchKitTest::SetUp();
        TouchScreenKeyboard = false;
        SetMessageHandler([this](const QString&, const QString& text, int) {
            messages_ << text;
            return 1;
        });
        window_ = new QWidget;
        window_->setGeometry(QGuiApplication::primaryScreen()->geometry());
        field_ = new TTouchEdit(window_);
        field_->setGeometry(20, 20, 120, 40);
        field_->OnChange = [this](QObject*) { ++changes_; };
        other_ = new QLineEdit(window_);
        other_->setGeometry(300, 300, 100, 30);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        other_->setFocus();
        SetTickSource([this] { return now_; });
    }
    void TearDown() override {
        delete window_;
        TouchScreenKeyboard = false;
        SetMessageHandler({});
        SetTickSource({});
        TouchKitTest::TearDown();
    }
    // Presses and releases on the field, holding for the given time on the
    // test's clock.
    void Press(int holdMs, QPoint releaseAt = QPoint(60, 20)) {
        QTest::mousePress(field_, Qt::LeftButton, {}, QPoint(60, 20));
        now_ += holdMs;
        QTest::mouseRelease(field_, Qt::LeftButton, {}, releaseAt);
        QApplication::processEvents();
    }
    QPoint CellCentre(int index) const {
        TGrid* grid = field_->ChoiceGrid();
        const TChoiceGridLayout& l = field_->GridLayout();
        for (int r = 0; r < l.Rows; ++r)
            for (int c = 0; c < l.Columns; ++c)
                if (ChoiceGridCellIndex(l, c, r) == index) return grid->CellRect(c, r).center();
        return QPoint(-1, -1);
    }
    void SettleGrid() {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    QWidget* window_ = nullptr;
    TTouchEdit* field_ = nullptr;
    QLineEdit* other_ = nullptr;
    int changes_ = 0;
    QStringList messages_;
    int64_t now_ = 1000000;
};

TEST_F(TouchEditTest, ChoiceGridSelectsAnItem) {
    field_->SetItemsString("Off|On|Reverse|SRN:0");
    EXPECT_EQ(field_->GetText(), "Off");
    EXPECT_EQ(field_->GetItemIndex(), 0);
    EXPECT_EQ(field_->GetCaption(), "Off");

    Press(0);
    TGrid* grid = field_->ChoiceGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_TRUE(field_->GridHasKeyboardCell());
    EXPECT_EQ(field_->GridLayout().Orientation, 0);
    EXPECT_EQ(field_->GridLayout().Columns * field_->GridLayout().Rows, 4);
    EXPECT_EQ(grid->geometry().topLeft(), field_->mapToGlobal(QPoint(0, field_->height())));
    SaveGrab(grid, "value_field_choice_grid");
    SaveGrab(window_, "value_field_window");

    const QPoint cell = CellCentre(2);
    QTest::mousePress(grid, Qt::LeftButton, {}, cell);
    EXPECT_EQ(grid->PressedCell(), grid->CellAt(cell));
    SaveGrab(grid, "value_field_choice_grid_pressed");
    QTest::mouseRelease(grid, Qt::LeftButton, {}, cell);
    EXPECT_EQ(field_->ChoiceGrid(), nullptr);
    EXPECT_EQ(field_->GetText(), "Reverse");
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(field_->GetItemsString(), "Off|On|Reverse|SRNS:2:30:0:0:0:0");
    SettleGrid();
    SaveGrab(field_, "value_field_face");
}

// A stored index of -1 shows no item, also on a field that showed one
// before; a sorted list keeps its order without a selection.
TEST_F(TouchEditTest, StoredIndexMinusOneShowsNoItem) {
    field_->SetItemsString("Off|On|Reverse|SRN:2");
    EXPECT_EQ(field_->GetCaption(), "Reverse");
    field_->SetItemsString("Off|On|Reverse|SRN:-1");
    EXPECT_EQ(field_->GetItemIndex(), -1);
    EXPECT_EQ(field_->GetText(), "");
    EXPECT_EQ(field_->GetCaption(), "");
    field_->SetSorted(true);
    field_->SetItemsString("c|a|b|SRN:-1");
    EXPECT_EQ(field_->GetItemIndex(), -1);
    EXPECT_EQ(field_->Items(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(field_->GetText(), "");
}

TEST_F(TouchEditTest, ReleaseOutsideCancels) {
    field_->SetItemsString("Sex=M|F|SRN:0");
    EXPECT_EQ(field_->Description(), "Sex");
    Press(0, QPoint(60, 60));  // released below the field: no click
    EXPECT_EQ(field_->ChoiceGrid(), nullptr);

    Press(0);
    TGrid* grid = field_->ChoiceGrid();
    ASSERT_NE(grid, nullptr);
    QTest::mousePress(grid, Qt::LeftButton, {}, CellCentre(1));
    QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(grid->width() + 30, 5));
    EXPECT_EQ(field_->ChoiceGrid(), nullptr);
    EXPECT_EQ(field_->GetText(), "M");
    EXPECT_EQ(changes_, 0);

    // Enter on the focused field clicks it, without a sound.
    field_->setFocus();
    sounds_.clear();
    QTest::keyClick(field_, Qt::Key_Return);
    ASSERT_NE(field_->ChoiceGrid(), nullptr);
    EXPECT_EQ(sounds_, "");
    field_->CloseChoiceGrid();

    // A key while the grid is open closes it.
    Press(0);
    ASSERT_NE(field_->ChoiceGrid(), nullptr);
    QTest::keyClick(field_->ChoiceGrid(), Qt::Key_A);
    EXPECT_EQ(field_->ChoiceGrid(), nullptr);
}

TEST_F(TouchEditTest, LongPressSwitchesToTyping) {
    field_->SetItemsString("1|2|5|IMN:0:3:0:1:9:1");
    sounds_.clear();
    Press(1400);
    EXPECT_EQ(sounds_.left(2), "11");  // the press, then the long-press cue
    EXPECT_EQ(field_->ChoiceGrid(), nullptr);
    ASSERT_TRUE(field_->InPlaceEdit()->isVisible());
    EXPECT_TRUE(field_->Typing());
    EXPECT_EQ(field_->InPlaceEdit()->text(), "1");
    SaveGrab(field_, "value_field_in_place_edit");

    // A short press (under four ticks) opens the grid instead.
    other_->setFocus();
    EXPECT_FALSE(field_->InPlaceEdit()->isVisible());
    Press(800);
    EXPECT_NE(field_->ChoiceGrid(), nullptr);
    EXPECT_FALSE(field_->Typing());
}

TEST_F(TouchEditTest, InPlaceEditFiltersClampsAndCommits) {
    field_->SetReadOnly(false);
    field_->SetItemsString("Count=IMN:0:5:0:1:100:5:\"ms\"");
    field_->SetText("10");
    Press(0);
    QLineEdit* edit = field_->InPlaceEdit();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_TRUE(edit->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(edit->text(), "10");

    QTest::keyClicks(edit, "1x2");  // letters are refused
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(field_->GetText(), "12");  // reads the edit while it is open
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "10");
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(changes_, 0);  // clamped back to the stored value

    edit->selectAll();
    QTest::keyClicks(edit, "250");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "100");
    EXPECT_EQ(changes_, 1);

    edit->selectAll();
    QTest::keyClicks(edit, "7");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), "100");

    edit->selectAll();
    QTest::keyClicks(edit, "13");
    other_->setFocus();  // leaving commits the clamped text
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(field_->GetText(), "15");
    EXPECT_EQ(changes_, 2);
    EXPECT_EQ(field_->GetItemsString(), "15|IMNS:0:5:0:1:100:5:\"ms\"");
}

TEST_F(TouchEditTest, ValueTheItemsStringCannotHoldIsRefused) {
    field_->SetReadOnly(false);
    field_->SetItemsString("Name=SRNS:0:30:0:0:0:0");
    field_->SetText("old");
    Press(0);
    QLineEdit* edit = field_->InPlaceEdit();
    ASSERT_TRUE(edit->isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, "a|b");
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(field_->GetItemsString(), "old|SRNS:0:30:0:0:0:0");
    EXPECT_EQ(changes_, 0);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(messages_[0], TTouchEdit::NotStorableMessage());

    edit->selectAll();
    QTest::keyClicks(edit, "x=1");
    other_->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(field_->GetText(), "old");
    EXPECT_EQ(messages_.size(), 2);

    // A plain text round-trips through the items string.
    field_->setFocus();
    Press(0);
    edit->selectAll();
    QTest::keyClicks(edit, "new: 1,5");
    other_->setFocus();
    TTouchEdit back;
    back.SetItemsString(field_->GetItemsString());
    EXPECT_EQ(back.GetText(), "new: 1,5");
}

TEST_F(TouchEditTest, KeyboardPathEndToEnd) {
    TouchScreenKeyboard = true;
    field_->SetItemsString("Delay=5|10|20|FMN:1:6:0:0:50:0.5:\"ms\"");
    QString caption;
    QString whileOpen;
    WhenModal([&caption, &whileOpen, this](QWidget* modal) {
        auto* keyboard = qobject_cast<TKeyboardForm*>(modal);
        ASSERT_NE(keyboard, nullptr);
        caption = keyboard->windowTitle();
        SaveGrab(keyboard, "value_field_keyboard");
        keyboard->Processkey(QLatin1Char(8), true);
        keyboard->Processkey(QLatin1Char(8), true);
        for (QChar c : QStringLiteral("12.7")) keyboard->Processkey(c, true);
        whileOpen = GetEditText(field_);
        keyboard->NokButton->OnPush(keyboard->NokButton);
    });
    // A long press on a choice field opens the keyboard.
    Press(1400);
    EXPECT_EQ(caption, "Delay (ms)");
    EXPECT_EQ(whileOpen, "12.7");  // the field reads the open keyboard
    EXPECT_EQ(field_->Keyboard(), nullptr);
    EXPECT_EQ(field_->GetText(), "12.5");
    EXPECT_EQ(changes_, 1);
    EXPECT_FALSE(field_->Typing());

    // Cancel keeps the value.
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->done(2); });
    Press(0);
    ASSERT_NE(field_->ChoiceGrid(), nullptr);
    const int keyboardCell = field_->Items().size();
    const QPoint cell = CellCentre(keyboardCell);
    QTest::mouseClick(field_->ChoiceGrid(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(field_->GetText(), "12.5");
    EXPECT_EQ(changes_, 1);
}

// A decimal point (or a comma for it) typed in a whole-number field is
// taken, on both ways of typing (the field's own edit and the on-screen
// keyboard): the value is rounded to the field's step and the note says so,
// naming the field by the caption it was given; never the digits without
// their point, a value ten times larger.
TEST_F(TouchEditTest, ADecimalTypedInAWholeNumberFieldIsRoundedAndSaid) {
    field_->SetReadOnly(false);
    field_->SetDescription("Results per run");
    field_->SetItemsString("IMN:0:3:0:1:100:1");
    field_->SetText("1");
    Press(0);
    QLineEdit* edit = field_->InPlaceEdit();
    ASSERT_TRUE(edit->isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, "2.5");
    EXPECT_EQ(edit->text(), "2.5");
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), "3");
    EXPECT_EQ(field_->GetText(), "3");
    EXPECT_EQ(messages_, QStringList{"Results per run 2.5 is taken as 3: it goes in steps of 1, from 1 to 100."});
    other_->setFocus();

    messages_.clear();
    TouchScreenKeyboard = true;
    QString caption;
    WhenModal([&caption](QWidget* modal) {
        auto* keyboard = qobject_cast<TKeyboardForm*>(modal);
        ASSERT_NE(keyboard, nullptr);
        caption = keyboard->windowTitle();
        QTest::keyClicks(keyboard->NumberText, "4,5");
        EXPECT_EQ(keyboard->GetText(), "4,5");
        keyboard->NokButton->OnPush(keyboard->NokButton);
    });
    Press(0);
    QApplication::processEvents();
    EXPECT_EQ(caption, "Results per run");
    EXPECT_EQ(field_->GetText(), "5");
    EXPECT_EQ(messages_, QStringList{"Results per run 4,5 is taken as 5: it goes in steps of 1, from 1 to 100."});
}

TEST_F(TouchEditTest, EmptyItemsStringOffersOnlyTheKeyboardCell) {
    field_->SetItemsString("");
    EXPECT_TRUE(field_->NoValue());
    sounds_.clear();
    Press(1400);
    EXPECT_EQ(sounds_, "1");  // no long press
    ASSERT_NE(field_->ChoiceGrid(), nullptr);
    EXPECT_EQ(field_->GridLayout().Columns * field_->GridLayout().Rows, 1);
    SaveGrab(field_->ChoiceGrid(), "value_field_keyboard_cell");
    field_->CloseChoiceGrid();

    field_->DisableEdit = true;
    Press(0);
    EXPECT_EQ(field_->ChoiceGrid(), nullptr);
}

TEST_F(TouchEditTest, GridOpensAboveAndLeftInTheCorner) {
    const QRect desk = field_->screen()->geometry();
    field_->move(desk.width() - 130, desk.height() - 50);
    field_->SetItemsString("a|b|c|SRN:0");
    Press(0);
    TGrid* grid = field_->ChoiceGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(field_->GridLayout().Orientation, 2);
    EXPECT_LE(grid->geometry().bottom(), field_->mapToGlobal(QPoint(0, 0)).y());
    // Item 0 sits in the cell nearest the field: bottom right.
    EXPECT_EQ(grid->CellAt(CellCentre(0)), QPoint(field_->GridLayout().Columns - 1, field_->GridLayout().Rows - 1));
    SaveGrab(grid, "value_field_grid_above_left");
}

TEST_F(TouchEditTest, OwnerDrawnCellsAndCaps) {
    field_->SetCapsOnly(true);
    field_->SetText("abc");
    EXPECT_EQ(field_->GetText(), "ABC");
    EXPECT_EQ(field_->GetCaption(), "ABC");

    QStringList drawn;
    field_->OnDrawCell = [&drawn, this](QObject*, int, int, int index, const QString& text, const QRect& r,
                                        TGridDrawState state) {
        drawn << QStringLiteral("%1:%2").arg(index).arg(text);
        field_->DrawCellText(r, text.toLower(), state);
    };
    field_->SetItemsString("red|green|SRN:1");
    field_->repaint();
    Press(0);
    ASSERT_NE(field_->ChoiceGrid(), nullptr);
    field_->ChoiceGrid()->grab();
    EXPECT_TRUE(drawn.contains("0:RED"));
    EXPECT_TRUE(drawn.contains("1:GREEN"));
    SaveGrab(field_->ChoiceGrid(), "value_field_owner_drawn");
}

}  // namespace

// Typing past the field's character limit is not taken, and the field says
// so (TypedPastLimit) until an edit is taken or the text is set, in the edit
// box and on the keyboard; a look at the text as it stands (the focus
// leaving, the edit box or the keyboard opened again) is no edit.
TEST_F(TouchEditTest, TypingPastTheLimitIsToldUntilTheNextEdit) {
    field_->SetReadOnly(false);
    field_->SetItemsString("Name=SRNS:0:5:1:0:0:0");
    field_->SetText("ab");
    Press(0);
    QLineEdit* edit = field_->InPlaceEdit();
    ASSERT_TRUE(edit->isVisible());
    edit->selectAll();
    QTest::keyClicks(edit, "12345");
    EXPECT_FALSE(field_->TypedPastLimit());
    QTest::keyClicks(edit, "67");
    EXPECT_EQ(edit->text(), "12345");
    EXPECT_TRUE(field_->TypedPastLimit());
    other_->setFocus();  // the text as it stands is committed
    EXPECT_EQ(field_->GetText(), "12345");
    EXPECT_TRUE(field_->TypedPastLimit());
    field_->setFocus();
    Press(0);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_TRUE(field_->TypedPastLimit());  // opened again, nothing taken
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, 'x');
    EXPECT_TRUE(field_->TypedPastLimit());
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(field_->TypedPastLimit());
    other_->setFocus();
    field_->SetText("ab");
    EXPECT_FALSE(field_->TypedPastLimit());

    TouchScreenKeyboard = true;
    for (const bool pastLimit : {true, false}) {
        WhenModal([pastLimit](QWidget* modal) {
            auto* keyboard = qobject_cast<TKeyboardForm*>(modal);
            ASSERT_NE(keyboard, nullptr);
            for (QChar c : QStringLiteral("cdefgh")) keyboard->Processkey(c, true);
            if (!pastLimit) keyboard->Processkey(QLatin1Char(8), true);
            keyboard->NokButton->OnPush(keyboard->NokButton);
        });
        field_->EditWithKeyboard();
        EXPECT_EQ(field_->GetText(), pastLimit ? "cdefg" : "cdef") << pastLimit;
        EXPECT_EQ(field_->TypedPastLimit(), pastLimit);
        field_->SetText("ab");
    }
    // Opened again after a refusal: Ok with nothing typed keeps it, an edit
    // taken ends it.
    for (const char* keys : {"cdefgh", "", "\b"}) {
        WhenModal([keys](QWidget* modal) {
            auto* keyboard = qobject_cast<TKeyboardForm*>(modal);
            ASSERT_NE(keyboard, nullptr);
            for (QChar c : QString::fromLatin1(keys)) keyboard->Processkey(c, true);
            keyboard->NokButton->OnPush(keyboard->NokButton);
        });
        field_->EditWithKeyboard();
        EXPECT_EQ(field_->TypedPastLimit(), *keys != '\b') << keys;
    }
    EXPECT_EQ(field_->GetText(), "");
}
