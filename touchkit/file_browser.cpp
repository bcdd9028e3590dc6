/*
 * Builds the touch file dialog and routes its buttons to the linked volume, filter, folder and
 * file controls, so that choosing a volume or folder refills the file list and a chosen file fills
 * the name field. Values set with SetValue and the public fields are applied once, at the first
 * show, by Prepare. Held Up/Down buttons repeat through a 100 ms timer. Every close passes through
 * done, which refuses an Ok whose typed path overflowed the name field. Delete, Rename and Copy
 * act on ChosenFile and re-read the file list when they succeed.
 */
#include "touchkit/file_browser.h"

#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "platform/output_file.h"
#include "touchkit/file_paths.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_panel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <cstdio>

namespace {
// adjustSize fits the label to its text, because labels are given a position but no size.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

TTouchBtn* MakeButton(QWidget* parent, const QString& caption, int x, int y, int w, int h) {
    auto* button = new TTouchBtn(caption, parent);
    button->setGeometry(x, y, w, h);
    return button;
}

// Given to both the volume and the filter chooser, which build their choice lists from their
// attribute.
const char* const ChooserAttribute = "SRNS:0:30:1:0:0:0";
}  // namespace

TBrowseForm::TBrowseForm(QWidget* owner) : TTouchDialog(owner) {
    setWindowTitle(QStringLiteral("File Browse"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(709, 520);

    FilenameLabel = MakeLabel(this, QStringLiteral("Filename"), 8, 6);
    FileEdit = new TTouchEdit(this);
    FileEdit->setGeometry(8, 24, 281, 50);
    FileEdit->SetDescription(QStringLiteral("File name"));
    FileEdit->SetReadOnly(false);
    FileEdit->SetAttribute(QStringLiteral("SRNS:0:100:1:0:0:0"));

    OpenButton = MakeButton(this, QStringLiteral("Ok"), 622, 10, 79, 50);
    OpenButton->ModalResult = 1;
    CancelButton = MakeButton(this, QStringLiteral("Cancel"), 622, 76, 79, 50);
    CancelButton->ModalResult = 2;

    auto* browsePanel = new TTouchPanel(this);
    BrowsePanel = browsePanel;
    browsePanel->setGeometry(8, 86, 592, 379);
    MakeLabel(browsePanel, QStringLiteral("Directory Path"), 8, 2);
    DirPanel = new TTouchPanel(browsePanel);
    DirPanel->setGeometry(8, 18, 578, 20);
    DirPanel->SetAlignment(TTouchPanel::taLeftJustify);
    DirPanel->SetBevelOuter(TTouchPanel::bvLowered);

    MakeLabel(browsePanel, QStringLiteral("Drive List"), 8, 40);
    DriveList = new TTouchDrive(browsePanel);
    DriveList->setGeometry(8, 56, 281, 50);
    DriveList->DisableEdit = true;
    DriveList->SetAttribute(QString::fromLatin1(ChooserAttribute));
    // BuildList reads the attribute into the choice list, so it runs again after SetAttribute; the
    // filter chooser below is rebuilt the same way.
    DriveList->BuildList();

    MakeLabel(browsePanel, QStringLiteral("File Filter"), 304, 40);
    FilterList = new TTouchFilter(browsePanel);
    FilterList->setGeometry(304, 56, 281, 50);
    FilterList->DisableEdit = true;
    FilterList->SetAttribute(QString::fromLatin1(ChooserAttribute));
    FilterList->BuildLists();

    MakeLabel(browsePanel, QStringLiteral("Directory List"), 8, 110);
    DirList = new TTouchDirectory(browsePanel);
    DirList->setGeometry(8, 125, 281, 244);
    DirList->SetItemHeight(20);

    MakeLabel(browsePanel, QStringLiteral("File List"), 304, 110);
    FileList = new TTouchFile(browsePanel);
    FileList->setGeometry(304, 125, 281, 244);
    QFont bold = FileList->font();
    bold.setBold(true);
    FileList->setFont(bold);
    FileList->SetItemHeight(30);
    FileList->SetShowGlyphs(true);

    // Links the chain: a volume choice moves the folder list, which refills the file list and the
    // path panel; the filter sets the file list's mask; a file choice writes the name field.
    DriveList->SetDirList(DirList);
    FilterList->SetFileList(FileList);
    DirList->SetFileList(FileList);
    DirList->SetDirPanel(DirPanel);
    FileList->SetFileEdit(FileEdit);

    DirUpButton = MakeButton(this, QStringLiteral("Up"), 8, 470, 81, 49);
    DirOpenButton = MakeButton(this, QStringLiteral("Open"), 108, 470, 81, 49);
    DirDownButton = MakeButton(this, QStringLiteral("Down"), 208, 470, 81, 49);
    FileupButton = MakeButton(this, QStringLiteral("Up"), 320, 470, 81, 49);
    FileSelectButton = MakeButton(this, QStringLiteral("Select"), 420, 470, 81, 49);
    FileDownButton = MakeButton(this, QStringLiteral("Down"), 520, 470, 81, 49);

    OptionsGroup = new QGroupBox(QStringLiteral("File Options"), this);
    OptionsGroup->setGeometry(608, 208, 97, 201);
    DeleteButton = MakeButton(OptionsGroup, QStringLiteral("Delete"), 9, 23, 79, 50);
    RenameButton = MakeButton(OptionsGroup, QStringLiteral("Rename"), 9, 83, 79, 50);
    CopyButton = MakeButton(OptionsGroup, QStringLiteral("Copy"), 9, 143, 79, 50);

    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TBrowseForm::TimerTimer);

    // Up and Down move the selection one row, stopping at the list's ends.
    DirUpButton->OnPush = [this](QObject*) { MoveRow(DirList, -1); };
    DirDownButton->OnPush = [this](QObject*) { MoveRow(DirList, 1); };
    // A folder that cannot be entered raises an error, which is shown here instead of leaving the
    // button handler.
    DirOpenButton->OnPush = [this](QObject*) {
        try {
            DirList->OpenSelected();
        } catch (const ETAMRIXERROR& e) {
            TouchMessageDlg(this, QString(), e.Message(), 48);
        }
    };
    FileupButton->OnPush = [this](QObject*) { MoveRow(FileList, -1); };
    FileDownButton->OnPush = [this](QObject*) { MoveRow(FileList, 1); };
    FileSelectButton->OnPush = [this](QObject*) { FileList->Change(); };
    // Double-clicking a file closes with result 1 through done, so the long-path check still
    // applies.
    FileList->OnDblClick = [this](QObject*) { done(1); };
    // Only the four Up/Down buttons repeat: pressing arms the timer, releasing stops it.
    for (TTouchBtn* button : {DirUpButton, DirDownButton, FileupButton, FileDownButton}) {
        connect(button, &QPushButton::pressed, this, [this, button]() { StartRepeat(button); });
        connect(button, &QPushButton::released, this, &TBrowseForm::StopRepeat);
    }
    DeleteButton->OnPush = [this](QObject*) { DeleteFile(); };
    RenameButton->OnPush = [this](QObject*) { RenameFile(); };
    CopyButton->OnPush = [this](QObject*) { CopyFile(); };
}

// Values are stored and shown but reach the folder and filter lists fully only in Prepare; the
// folder goes through SettingsPathToLocal first, and unknown kinds are ignored.
void TBrowseForm::SetValue(int kind, const QString& text) {
    switch (kind) {
    case 0:
        FFilter = text;
        FilterList->SetFilter(text);
        break;
    case 1:
        FFileName = text;
        FileEdit->SetText(text);
        break;
    case 2:
        FFolder = SettingsPathToLocal(text);
        DirPanel->SetCaption(FFolder);
        break;
    default: break;
    }
}

QString TBrowseForm::GetValue(int kind) const {
    switch (kind) {
    case 0: return FilterList->Filter();
    case 1: return FileEdit->GetText();
    case 2: return DirPanel->GetCaption();
    // Example: folder /data, name notes and DefaultExt .txt give /data/notes.txt, while notes.v2
    // or /tmp/x.cfg are kept as typed. Only the last path part is tested for a dot, so a dotted
    // folder name does not count.
    case 3: {
        const QString name = FileEdit->GetText();
        if (name.isEmpty()) return QString();
        QString path = QDir::isAbsolutePath(name) ? name : JoinPath(DirPanel->GetCaption(), name);
        const QString fileName = QFileInfo(path).fileName();
        if (!fileName.contains(QLatin1Char('.'))) path += DefaultExt;
        return path;
    }
    case 4: return DefaultExt;
    default: return QString();
    }
}

// Unlike GetValue(3), a relative name is joined to the folder list's own folder and no extension
// is added, so the options act on the name exactly as typed or listed.
QString TBrowseForm::ChosenFile() const {
    const QString name = FileEdit->GetText();
    if (name.isEmpty()) return QString();
    return QDir::isAbsolutePath(name) ? name : JoinPath(DirList->Directory(), name);
}

int TBrowseForm::GetFilterIndex(int flag) const { return flag == 0 ? FilterList->GetItemIndex() : 0; }

// Prepare runs on the first show only, after the caller has set its values; later shows keep the
// dialog's state.
void TBrowseForm::showEvent(QShowEvent* event) {
    if (!FPrepared) {
        FPrepared = true;
        Prepare();
    }
    TTouchDialog::showEvent(event);
}

void TBrowseForm::Prepare() {
    OpenButton->SetCaption(OkCaption);
    FFolder = TrimFolder(FFolder);
    OptionsGroup->setVisible(!HideFileOptions);
    // An empty folder, or one that cannot be entered, falls back to the program folder; if that
    // fails too the folder list keeps the folder it already has.
    try {
        DirList->ApplyPath(FFolder.isEmpty() ? ProgramFolder() : FFolder);
    } catch (const ETAMRIXERROR&) {
        try {
            DirList->ApplyPath(ProgramFolder());
        } catch (const ETAMRIXERROR&) {
        }
    }
    QString filter = FFilter;
    // The separator is completed and All Files appended as the last choice: Text (*.txt)|*.txt
    // becomes Text (*.txt)|*.txt|All Files (*.*)|*.*|.
    if (!filter.isEmpty() && !filter.endsWith(QLatin1Char('|'))) filter += QLatin1Char('|');
    filter += QStringLiteral("All Files (*.*)|*.*|");
    FilterList->SetFilter(filter);
    FilterList->SetItemIndex(FilterIndex);
    FilterList->Change();
    QString volume = VolumeOf(DirList->Directory());
    // The volume shown is the folder's own when the volume list has it, else the root.
    if (volume.isEmpty() || !DriveList->Volumes().contains(volume)) volume = QStringLiteral("/");
    DriveList->SetDrive(volume);
    // The name is set before the folder list's Change, whose file-list refresh can overwrite the
    // field with a selected file, and set again afterwards when a name was given.
    FileEdit->SetText(FFileName);
    DirList->Change();
    if (!FFileName.isEmpty()) FileEdit->SetText(FFileName);
}

void TBrowseForm::done(int result) {
    // A path typed past what the file field holds is not taken cut: the cut
    // one would name another file, even another folder.
    if (result == 1 && FileEdit->TypedPastLimit()) {
        TouchMessageDlg(this, QString(),
                        QStringLiteral("The file name field holds at most %1 characters: the path typed was longer "
                                       "and is not used. Choose its folder in the Directory List and type the file "
                                       "name alone")
                            .arg(FileEdit->Attributes().GetInteger(TATTRIBUTES::Characters)),
                        48);
        return;
    }
    // The repeat timer stops on every close, so no push fires into a hidden dialog.
    StopRepeat();
    OkCaption = QStringLiteral("Ok");
    TTouchDialog::done(result);
}

// Esc and the close button go through done(2), which stops the repeat; the long-path check applies
// only to result 1.
void TBrowseForm::reject() { done(2); }

void TBrowseForm::MoveRow(QListWidget* list, int step) {
    if (list->count() == 0) return;
    // clamp keeps the row inside the list: with no current row (-1), Up gives clamp(-2) = 0 and
    // Down gives 0; on the last of 5 rows Down stays on row 4.
    const int row = std::clamp(list->currentRow() + step, 0, list->count() - 1);
    list->setCurrentRow(row);
}

void TBrowseForm::StartRepeat(TTouchBtn* button) {
    FHeld = button;
    FRepeat.Reset();
    Timer->start();
}

void TBrowseForm::StopRepeat() {
    Timer->stop();
    FHeld = nullptr;
}

void TBrowseForm::TimerTimer() {
    if (!FHeld) return;
    // A push fires only on ticks the repeat state reports as due, and only for a button that has
    // an OnPush.
    if (FRepeat.Tick() && FHeld->OnPush) FHeld->OnPush(FHeld);
}

void TBrowseForm::DeleteFile() {
    // The file the operator chose, never the name with the default extension added.
    const QString path = ChosenFile();
    if (path.isEmpty()) return;
    if (TouchMessageDlg(this, QString(), QStringLiteral("Are you sure you want to delete file ") + path, 36) != 6)
        return;
    // Only a regular file is removed, so a folder name is refused; a refused or failed removal
    // gives the same message.
    if (!QFileInfo(path).isFile() || !QFile::remove(path)) {
        TouchMessageDlg(this, QString(), QStringLiteral("Error in deleting file. It maybe open or read only"), 48);
        return;
    }
    FileList->ReadFileNames();
}

bool TBrowseForm::AskFileName(const QString& caption, QString& fileName) {
    // The nested dialog opens in this dialog's current folder, with the same default extension and
    // without file options.
    auto* form = new TBrowseForm(this);
    form->setWindowTitle(caption);
    form->SetValue(2, GetValue(2));
    form->DefaultExt = DefaultExt;
    form->SetValue(1, fileName);
    form->HideFileOptions = true;
    const int result = form->exec();
    // The result is read before the form is deleted, so fileName becomes the full path even when
    // the dialog was cancelled.
    fileName = form->GetValue(3);
    delete form;
    if (result != 1) return false;
    if (fileName.isEmpty()) {
        TouchMessageDlg(this, QString(), QStringLiteral("You must specify a filename"), 48);
        return false;
    }
    return true;
}

void TBrowseForm::RenameFile() {
    const QString source = ChosenFile();
    if (source.isEmpty()) return;
    QString target = FileEdit->GetText();
    // The new name starts from the current file field and comes back as a full path.
    if (!AskFileName(QStringLiteral("Rename - New File Name"), target)) return;
    // QFile::rename does not replace an existing target, so a name already taken ends in the error
    // message.
    if (!QFile::rename(source, target)) {
        TouchMessageDlg(this, QString(), QStringLiteral("Error renaming file. It maybe open or read only"), 48);
        return;
    }
    FileList->ReadFileNames();
}

void TBrowseForm::CopyFile() {
    const QString source = ChosenFile();
    if (source.isEmpty()) return;
    QString target = FileEdit->GetText();
    if (!AskFileName(QStringLiteral("Copy - New File Name"), target)) return;
    // An existing target is replaced only after the operator confirms.
    if (QFileInfo::exists(target) &&
        TouchMessageDlg(this, QString(), QStringLiteral("File already exists. Do you want to over-write it"), 33) != 1)
        return;
    // Through the one writer of files: beside the target and put in place
    // when whole, a link at the target writing the file it leads to; a
    // failed copy leaves the old file as it was, and is said.
    QString why;
    // canonicalFilePath is empty for a missing file, so only an existing target that resolves to
    // the same file, links included, is refused.
    const QString copied = QFileInfo(source).canonicalFilePath();
    if (!copied.isEmpty() && copied == QFileInfo(target).canonicalFilePath())
        why = QStringLiteral("it is the file copied");
    else
        CopyToOutputFile(source, target, false, &why);
    if (!why.isEmpty()) {
        TouchMessageDlg(this, QString(), QStringLiteral("Error in copying File %1: %2").arg(target, why), 48);
        return;
    }
    FileList->ReadFileNames();
}
