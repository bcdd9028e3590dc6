/*
 * Drives a touch outline widget with mouse clicks, keys and a batched update, checking its row
 * count, selected item and scroll position against a small tree. The fixture makes the widget
 * three rows tall, so the keys also test that the current row is kept in view.
 */
#include "touch_test_support.h"
#include "touchkit/touch_outline.h"

#include <QTest>

namespace {
class OutlineWidget : public TouchKitTest {
protected:
    void SetUp() override {
        TouchKitTest::SetUp();
        // Exactly three rows fit, so once four or five rows are expanded the outline has to
        // scroll.
        outline_.resize(240, 3 * outline_.GetItemHeight());
        // Leading tabs set each line's depth. Only Test and Markers are top-level, so two rows
        // show before anything is expanded.
        outline_.Lines().Assign({"Test", "\tStep 1", "\t\tChannel 1", "\tStep 2", "Markers", "\tN75", "\tP100"});
        outline_.show();
        QApplication::setActiveWindow(&outline_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&outline_));
    }
    QPoint RowPoint(int row) { return outline_.RowRect(row).center(); }
    TTouchCustomOutline outline_;
};
}  // namespace

TEST_F(OutlineWidget, PointerAndKeysWorkOnTheRows) {
    EXPECT_FALSE(outline_.PicturePlus().isNull());
    EXPECT_FALSE(outline_.PictureLeaf().isNull());
    EXPECT_EQ(outline_.RowCount(), 2);
    QTest::mouseDClick(&outline_, Qt::LeftButton, {}, RowPoint(0));
    EXPECT_EQ(outline_.RowCount(), 4);
    // Item numbers here run one ahead of rows in list order: row 0 is item 1, and Channel 1 is
    // item 3.
    EXPECT_EQ(outline_.GetSelectedItem(), 1);
    QTest::mouseClick(&outline_, Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(outline_.GetSelectedItem(), 2);
    QTest::keyClick(&outline_, Qt::Key_Plus);
    EXPECT_EQ(outline_.RowCount(), 5);
    QTest::keyClick(&outline_, Qt::Key_Right);
    EXPECT_EQ(outline_.GetSelectedItem(), 3);
    QTest::keyClick(&outline_, Qt::Key_End);
    // End selects Markers, the last of the five visible rows, which is item 5 in list order.
    EXPECT_EQ(outline_.GetSelectedItem(), 5);
    // Three rows fit: the current row is kept in view.
    EXPECT_EQ(outline_.TopRow(), outline_.Row() - outline_.VisibleRowCount() + 1);
    QTest::keyClick(&outline_, Qt::Key_Home);
    EXPECT_EQ(outline_.TopRow(), 0);
    SaveGrab(&outline_, "outline_tree");
    outline_.SetPicture(TTouchCustomOutline::piLeaf, QPixmap());
    EXPECT_TRUE(outline_.PictureLeaf().isNull());
    EXPECT_EQ(outline_.UserPictureMarks(), 1 << TTouchCustomOutline::piLeaf);
}

TEST_F(OutlineWidget, PaintingDuringAnUpdateIsSafe) {
    outline_.FullExpand();
    outline_.BeginUpdate();
    outline_.Delete(5);  // Markers with its children
    // What is left is Test and Step 2, the two rows counted once EndUpdate runs.
    outline_.Delete(2);
    outline_.repaint();  // the row count is still the old one
    outline_.EndUpdate();
    outline_.repaint();
    EXPECT_EQ(outline_.RowCount(), 2);
}
