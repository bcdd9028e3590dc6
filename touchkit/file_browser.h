#pragma once

#include "touchkit/auto_repeat.h"

#include "touchkit/file_controls.h"

#include "touchkit/touch_dialog.h"

class QGroupBox;
class QLabel;
class QTimer;
class TTouchBtn;
class TTouchPanel;

// The file dialog of the touch screen: a file-name field, the volume,
// filter, folder and file controls, large Up/Down/Open/Select buttons and
// the File Options to delete, rename and copy a file. Callers set the
// folder, filter and name with SetValue, show it modally (1 Ok, 2 Cancel)
// and read the chosen path with GetValue(3).
class TBrowseForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TBrowseForm(QWidget* owner = nullptr);

    // 0 filter (description|mask pairs), 1 file name, 2 folder.
    void SetValue(int kind, const QString& text);
    // 0 filter, 1 file name, 2 current folder, 3 full path (the name after
    // the folder, the default extension added when it has none), 4 default
    // extension; other kinds empty.
    QString GetValue(int kind) const;
    int GetFilterIndex(int flag) const;
    // The nested name dialog of Rename and Copy: true for Ok with a name.
    bool AskFileName(const QString& caption, QString& fileName);

    QString DefaultExt;
    QString OkCaption = QStringLiteral("Ok");
    int FilterIndex = 0;
    bool HideFileOptions = false;

    QLabel* FilenameLabel;
    TTouchEdit* FileEdit;
    TTouchBtn* OpenButton;
    TTouchBtn* CancelButton;
    QWidget* BrowsePanel;
    TTouchPanel* DirPanel;
    TTouchDrive* DriveList;
    TTouchFilter* FilterList;
    TTouchDirectory* DirList;
    TTouchFile* FileList;
    TTouchBtn* DirUpButton;
    TTouchBtn* DirOpenButton;
    TTouchBtn* DirDownButton;
    TTouchBtn* FileupButton;
    TTouchBtn* FileSelectButton;
    TTouchBtn* FileDownButton;
    QGroupBox* OptionsGroup;
    TTouchBtn* DeleteButton;
    TTouchBtn* RenameButton;
    TTouchBtn* CopyButton;
    QTimer* Timer;

    // One tick of the auto-repeat timer (100 ms).
    void TimerTimer();
    // The file that the file options act on: the name in the file field,
    // in the current folder unless it names its own.
    QString ChosenFile() const;

public slots:
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Prepare();
    void MoveRow(QListWidget* list, int step);
    void StartRepeat(TTouchBtn* button);
    void StopRepeat();
    void DeleteFile();
    void RenameFile();
    void CopyFile();

    QString FFilter = QStringLiteral("All Files (*.*)|*.*|");
    QString FFolder;
    QString FFileName;
    TTouchBtn* FHeld = nullptr;
    TAutoRepeat FRepeat{10, 2};
    bool FPrepared = false;
};
