/*
 * Tests the path helpers and the folder, file, filter and drive controls that work together. The
 * folder list feeds a file list and a panel caption, a filter sets the file list's mask, and the
 * drive chooser moves the folder list. The fixture builds a folder of files and subfolders, keeps
 * its canonical path, and checks in TearDown that none of this moved the working folder.
 */
#include "core/tamrix_error.h"
#include "touch_test_support.h"
#include "touchkit/file_controls.h"
#include "touchkit/file_paths.h"
#include "touchkit/touch_panel.h"

#include <QDir>
#include <QTest>

namespace {

// a.txt, b.TXT, c.csv, readme.EXE, noext, .hidden and the folders sub1
// (with inner.txt), Sub2 and alpha.
class FileControls : public TouchKitTest {
protected:
    void SetUp() override {
        TouchKitTest::SetUp();
        for (const char* name : {"a.txt", "b.TXT", "c.csv", "readme.EXE", "noext", ".hidden"})
            data_.Write(QString::fromLatin1(name), "x");
        QDir dir(data_.Path());
        for (const char* name : {"sub1", "Sub2", "alpha", "sub1/deeper"}) dir.mkpath(QString::fromLatin1(name));
        data_.Write(QStringLiteral("sub1/inner.txt"), "y");
        root_ = QFileInfo(data_.Path()).canonicalFilePath();
        cwd_ = QDir::currentPath();
    }
    void TearDown() override {
        EXPECT_EQ(QDir::currentPath(), cwd_) << "the working folder never changes";
        TouchKitTest::TearDown();
    }
    // Collects the shown texts of a list in order, for whole-list comparisons.
    QStringList Texts(QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    }
    TestFolder data_;
    QString root_;
    QString cwd_;
};

}  // namespace

TEST(FilePaths, JoinCountAndSplit) {
    EXPECT_EQ(JoinPath("/data", "a.txt"), "/data/a.txt");
    // At the root no second separator is added.
    EXPECT_EQ(JoinPath("/", "a.txt"), "/a.txt");
    // Counts the three forward slashes in this path.
    EXPECT_EQ(CountBackslashes("/data/tests/x"), 3);
    EXPECT_EQ(TrimFolder("/data/"), "/data");
    // The root keeps its separator.
    EXPECT_EQ(TrimFolder("/"), "/");
    // Even for a volume that does not exist, the text starts with a bracket.
    EXPECT_EQ(VolumeLabelText("/nonexistent-volume-xyz", true).left(1), "[");
}

TEST_F(FileControls, SplitFilePathCases) {
    struct Case {
        QString text, folder, file;
    };
    // The name of an existing folder, bare or in brackets, or a name that does not exist, becomes
    // the folder with no file. A wildcard or a file name stays as the file part, and .. is
    // resolved.
    const std::vector<Case> cases = {
        {"a.txt", root_, "a.txt"},
        {"sub1", root_ + "/sub1", ""},
        {"[sub1]", root_ + "/sub1", ""},
        {"*.txt", root_, "*.txt"},
        {"sub1/inner.txt", root_ + "/sub1", "inner.txt"},
        {"missing", root_ + "/missing", ""},
        {root_ + "/sub1/../c.csv", root_, "c.csv"},
    };
    for (const Case& c : cases) {
        QString volume, folder, file;
        SplitFilePath(c.text, root_, volume, folder, file);
        EXPECT_EQ(folder, c.folder) << c.text.toStdString();
        EXPECT_EQ(file, c.file) << c.text.toStdString();
        EXPECT_EQ(volume, VolumeOf(root_));
    }
}

TEST_F(FileControls, FolderListShowsPathThenSortedSubfolders) {
    TTouchDirectory dirs;
    TTouchFile files;
    TTouchPanel panel;
    dirs.SetFileList(&files);
    dirs.SetDirPanel(&panel);
    int changes = 0;
    dirs.OnChange = [&](QObject*) { ++changes; };
    dirs.SetDirectory(root_ + "/sub1");
    EXPECT_EQ(changes, 1);
    const QString volume = VolumeOf(root_);
    // Items are the volume, each folder of the path, and then the subfolders; the current row is
    // the folder itself.
    const QStringList parts = (root_ + "/sub1").mid(volume.size()).split('/', Qt::SkipEmptyParts);
    QStringList expected = QStringList{volume} + parts;
    expected << "deeper";
    EXPECT_EQ(Texts(&dirs), expected);
    EXPECT_EQ(dirs.currentRow(), parts.size());
    EXPECT_EQ(dirs.ItemPath(0), volume);
    EXPECT_EQ(dirs.ItemPath(parts.size()), root_ + "/sub1");
    EXPECT_EQ(dirs.ItemPath(parts.size() - 1), root_);
    EXPECT_EQ(dirs.ItemPath(parts.size() + 1), root_ + "/sub1/deeper");
    EXPECT_EQ(panel.GetCaption(), root_ + "/sub1");
    EXPECT_EQ(Texts(&files), QStringList{"inner.txt"});

    // Up one level by the path item, then the subfolders come sorted.
    dirs.setCurrentRow(parts.size() - 1);
    // Opening the item one above the current row moves to the parent folder, whose subfolders sort
    // without regard to case, and the file list follows.
    dirs.OpenSelected();
    EXPECT_EQ(dirs.Directory(), root_);
    EXPECT_EQ(Texts(&dirs).mid(parts.size()), (QStringList{"alpha", "sub1", "Sub2"}));
    EXPECT_EQ(files.Directory(), root_);

    // A missing folder throws and leaves the list where it was.
    EXPECT_THROW(dirs.SetDirectory(root_ + "/missing"), ETAMRIXERROR);
    EXPECT_EQ(dirs.Directory(), root_);
    dirs.ApplyPath("sub1/inner.txt");  // the file part is not used
    EXPECT_EQ(dirs.Directory(), root_ + "/sub1");
}

TEST_F(FileControls, FileListMasksGlyphsAndEdit) {
    TTouchFile files;
    TTouchEdit edit;
    files.SetFileEdit(&edit);
    files.SetDirectory(root_);
    // The hidden file is left out and the names come sorted.
    EXPECT_EQ(Texts(&files), (QStringList{"a.txt", "b.TXT", "c.csv", "noext", "readme.EXE"}));
    // Masks split on ';' and match without regard to case, so *.TXT takes a.txt.
    files.SetMask("*.TXT;*.csv;a.*");
    EXPECT_EQ(Texts(&files), (QStringList{"a.txt", "b.TXT", "c.csv"}));
    EXPECT_EQ(TTouchFile::GlyphFor("readme.EXE"), "BEXECUTABLE");
    EXPECT_EQ(TTouchFile::GlyphFor("a.txt"), "BUNKNOWNFILE");
    int changes = 0;
    files.OnChange = [&](QObject*) { ++changes; };
    files.SelectName("c.csv");
    EXPECT_EQ(edit.GetText(), "c.csv");
    EXPECT_EQ(changes, 1);
    files.SelectName("C.CSV");  // names are case-sensitive here
    // No row matches, yet the edit keeps c.csv.
    EXPECT_EQ(files.currentRow(), -1);
    EXPECT_EQ(edit.GetText(), "c.csv");
    // File type 0 shows no files.
    files.SetFileType(0);
    EXPECT_EQ(files.count(), 0);
}

TEST_F(FileControls, FilterChoicesSetTheMask) {
    TTouchFilter filter;
    TTouchFile files;
    filter.SetFileList(&files);
    files.SetDirectory(root_);
    filter.SetFilter(
        "All Files (*.*)|*.*|Text Files (*.TXT)|*.TXT|CSV Files (*.CSV)|*.CSV|PRN Files (*.PRN)|*.PRN");
    EXPECT_EQ(filter.Items(),
              (QStringList{"All Files (*.*)", "Text Files (*.TXT)", "CSV Files (*.CSV)", "PRN Files (*.PRN)"}));
    filter.SetItemIndex(1);
    filter.Change();
    EXPECT_EQ(files.Mask(), "*.TXT");
    EXPECT_EQ(Texts(&files), (QStringList{"a.txt", "b.TXT"}));
    filter.SetItemIndex(-1);
    EXPECT_EQ(filter.GetMask(), "*.PRN");  // nothing chosen: the last
    // An empty filter gives the mask *.*.
    filter.SetFilter("");
    EXPECT_EQ(filter.GetMask(), "*.*");
}

TEST_F(FileControls, DriveChooserMovesTheFolderList) {
    TTouchDrive drives;
    TTouchDirectory dirs;
    drives.SetDirList(&dirs);
    ASSERT_FALSE(drives.Volumes().isEmpty());
    EXPECT_EQ(drives.Items().size(), drives.Volumes().size());
    dirs.SetDirectory(root_);
    const QString here = VolumeOf(root_);
    // Switching is tried only when "/" is listed and root_ lies on a volume other than "/".
    const int other = drives.Volumes().indexOf("/") >= 0 && here != "/" ? drives.Volumes().indexOf("/") : -1;
    if (other >= 0) {
        drives.SetItemIndex(other);
        drives.Change();
        EXPECT_EQ(dirs.Directory(), "/");
        drives.SetDrive(here);
        EXPECT_EQ(dirs.Directory(), root_);  // back to the last folder there
    }
    // Upper case is checked on the label part, from " [" onward.
    drives.SetTextCase(tcUpperCase);
    for (const QString& item : drives.Items()) {
        const QString label = item.mid(item.indexOf(" ["));
        EXPECT_EQ(label, label.toUpper());
    }
}
