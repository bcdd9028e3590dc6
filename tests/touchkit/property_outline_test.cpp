/*
 * Exercises a touch outline of property rows in which the selected row gets one live editor, an
 * edit field, a toggle or a button, chosen by the row's kind, and reports edits through push,
 * change and data callbacks. The fixture builds a two-folder tree from TOutlineCode records,
 * expands it, and logs each callback as a prefix plus the row name read with GetString(-5), so
 * tests can compare the exact order of callbacks. Tests place the editors with SetSelectedItem
 * followed by a repaint, and read or write stored values with GetString(-4) and SetString(-4).
 */
#include "touch_test_support.h"
#include "touchkit/property_outline.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_radio.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Fills every record field from Latin-1 text and small numbers; the defaults leave the descriptor
// empty and the index, typing and restricted flags at zero, which the plain rows rely on.
ROutlineCodeRecord Entry(const char* name, uint8_t kind, const char* value, const char* descriptor = "",
                         uint8_t byIndex = 0, uint8_t typing = 0, uint8_t restricted = 0) {
    ROutlineCodeRecord r;
    r.Name = QString::fromLatin1(name);
    r.Kind = kind;
    r.Value = QString::fromLatin1(value);
    r.Descriptor = QString::fromLatin1(descriptor);
    r.ByIndex = byIndex;
    r.Typing = typing;
    r.Restricted = restricted;
    return r;
}

// A folder "Global" with a choice by index, a typed number with limits,
// a toggle, a button and a plain row; a second folder "Marker".
class PropertyOutline : public TouchKitTest {
protected:
    void SetUp() override {
        TouchKitTest::SetUp();
        sheet_ = new TTouchOutline;
        sheet_->resize(420, 260);
        sheet_->SetItemHeight(30);
        // Parent 0 puts the folder at the top level; WalkBranch and Delete below show this first
        // folder becomes item 1.
        const int global = Add(0, Entry("Global", okNone, ""));
        // The descriptor lists the choices split by bars, and byIndex 1 makes the stored value the
        // chosen item's number rather than its text.
        choice_ = Add(global, Entry("Step sequencing", okValueField, "0", "Manual|Auto|Random|IRN:0:10:0:0:0:0", 1));
        // Typing 1 lets the value be typed in place; the tests show this descriptor clamping 5000
        // to 1000 and adding uV after the name when the editor is laid out.
        number_ = Add(global, Entry("Trials", okValueField, "50", "|INN:0:5:0:1:1000:1:\"uV\"", 0, 1));
        toggle_ = Add(global, Entry("Save trials", okToggle, "False"));
        button_ = Add(global, Entry("Apply stimulus", okButton, "Apply"));
        plain_ = Add(global, Entry("Note", okNone, ""));
        Add(0, Entry("Marker", okNone, ""));
        sheet_->FullExpand();
        sheet_->OnDataChange = [this](QObject*, TTouchOutlineNode* n) { events_ << "change:" + n->Data()->GetString(-5); };
        sheet_->OnNodeToData = [this](QObject*, TTouchOutlineNode* n) { events_ << "data:" + n->Data()->GetString(-5); };
        sheet_->OnControlPush = [this](QObject*, TTouchOutlineNode* n) { events_ << "push:" + n->Data()->GetString(-5); };
        sheet_->show();
        QApplication::setActiveWindow(sheet_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet_));
    }
    void TearDown() override {
        delete sheet_;
        TouchKitTest::TearDown();
    }
    // Wraps the record in a new TOutlineCode for AddChildObject and returns the item number it
    // gives back, which GetItem takes later.
    int Add(int parent, const ROutlineCodeRecord& r) {
        return sheet_->AddChildObject(parent, r.Name, new TOutlineCode(r));
    }
    // Tests check editor visibility and geometry right after this, so the repaint follows the
    // selection; tests that change a stored value also repaint before looking at the editors
    // again.
    void Select(int index) {
        sheet_->SetSelectedItem(index);
        sheet_->repaint();
    }
    TOutlineCode* Code(int index) { return sheet_->GetItem(index)->Data(); }
    // A click five pixels inside the right end of a row, at its vertical middle, lands on that
    // row's live editor.
    QPoint RowRight(int index) {
        const QRect r = sheet_->RowRect(sheet_->NodeRow(sheet_->GetItem(index)));
        return QPoint(r.right() - 5, r.center().y());
    }

    TTouchOutline* sheet_ = nullptr;
    int choice_ = 0, number_ = 0, toggle_ = 0, button_ = 0, plain_ = 0;
    QStringList events_;
};

}  // namespace

// Each kind shows only its own editor: the edit field runs to the outline's last pixel column, the
// toggle is 30 pixels wide like the item height from SetUp, the button shows the stored text as
// caption, and a kind-0 row shows none.
TEST_F(PropertyOutline, LiveEditorsFollowTheSelectedRow) {
    Select(choice_);
    EXPECT_TRUE(sheet_->LiveEdit()->isVisible());
    EXPECT_FALSE(sheet_->LiveToggle()->isVisible());
    EXPECT_EQ(sheet_->LiveEdit()->geometry().right(), sheet_->width() - 1);
    EXPECT_EQ(sheet_->LiveEdit()->GetText(), "Manual");
    // The editor items come from the choice descriptor; a row with an empty descriptor has none.
    EXPECT_TRUE(sheet_->GetEditorItems(sheet_->GetItem(choice_)).startsWith("Manual|Auto|Random|IRN"));
    EXPECT_TRUE(sheet_->GetEditorItems(sheet_->GetItem(plain_)).isEmpty());
    SaveGrab(sheet_, "property_outline");

    Select(toggle_);
    EXPECT_FALSE(sheet_->LiveEdit()->isVisible());
    EXPECT_TRUE(sheet_->LiveToggle()->isVisible());
    EXPECT_EQ(sheet_->LiveToggle()->width(), 30);

    Select(button_);
    EXPECT_TRUE(sheet_->LiveButton()->isVisible());
    EXPECT_EQ(sheet_->LiveButton()->GetCaption(), "Apply");

    Select(plain_);  // kind 0: the label only
    EXPECT_FALSE(sheet_->LiveEdit()->isVisible());
    EXPECT_FALSE(sheet_->LiveToggle()->isVisible());
    EXPECT_FALSE(sheet_->LiveButton()->isVisible());
}

// Choosing item 2, Random, stores "2", and Change reports change before data.
TEST_F(PropertyOutline, ChoiceByIndexStoresTheItemNumber) {
    Select(choice_);
    sheet_->LiveEdit()->SetItemIndex(2);
    sheet_->LiveEdit()->Change();
    EXPECT_EQ(Code(choice_)->GetString(-4), "2");
    EXPECT_EQ(events_, (QStringList{"change:Step sequencing", "data:Step sequencing"}));
}

TEST_F(PropertyOutline, TypedValueIsClampedAndSameTextIsNoChange) {
    Select(number_);
    TTouchEdit* edit = sheet_->LiveEdit();
    EXPECT_FALSE(edit->ReadOnly());
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(edit->InPlaceEdit() && edit->InPlaceEdit()->isVisible());
    edit->InPlaceEdit()->setText("5000");
    QTest::keyClick(edit->InPlaceEdit(), Qt::Key_Return);
    EXPECT_EQ(Code(number_)->GetString(-4), "1000");  // the descriptor's maximum
    EXPECT_EQ(events_, (QStringList{"change:Trials", "data:Trials"}));

    // The same text is no change; the same text in another case is one
    // (texts such as file paths tell case apart).
    sheet_->setFocus();  // ends the typing
    // Processing events lets the focus change close the in-place edit, so SetText and Change below
    // act on the field directly.
    QApplication::processEvents();
    Code(number_)->SetString(-4, "abc");
    events_.clear();
    edit->SetText("abc");
    edit->Change();
    EXPECT_TRUE(events_.isEmpty());
    edit->SetText("ABC");
    edit->Change();
    // The comparison tells case apart, so ABC replaces abc and both callbacks run.
    EXPECT_EQ(Code(number_)->GetString(-4), "ABC");
    EXPECT_EQ(events_, (QStringList{"change:Trials", "data:Trials"}));
}

// A stored -1 selects no item and shows empty text, and showing it leaves the stored -1 untouched;
// a stored 1 then shows Auto.
TEST_F(PropertyOutline, StoredIndexMinusOneShowsNoItem) {
    Code(choice_)->SetString(-4, "-1");
    Select(choice_);
    EXPECT_EQ(sheet_->LiveEdit()->GetItemIndex(), -1);
    EXPECT_EQ(sheet_->LiveEdit()->GetText(), "");
    EXPECT_EQ(Code(choice_)->GetString(-4), "-1");
    Code(choice_)->SetString(-4, "1");
    Select(choice_);
    EXPECT_EQ(sheet_->LiveEdit()->GetText(), "Auto");
}

// The toggle flips within the word pair of its current value, True after False and Off after On,
// and every toggle or button press reports push, change and data in that order.
TEST_F(PropertyOutline, ToggleAndButtonAlwaysReport) {
    Select(toggle_);
    QTest::mouseClick(sheet_->LiveToggle(), Qt::LeftButton);
    EXPECT_EQ(Code(toggle_)->GetString(-4), "True");
    Code(toggle_)->SetString(-4, "On");
    sheet_->repaint();
    QTest::mouseClick(sheet_->LiveToggle(), Qt::LeftButton);
    EXPECT_EQ(Code(toggle_)->GetString(-4), "Off");
    events_.clear();
    QTest::mouseClick(sheet_->LiveToggle(), Qt::LeftButton);
    EXPECT_EQ(events_, (QStringList{"push:Save trials", "change:Save trials", "data:Save trials"}));
    events_.clear();
    Select(button_);
    QTest::mouseClick(sheet_->LiveButton(), Qt::LeftButton);
    EXPECT_EQ(events_, (QStringList{"push:Apply stimulus", "change:Apply stimulus", "data:Apply stimulus"}));
}

// One click at the right end of an unselected row both selects it and works its editor, so the
// toggle goes from False to True in a single press.
TEST_F(PropertyOutline, PressOnAnUnselectedRowReachesItsEditor) {
    Select(choice_);
    QTest::mouseClick(sheet_, Qt::LeftButton, {}, RowRight(toggle_));
    EXPECT_EQ(sheet_->GetSelectedItem(), toggle_);
    EXPECT_EQ(Code(toggle_)->GetString(-4), "True");
    EXPECT_EQ(events_, (QStringList{"push:Save trials", "change:Save trials", "data:Save trials"}));
}

// With rmAll no row gets a live editor: clicks change and report nothing, and the choice row is
// drawn as a picture in the palette's dark colour.
TEST_F(PropertyOutline, RestrictedRowsArePicturesOnly) {
    sheet_->RestrictedMode = rmAll;
    Select(toggle_);
    EXPECT_FALSE(sheet_->LiveToggle()->isVisible());
    QTest::mouseClick(sheet_, Qt::LeftButton, {}, RowRight(toggle_));
    EXPECT_EQ(Code(toggle_)->GetString(-4), "False");
    EXPECT_TRUE(events_.isEmpty());
    Select(choice_);
    EXPECT_FALSE(sheet_->LiveEdit()->isVisible());
    EXPECT_EQ(sheet_->PictureEdit()->GetColor(), QApplication::palette().color(QPalette::Dark));
    SaveGrab(sheet_, "property_outline_restricted");

    // With rmSelected only rows flagged by SetFlag(-6, 1) lose their editor; the unflagged choice
    // row keeps its edit field.
    sheet_->RestrictedMode = rmSelected;
    Code(toggle_)->SetFlag(-6, 1);
    Select(toggle_);
    EXPECT_FALSE(sheet_->LiveToggle()->isVisible());
    QTest::mouseClick(sheet_, Qt::LeftButton, {}, RowRight(toggle_));
    EXPECT_EQ(Code(toggle_)->GetString(-4), "False");
    Select(choice_);
    EXPECT_TRUE(sheet_->LiveEdit()->isVisible());
}

// A value too long for the space is left-justified and starts right where the label ends; a short
// value is centred again.
TEST_F(PropertyOutline, LongValueGetsExactlyTheFreeSpace) {
    Code(number_)->SetString(-4, QString(60, 'W'));
    Select(number_);
    TTouchEdit* edit = sheet_->LiveEdit();
    EXPECT_EQ(edit->GetAlignment(), TTouchPanel::taLeftJustify);
    // Level 2: indent 20, the leaf picture and 5 pixels, then name, units and a blank.
    const int limit = 20 + sheet_->PictureLeaf().width() + 5 + QFontMetrics(sheet_->font()).horizontalAdvance("TrialsuV ");
    EXPECT_EQ(edit->geometry().left(), limit);
    EXPECT_EQ(edit->geometry().right(), sheet_->width() - 1);
    Code(number_)->SetString(-4, "7");
    sheet_->repaint();
    EXPECT_EQ(edit->GetAlignment(), TTouchPanel::taCenter);
}

// WalkBranch from 0 visits nothing; from the first folder it visits the folder and its five rows
// in order, but not the second folder.
TEST_F(PropertyOutline, WalkBranchAndEvents) {
    QStringList walked;
    sheet_->OnDataToNode = [&](QObject*, TTouchOutlineNode* n) { walked << n->Data()->GetString(-5); };
    sheet_->WalkBranch(0, 1);
    EXPECT_TRUE(walked.isEmpty());
    sheet_->WalkBranch(1, 1);
    EXPECT_EQ(walked, (QStringList{"Global", "Step sequencing", "Trials", "Save trials", "Apply stimulus", "Note"}));
    sheet_->CollapseBranch(choice_);  // a leaf: from its parent
    EXPECT_FALSE(sheet_->GetItem(1)->Expanded());
    sheet_->ExpandBranch(1);
    EXPECT_TRUE(sheet_->GetItem(1)->Expanded());
    int rowChanges = 0;
    // The handler is set after the expand calls, so only the collapse is counted, and the count is
    // there once the repaint has run.
    sheet_->OnRowCountChange = [&](QObject*) { ++rowChanges; };
    sheet_->GetItem(1)->Collapse();
    sheet_->repaint();
    EXPECT_EQ(rowChanges, 1);
    sheet_->Clear();
    EXPECT_FALSE(sheet_->LiveEdit()->isVisible());
    EXPECT_EQ(sheet_->RowCount(), 0);
}

// With a data-edit handler set, focusing the typeable field calls the handler with its node
// instead of opening the in-place edit.
TEST_F(PropertyOutline, DataEditReplacesTheFieldsOwnEditing) {
    TTouchOutlineNode* asked = nullptr;
    sheet_->SetOnDataEdit([&](QObject*, TTouchOutlineNode* n) { asked = n; });
    Select(number_);
    sheet_->LiveEdit()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(asked, sheet_->GetItem(number_));
    EXPECT_FALSE(sheet_->LiveEdit()->InPlaceEdit() && sheet_->LiveEdit()->InPlaceEdit()->isVisible());
}

TEST_F(PropertyOutline, DeletingTheEditedNodeHidesTheLiveEditors) {
    Select(choice_);
    EXPECT_TRUE(sheet_->LiveEdit()->isVisible());
    sheet_->Delete(1);  // the folder with the edited row
    EXPECT_FALSE(sheet_->LiveEdit()->isVisible());
    sheet_->repaint();
    EXPECT_EQ(sheet_->RowCount(), 1);
}
