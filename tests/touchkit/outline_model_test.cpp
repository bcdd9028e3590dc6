/*
 * Exercises TOutlineModel through its public calls: item numbering in depth-first order, visible
 * rows as items expand and collapse, deletion, the depth limit, loading and saving the text form,
 * key handling and full paths. RecordingOutline captures reported errors and beeps instead of
 * showing them. Tests can therefore tell errors reported through ShowOutlineError, which land in
 * errors, from errors thrown as EOutlineError, which ErrorOf catches. Load and Save run the
 * model's stream methods over an in-memory QBuffer. Shape flattens the tree through Lines() into
 * one string that is easy to compare.
 */
#include "core/message_hook.h"
#include "support/test_support.h"
#include "touchkit/outline_code_record.h"
#include "touchkit/outline_model.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// The model with its error reports and beeps recorded.
class RecordingOutline : public TOutlineModel {
public:
    // Each message passed to ShowOutlineError, in call order; tests compare it with the exact list
    // of expected reports.
    QStringList errors;
    // Counts Beep calls, which key handling makes when a move has nowhere to go.
    int beeps = 0;

protected:
    void ShowOutlineError(const QString& message) override { errors << message; }
    void Beep() override { ++beeps; }
};

// Returns the message of an EOutlineError the action throws, or an empty string when it returns
// normally; any other exception type propagates out of the test.
QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EOutlineError& e) {
        return e.Message();
    }
    return QString();
}

void Load(TOutlineModel& outline, const QByteArray& bytes) {
    // The buffer lives only for this call and is opened read-only, so the model reads exactly the
    // given bytes.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    outline.LoadFromStream(buffer);
}

QByteArray Save(TOutlineModel& outline) {
    QBuffer buffer;
    // Opened write-only with no data beforehand, so the result holds only what SaveToStream wrote.
    buffer.open(QIODevice::WriteOnly);
    outline.SaveToStream(buffer);
    return buffer.data();
}

// "A B ..." texts in depth-first order with their levels.
QString Shape(TOutlineModel& outline) {
    // Joining with '|' keeps each line's leading tabs, so "A|\tC" reads as C being a child of A.
    return outline.Lines().ToStringList().join(QLatin1Char('|'));
}

}  // namespace

TEST(OutlineModel, EmptyOutline) {
    RecordingOutline outline;
    EXPECT_EQ(outline.GetItemCount(), 0);
    EXPECT_EQ(outline.RowCount(), 0);
    // Index 1 and index 0 give different messages, and both are thrown rather than reported, which
    // leaves errors empty until the AddChild below.
    EXPECT_EQ(ErrorOf([&] { outline.GetItem(1); }), "Outline index not found");
    EXPECT_EQ(ErrorOf([&] { outline.GetItem(0); }), "Invalid outline index");
    EXPECT_EQ(ErrorOf([&] { outline.Delete(0); }), "Invalid outline index");
    EXPECT_EQ(ErrorOf([&] { outline.SetSelectedItem(0); }), "Invalid selection");
    EXPECT_EQ(ErrorOf([&] { outline.SetCurItem(-1); }), "Invalid value for current item");
    // An empty search text finds nothing and returns 0 instead of throwing.
    EXPECT_EQ(outline.GetTextItem(QString()), 0);
    // AddChild with a bad parent does not throw: it reports through ShowOutlineError and returns
    // 0, so errors ends up holding exactly this one message.
    EXPECT_EQ(outline.AddChild(-1, "x"), 0);
    EXPECT_EQ(outline.errors, QStringList{"Invalid outline index"});
}

TEST(OutlineModel, NumberingAndRows) {
    RecordingOutline outline;
    EXPECT_EQ(outline.AddChild(0, "A"), 1);
    EXPECT_EQ(outline.AddChild(0, "B"), 2);
    EXPECT_EQ(outline.AddChild(1, "C"), 2);  // child of A moves B on
    EXPECT_EQ(outline.GetItem(1)->Text(), "A");
    EXPECT_EQ(outline.GetItem(2)->Text(), "C");
    EXPECT_EQ(outline.GetItem(3)->Text(), "B");
    // While A is collapsed only the two top-level items are rows; expanding A adds C as row 1.
    EXPECT_EQ(outline.RowCount(), 2);
    outline.GetItem(1)->Expand();
    EXPECT_EQ(outline.RowCount(), 3);
    EXPECT_EQ(outline.VisibleNode(1)->Text(), "C");
    EXPECT_EQ(outline.GetTextItem("B"), 3);
    // Text lookup is case-sensitive: "b" does not find B.
    EXPECT_EQ(outline.GetTextItem("b"), 0);

    // Insert before A, sibling after C, and numbering follows.
    EXPECT_EQ(outline.Insert(1, "Z"), 1);
    // Add(3, ...) puts D after C as a sibling, so D takes index 4 and B moves on to 5.
    EXPECT_EQ(outline.Add(3, "D"), 4);
    EXPECT_EQ(Shape(outline), "Z|A|\tC|\tD|B");
    // Children are walked by item index; GetNextChild gives -1 after the last child, and
    // GetLastIndex gives the index of A's last descendant, D.
    EXPECT_EQ(outline.GetItem(2)->GetFirstChild(), 3);
    EXPECT_EQ(outline.GetItem(2)->GetNextChild(3), 4);
    EXPECT_EQ(outline.GetItem(2)->GetNextChild(4), -1);
    EXPECT_EQ(outline.GetItem(2)->GetLastIndex(), 4);
    EXPECT_EQ(outline.GetItemCount(), 5);
    EXPECT_EQ(outline.errors, QStringList());
}

TEST(OutlineModel, BlockInsertNumbersAtTheEnd) {
    RecordingOutline outline;
    // Updates nest: rows are counted only after the outer EndUpdate.
    outline.BeginUpdate();
    outline.BeginUpdate();
    // Every fifth item is a new top-level item and each other item is a child of the one added
    // just before it, so the 50 items form 10 top-level chains and 10 rows while collapsed.
    for (int i = 0; i < 50; ++i) outline.AddChild(i % 5 == 0 ? 0 : outline.GetItemCount(), QString::number(i));
    outline.EndUpdate();
    EXPECT_EQ(outline.RowCount(), 0);  // still updating
    outline.EndUpdate();
    EXPECT_EQ(outline.RowCount(), 10);
    // Because each new item goes under the last one, depth-first order equals insertion order, so
    // item i holds the text i-1.
    for (int i = 1; i <= 50; ++i) EXPECT_EQ(outline.GetItem(i)->Text(), QString::number(i - 1));
}

TEST(OutlineModel, ExpandCollapseAndEvents) {
    RecordingOutline outline;
    // Assign builds the tree from tab-indented lines, one tab per level below the top.
    outline.Lines().Assign({"A", "\tB", "\t\tC", "D"});
    QList<int> expanded, collapsed;
    outline.OnExpand = [&](QObject*, int i) { expanded << i; };
    outline.OnCollapse = [&](QObject*, int i) { collapsed << i; };
    // B sits under a collapsed A, so expanding B directly throws.
    EXPECT_EQ(ErrorOf([&] { outline.GetItem(2)->Expand(); }), "Parent must be expanded");
    outline.FullExpand();
    // FullExpand fires OnExpand only for the items that have children, A and B.
    EXPECT_EQ(expanded, (QList<int>{1, 2}));
    EXPECT_EQ(outline.RowCount(), 4);
    outline.SetSelectedItem(3);
    // With everything expanded, C (item 3) is the third visible row, which is row 2 counting from
    // 0.
    EXPECT_EQ(outline.Row(), 2);
    outline.GetItem(1)->Collapse();
    EXPECT_EQ(collapsed, (QList<int>{1}));  // B collapses quietly
    EXPECT_FALSE(outline.GetItem(2)->Expanded());
    EXPECT_EQ(outline.RowCount(), 2);
    EXPECT_EQ(outline.GetSelectedItem(), 1);  // the visible ancestor
    EXPECT_EQ(outline.Row(), 0);
    outline.FullExpand();
    outline.FullCollapse();
    // After FullCollapse only the two top-level rows remain.
    EXPECT_EQ(outline.RowCount(), 2);
}

TEST(OutlineModel, DeleteKeepsCountsAndCollapsesEmptyParent) {
    RecordingOutline outline;
    outline.Lines().Assign({"A", "\tB", "C", "\tE", "\t\tF"});
    outline.FullExpand();
    EXPECT_EQ(outline.RowCount(), 5);
    outline.SetCurItem(5);
    outline.Delete(2);  // B, the only child of A
    // Deleting A's only child leaves A collapsed and without items, and the row count drops from 5
    // to 4.
    EXPECT_FALSE(outline.GetItem(1)->Expanded());
    EXPECT_FALSE(outline.GetItem(1)->HasItems());
    EXPECT_EQ(outline.RowCount(), 4);
    EXPECT_EQ(Shape(outline), "A|C|\tE|\t\tF");
    outline.SetSelectedItem(4);
    outline.Delete(3);  // E with F, the selection among them
    EXPECT_EQ(outline.RowCount(), 2);
    // Deleting E takes its descendant F with it, leaving two items.
    EXPECT_EQ(outline.GetItemCount(), 2);
    EXPECT_EQ(outline.GetSelectedItem(), 2);  // re-picked from the grid row (C)
    // An index past the end throws instead of reporting.
    EXPECT_EQ(ErrorOf([&] { outline.Delete(7); }), "Outline index not found");
}

TEST(OutlineModel, MaximumDepth) {
    RecordingOutline outline;
    int index = 0;
    // Each new item is a child of the previous one, so the levels run from 1 to 256.
    for (int level = 1; level <= 256; ++level) index = outline.AddChild(index, "n");
    EXPECT_EQ(outline.GetItem(index)->Level(), 256);
    // Level 257 is refused by a report, not a throw: the call returns 0 and the item count stays
    // at 256.
    EXPECT_EQ(outline.AddChild(index, "too deep"), 0);
    EXPECT_EQ(outline.errors, QStringList{"Maximum outline depth exceeded"});
    EXPECT_EQ(outline.GetItemCount(), 256);
}

TEST(OutlineModel, TextFormRoundTrip) {
    RecordingOutline outline;
    // Includes a non-ASCII character and a child line that holds only its tab, to test encoding
    // and empty texts.
    outline.Lines().Assign({"Root one", QString("\tChild ") + QChar(0xe9), "\t\tGrand child", "\tSecond", "Root two", "\t"});
    const QByteArray saved = Save(outline);
    // Saved lines end in CRLF, carry one tab per level below the top, and hold the accented
    // character as the single byte shown.
    EXPECT_EQ(saved, QByteArray("Root one\r\n\tChild \xe9\r\n\t\tGrand child\r\n\tSecond\r\nRoot two\r\n\t\r\n"));
    RecordingOutline again;
    Load(again, saved);
    EXPECT_EQ(Shape(again), Shape(outline));
    EXPECT_EQ(Save(again), saved);
    // A freshly loaded outline is fully collapsed with the first item selected.
    EXPECT_EQ(again.RowCount(), 2);
    EXPECT_EQ(again.GetSelectedItem(), 1);
}

TEST(OutlineModel, LoadCases) {
    struct Case {
        QByteArray bytes;
        QString shape;
        QString error;
    };
    // The rules these cases show: only CR or CRLF ends a line, so a bare LF stays inside one text;
    // the 0x1a byte ends the input; each line may go at most one level deeper than the one before,
    // otherwise "File load error" is thrown and the earlier lines are kept; a file may start one
    // level deep, which then counts as the top, but not two; leading spaces count like tabs; a
    // line of 4095 characters loads and one of 4096 fails.
    const std::vector<Case> cases = {
        {"A\r\n\tB\r\nC\r\n", "A|\tB|C", ""},
        {"A\r\n\t\tB\r\n", "A", "File load error"},
        {"\t\tA\r\n", "", "File load error"},
        {"A\nB\nC", "A\nB\nC", ""},
        {"A\rB\r\n\tC\x1a" "D\r\n", "A|B|\tC", ""},
        {"\tA\r\n\tB\r\n", "A|B", ""},
        {"A\r\n\tB\r\n\t\tC\r\nD\r\n\t\t\tE\r\n", "A|\tB|\t\tC|D", "File load error"},
        {" A\r\n  B\r\n", "A|\tB", ""},
        {"", "", ""},
        {QByteArray(4095, 'x'), QString(4095, 'x'), ""},
        {"A\r\n" + QByteArray(4096, 'x') + "\r\n", "A", "Line too long"},
    };
    for (const Case& c : cases) {
        RecordingOutline outline;
        // Each failure message carries the first 40 bytes of its case, to show which case failed.
        EXPECT_EQ(ErrorOf([&] { Load(outline, c.bytes); }), c.error) << c.bytes.left(40).constData();
        EXPECT_EQ(Shape(outline), c.shape) << c.bytes.left(40).constData();
    }
}

TEST(OutlineModel, LinesAddAllowsOneExtraTab) {
    RecordingOutline outline;
    outline.Lines().Assign({"A", "\t\tB", "\tC", "D"});
    // Assign accepts B two tabs under A and makes it a child one level down.
    EXPECT_EQ(Shape(outline), "A|\tB|\tC|D");
    EXPECT_EQ(outline.Lines().Add("\t\tE"), 4);  // one tab deeper than D: its child
    // Four tabs under D is more than one level deeper, so Add throws.
    EXPECT_EQ(ErrorOf([&] { outline.Lines().Add("\t\t\t\tF"); }), "File load error");
    EXPECT_EQ(Shape(outline), "A|\tB|\tC|D|\tE");
}

TEST(OutlineModel, KeysAndCharacters) {
    RecordingOutline outline;
    outline.Lines().Assign({"A", "\tA1", "\tA2", "\t\tA21", "B"});
    // Clicking row 0 selects A, and '*' then expands everything, giving five rows.
    outline.ClickRow(0);
    outline.CharTyped('*');
    EXPECT_EQ(outline.RowCount(), 5);
    outline.KeyPressed(Qt::Key_Down, {});  // row 1: A1
    EXPECT_EQ(outline.GetSelectedItem(), 2);
    outline.KeyPressed(Qt::Key_Up, Qt::ControlModifier);  // first sibling: beep
    EXPECT_EQ(outline.beeps, 1);
    EXPECT_EQ(outline.GetSelectedItem(), 2);
    // Ctrl+Down moves to the next sibling, A2.
    outline.KeyPressed(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(outline.GetSelectedItem(), 3);
    // Right on an expanded item moves to its first child, A21; Right again on a leaf beeps.
    outline.KeyPressed(Qt::Key_Right, {});
    EXPECT_EQ(outline.GetSelectedItem(), 4);
    outline.KeyPressed(Qt::Key_Right, {});
    EXPECT_EQ(outline.beeps, 2);
    // Left moves to the parent, Home to the first item, and Left on a top-level item beeps.
    outline.KeyPressed(Qt::Key_Left, {});
    EXPECT_EQ(outline.GetSelectedItem(), 3);
    outline.KeyPressed(Qt::Key_Home, {});
    EXPECT_EQ(outline.GetSelectedItem(), 1);
    outline.KeyPressed(Qt::Key_Left, {});
    EXPECT_EQ(outline.beeps, 3);
    outline.KeyPressed(Qt::Key_End, {});
    EXPECT_EQ(outline.GetSelectedItem(), 5);
    outline.KeyPressed(Qt::Key_Home, {});
    // Collapsing A also collapses A2 quietly, so '+' then expands only one level: A, A1, A2, B.
    outline.KeyPressed(Qt::Key_Return, {});  // collapses A
    EXPECT_EQ(outline.RowCount(), 2);
    outline.CharTyped('+');
    EXPECT_EQ(outline.RowCount(), 4);
    outline.CharTyped('-');
    // Ctrl+keypad '*' expands every level again, giving five rows.
    outline.KeyPressed(Qt::Key_Asterisk, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(outline.RowCount(), 5);
    outline.ClickRow(4);
    // Row 4 is B, a leaf, so double-clicking it leaves the rows as they are; double-clicking A
    // collapses it.
    outline.DoubleClicked();  // a leaf: nothing to toggle
    outline.ClickRow(0);
    outline.DoubleClicked();
    EXPECT_EQ(outline.RowCount(), 2);
}

TEST(OutlineModel, FullPathAndEquality) {
    RecordingOutline outline;
    auto code = [](const char* name) {
        // GetFullPath joins the strings held by these codes, not the item texts "a" and "b", with
        // ItemSeparator between them.
        auto* c = new TOutlineCode;
        c->SetString(-5, name);
        return c;
    };
    const int a = outline.AddChildObject(0, "a", code("Stimulus"));
    const int b = outline.AddChildObject(a, "b", code("Colour"));
    outline.ItemSeparator = "/";
    EXPECT_EQ(outline.GetItem(b)->GetFullPath(), "Stimulus/Colour");
    EXPECT_EQ(outline.GetItem(a)->GetFullPath(), "Stimulus");
    // The root has no code, so its path is empty.
    EXPECT_EQ(outline.RootNode()->GetFullPath(), "");
    EXPECT_TRUE(outline.GetItem(a)->IsEqual(*outline.GetItem(a)));
    EXPECT_FALSE(outline.GetItem(a)->IsEqual(*outline.GetItem(b)));
    TOutlineCode* old = outline.Lines().SetObject(1, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetString(-5), "Colour");
    delete old;
}

TEST(OutlineModel, DeletingDuringAnUpdate) {
    RecordingOutline outline;
    outline.Lines().Assign({"A", "B", "C", "D"});
    // Row 3 is D, item 4, so the selection is among the items deleted below.
    outline.ClickRow(3);
    outline.BeginUpdate();
    outline.Delete(4);
    outline.Delete(3);
    outline.Delete(2);
    // After D, C and B are deleted inside one update, the selection falls back to A once the
    // update ends.
    outline.EndUpdate();
    EXPECT_EQ(outline.RowCount(), 1);
    EXPECT_EQ(outline.GetSelectedItem(), 1);
    EXPECT_EQ(Shape(outline), "A");
}
