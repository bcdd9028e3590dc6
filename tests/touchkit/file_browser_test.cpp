/*
 * Drives the file browser form as an operator would, clicking buttons by caption and answering its
 * modal boxes through WhenModal handlers queued before the click that raises them. Each test works
 * in a fresh folder of eleven files and a subfolder, with the form pointed at it through SetValue.
 * TearDown deletes the form and checks that the working folder is unchanged. The tests cover what
 * showing sets up, the Ok and Cancel results, and delete, rename and copy with their refusals,
 * plus the repeating scroll button driven by calling TimerTimer directly.
 */
#include "core/program_folder.h"
#include "support/swapped_calls.h"
#include "touch_test_support.h"
#include "touchkit/file_browser.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_panel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>

#include <sys/stat.h>

namespace {

// Types a name the way the operator does: into the open edit box when the
// field has one.
void SetName(TBrowseForm* form, const QString& name) {
    // When the field's in-place editor is open, the text goes into it as typing would; otherwise
    // the field's own text is set.
    if (form->FileEdit->InPlaceEdit() && form->FileEdit->InPlaceEdit()->isVisible())
        form->FileEdit->InPlaceEdit()->setText(name);
    else
        form->FileEdit->SetText(name);
}

void ClickCaption(QWidget* form, const QString& caption) {
    // Only a visible button with exactly that text is clicked, and only the first one found; if
    // none is found, a test failure is added rather than the test aborting.
    for (TTouchBtn* b : form->findChildren<TTouchBtn*>())
        if (b->isVisible() && b->text() == caption) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button " << caption.toStdString();
}

// Answers the next message box with the button of that caption and keeps its text.
void Answer(const QString& caption, QString* text = nullptr) {
    // The handler is queued before the click that opens the box and runs once the box is modal;
    // the caption is captured by value and the text by pointer.
    WhenModal([caption, text](QWidget* w) {
        auto* box = qobject_cast<TMessageForm*>(w);
        ASSERT_NE(box, nullptr);
        if (text) *text = box->MessageText();
        ClickCaption(w, caption);
    });
}

// Fills the nested name dialog and ends it with Ok or Cancel; then runs next.
void NameDialog(const QString& name, const QString& button, QString* caption = nullptr,
                std::function<void()> next = {}) {
    // next runs after the name is typed and before the button is clicked, so it can queue the
    // handler for a box that pressing the button will raise.
    WhenModal([=](QWidget* w) {
        auto* form = qobject_cast<TBrowseForm*>(w);
        ASSERT_NE(form, nullptr);
        if (caption) *caption = form->windowTitle();
        EXPECT_FALSE(form->OptionsGroup->isVisible());
        SetName(form, name);
        if (next) next();
        ClickCaption(form, button);
    });
}

class FileBrowser : public TouchKitTest {
protected:
    void SetUp() override {
        TouchKitTest::SetUp();
        // Eight .txt files, three files without that extension and a subfolder, so the text filter
        // shows 8 and All Files shows 11.
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt", "noext",
                                 "noext.COL", "old.COL"})
            data_.Write(QString::fromLatin1(name), name);
        QDir(data_.Path()).mkpath(QStringLiteral("sub"));
        // The canonical path is used so that expected paths match the resolved ones the form
        // reports.
        root_ = QFileInfo(data_.Path()).canonicalFilePath();
        cwd_ = QDir::currentPath();
        form_ = new TBrowseForm;
        // Value 2 is the folder, given here with a trailing separator; value 0 is the filter
        // string.
        form_->SetValue(2, root_ + "/");
        form_->SetValue(0, "Text (*.txt)|*.txt");
    }
    void TearDown() override {
        delete form_;
        EXPECT_EQ(QDir::currentPath(), cwd_);
        TouchKitTest::TearDown();
    }
    void Show(const QString& name) {
        form_->SetValue(1, name);
        form_->show();
    }
    QString Read(const QString& name) { return QString::fromLatin1(data_.Read(name)); }
    TestFolder data_;
    QString root_, cwd_;
    TBrowseForm* form_ = nullptr;
};

}  // namespace

TEST_F(FileBrowser, ShowingSetsFolderFilterAndName) {
    form_->FilterIndex = 0;
    form_->DefaultExt = ".COL";
    Show("b.txt");
    EXPECT_EQ(form_->GetValue(2), root_);  // the trailing separator goes
    EXPECT_EQ(form_->FilterList->Items(), (QStringList{"Text (*.txt)", "All Files (*.*)"}));
    EXPECT_EQ(form_->FileList->count(), 8);
    EXPECT_EQ(form_->GetValue(1), "b.txt");
    EXPECT_EQ(form_->GetValue(3), root_ + "/b.txt");
    // Value 3 joins the folder and the name. DefaultExt is added only to a name with no extension,
    // and an absolute name keeps its own folder.
    form_->FileEdit->SetText("report");
    EXPECT_EQ(form_->GetValue(3), root_ + "/report.COL");
    form_->FileEdit->SetText("/elsewhere/x");
    EXPECT_EQ(form_->GetValue(3), "/elsewhere/x.COL");
    form_->FileEdit->SetText("");
    EXPECT_EQ(form_->GetValue(3), "");
    EXPECT_EQ(form_->GetValue(4), ".COL");
    EXPECT_EQ(form_->GetFilterIndex(0), 0);
    EXPECT_EQ(form_->GetFilterIndex(1), 0);
    EXPECT_FALSE(form_->DirPanel->GetCaption().isEmpty());
    SaveGrab(form_, "file_browser");

    // Choosing a file and the second filter.
    form_->FilterList->SetItemIndex(1);
    form_->FilterList->Change();
    EXPECT_EQ(form_->FileList->count(), 11);
    EXPECT_EQ(form_->GetFilterIndex(0), 1);
    // Row 2 is c.txt, after a.txt and b.txt.
    form_->FileList->setCurrentRow(2);
    ClickCaption(form_, "Select");
    EXPECT_EQ(form_->GetValue(1), "c.txt");
}

TEST_F(FileBrowser, UnusableFolderFallsBackToProgramFolder) {
    form_->SetValue(2, root_ + "/missing");
    Show("");
    // A folder that does not exist is replaced by the program folder.
    EXPECT_EQ(form_->GetValue(2), QFileInfo(ProgramFolder()).canonicalFilePath());
}

TEST_F(FileBrowser, OkAndCancelAnswer) {
    Show("a.txt");
    ClickCaption(form_, "Ok");
    EXPECT_EQ(form_->result(), 1);
    form_->show();
    ClickCaption(form_, "Cancel");
    EXPECT_EQ(form_->result(), 2);
    form_->show();
    form_->close();
    // Closing the window leaves result 2, as Cancel did.
    EXPECT_EQ(form_->result(), 2);

    // A double click on a file chooses it and closes with 1.
    form_->show();
    const QRect item = form_->FileList->visualItemRect(form_->FileList->item(3));
    // Row 3 is d.txt.
    QTest::mouseDClick(form_->FileList->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(form_->result(), 1);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->GetValue(1), "d.txt");
}

TEST_F(FileBrowser, DeleteAsksAndDeletesTheChosenFile) {
    form_->DefaultExt = ".COL";
    Show("noext");
    QString question;
    Answer("No", &question);
    ClickCaption(form_, "Delete");
    // The question names the file as typed, without DefaultExt added.
    EXPECT_EQ(question, "Are you sure you want to delete file " + root_ + "/noext");
    EXPECT_TRUE(QFile::exists(root_ + "/noext"));
    Answer("Yes");
    ClickCaption(form_, "Delete");
    EXPECT_FALSE(QFile::exists(root_ + "/noext"));
    EXPECT_TRUE(QFile::exists(root_ + "/noext.COL"));  // never the name with the extension added

}

TEST_F(FileBrowser, DeleteFailureIsReported) {
    Show("gone.txt");
    QString error;
    // The question box comes first. Its handler queues the answer for the error box before
    // clicking Yes, which raises that box.
    WhenModal([&](QWidget* w) {
        Answer("Ok", &error);
        ClickCaption(w, "Yes");
    });
    ClickCaption(form_, "Delete");
    EXPECT_EQ(error, "Error in deleting file. It maybe open or read only");
}

TEST_F(FileBrowser, RenameThroughTheNameDialog) {
    Show("a.txt");
    QString caption;
    NameDialog("z.txt", "Cancel", &caption);
    ClickCaption(form_, "Rename");
    EXPECT_EQ(caption, "Rename - New File Name");
    EXPECT_TRUE(QFile::exists(root_ + "/a.txt"));

    // After the rename the list is reread, so z.txt shows in it.
    NameDialog("z.txt", "Ok");
    ClickCaption(form_, "Rename");
    EXPECT_FALSE(QFile::exists(root_ + "/a.txt"));
    EXPECT_EQ(Read("z.txt"), "a.txt");
    EXPECT_FALSE(form_->FileList->findItems("z.txt", Qt::MatchExactly).isEmpty());

    // Ok with no name.
    form_->FileEdit->SetText("b.txt");
    QString message;
    NameDialog("", "Ok", nullptr, [&] { Answer("Ok", &message); });
    ClickCaption(form_, "Rename");
    EXPECT_EQ(message, "You must specify a filename");
    EXPECT_TRUE(QFile::exists(root_ + "/b.txt"));

    // Onto an existing file: refused.
    form_->FileEdit->SetText("b.txt");
    NameDialog("c.txt", "Ok", nullptr, [&] { Answer("Ok", &message); });
    ClickCaption(form_, "Rename");
    EXPECT_EQ(message, "Error renaming file. It maybe open or read only");
    EXPECT_EQ(Read("c.txt"), "c.txt");
}

TEST_F(FileBrowser, CopyAsksBeforeOverwriting) {
    Show("a.txt");
    QString caption, question;
    // b.txt exists, so Ok raises the overwrite question; Cancel leaves b.txt as it was.
    NameDialog("b.txt", "Ok", &caption, [&] { Answer("Cancel", &question); });
    ClickCaption(form_, "Copy");
    EXPECT_EQ(caption, "Copy - New File Name");
    EXPECT_EQ(question, "File already exists. Do you want to over-write it");
    EXPECT_EQ(Read("b.txt"), "b.txt");

    form_->FileEdit->SetText("a.txt");
    NameDialog("b.txt", "Ok", nullptr, [&] { Answer("Ok"); });
    ClickCaption(form_, "Copy");
    EXPECT_EQ(Read("b.txt"), "a.txt");

    form_->FileEdit->SetText("a.txt");
    NameDialog("new.txt", "Ok");
    ClickCaption(form_, "Copy");
    EXPECT_EQ(Read("new.txt"), "a.txt");
    EXPECT_EQ(Read("a.txt"), "a.txt");
    // No temporary copy file may remain after a copy.
    EXPECT_EQ(QDir(root_).entryList({"*.tmx-copy"}, QDir::Files).size(), 0);
}

// Copy goes through the one writer of files: onto a link it writes the
// file the link leads to and the link stays; a file of the operator's named
// as a copy's leftover stays; a source that is not a file is not read, and
// a disk that takes part of the copy refuses the rest: said with why, the
// old file as it was.
TEST_F(FileBrowser, CopyWritesWhereTheNameLeadsOrSaysWhyNot) {
    TestFolder elsewhere;
    const QString real = QFileInfo(elsewhere.Path()).canonicalFilePath();
    elsewhere.Write(QStringLiteral("linked.txt"), "linked");
    // link.txt is a symbolic link into another folder, placed beside a file whose name is the
    // link's name plus .tmx-copy.
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/linked.txt"), root_ + QStringLiteral("/link.txt")));
    data_.Write(QStringLiteral("link.txt.tmx-copy"), "the operator's own");
    Show("a.txt");
    NameDialog("link.txt", "Ok", nullptr, [&] { Answer("Ok"); });
    ClickCaption(form_, "Copy");
    EXPECT_EQ(elsewhere.Read(QStringLiteral("linked.txt")), QByteArray("a.txt"));
    EXPECT_EQ(QFile::symLinkTarget(root_ + QStringLiteral("/link.txt")), real + QStringLiteral("/linked.txt"));
    EXPECT_EQ(Read("link.txt.tmx-copy"), "the operator's own");

    // A pipe as the file copied: not read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root_ + QStringLiteral("/pipe.txt")).constData(), 0600), 0);
    form_->FileList->ReadFileNames();
    form_->FileEdit->SetText("pipe.txt");
    QString message;
    NameDialog("from pipe.txt", "Ok", nullptr, [&] { Answer("Ok", &message); });
    ClickCaption(form_, "Copy");
    EXPECT_EQ(message, QStringLiteral("Error in copying File %1/from pipe.txt: %1/pipe.txt it is a pipe, not a file")
                           .arg(root_));
    EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/from pipe.txt")));

    // A disk that takes 4 bytes of a copy of 40.
    data_.Write(QStringLiteral("long.txt"), QByteArray(40, 'l'));
    form_->FileList->ReadFileNames();
    form_->FileEdit->SetText("long.txt");
    FillDiskUnder(root_, 4);
    // b.txt exists, so the first handler answers the overwrite question and the second keeps the
    // error that the short disk raises.
    NameDialog("b.txt", "Ok", nullptr, [&] {
        Answer("Ok");
        Answer("Ok", &message);
    });
    ClickCaption(form_, "Copy");
    FailWritesUnder(QString(), 0);
    EXPECT_EQ(message, QStringLiteral("Error in copying File %1/b.txt: No space left on device").arg(root_));
    // The failed copy leaves b.txt as it was and no second file with b.txt in its name, hidden
    // ones included.
    EXPECT_EQ(Read("b.txt"), "b.txt");
    EXPECT_EQ(QDir(root_).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("b.txt")),
              QStringList{QStringLiteral("b.txt")});
}

TEST_F(FileBrowser, HeldDownButtonRepeats) {
    Show("");
    form_->FileList->setCurrentRow(0);
    QTest::mousePress(form_->FileDownButton, Qt::LeftButton);
    // Calling TimerTimer stands in for the timer firing. The press and twenty ticks leave row 5;
    // the release steps once more, to row 6, and stops the timer.
    for (int tick = 0; tick < 20; ++tick) form_->TimerTimer();  // two seconds
    EXPECT_EQ(form_->FileList->currentRow(), 5);
    QTest::mouseRelease(form_->FileDownButton, Qt::LeftButton);
    EXPECT_EQ(form_->FileList->currentRow(), 6);
    EXPECT_FALSE(form_->Timer->isActive());
}
