#pragma once

#include "touchkit/keyboard_form.h"  // completes the value field's keyboard pointer
#include "touchkit/touch_edit.h"
#include "touchkit/touch_events.h"

#include <QHash>
#include <QListWidget>
#include <QPointer>
#include <QStringList>

class TTouchDirectory;
class TTouchFile;
class TTouchFilter;
class TTouchPanel;

// The file controls keep their own current folder and never change the
// process's working folder.

enum TTextCase { tcLowerCase, tcUpperCase };

// The volume chooser: a value field whose choices are the mounted volumes,
// each "root [label]" (or the remote name of a network volume).
class TTouchDrive : public TTouchEdit {
    Q_OBJECT
public:
    explicit TTouchDrive(QWidget* owner = nullptr);
    ~TTouchDrive() override;

    TTouchDirectory* DirList() const { return FDirList; }
    void SetDirList(TTouchDirectory* list);
    TTextCase TextCase() const { return FTextCase; }
    void SetTextCase(TTextCase value);
    QString Drive() const { return FDrive; }
    // The volume roots of the choices and the glyph name of each.
    const QStringList& Volumes() const { return FVolumes; }
    const QStringList& Glyphs() const { return FGlyphs; }

    void BuildList();
    // Selects the volume that holds the folder (empty: none) and runs the change.
    void SetDrive(const QString& volume);
    void Change() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TTouchDirectory;
    QPointer<TTouchDirectory> FDirList;
    TTextCase FTextCase = tcLowerCase;
    QString FDrive;
    QStringList FVolumes;
    QStringList FGlyphs;
};

// Owner-drawn list box of the file controls: each item has a glyph and an
// indent.
class TTouchFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TTouchFileListBox(QWidget* parent = nullptr);
    void AddGlyphItem(const QString& text, const QString& glyph, int glyphLeft, int textGap);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);
    TNotifyEvent OnDblClick;

protected:
    bool FShowGlyphs = true;
    int FItemHeight = 16;
    friend class TFileItemDelegate;
};

// The folder list: the folders on the path to the current folder (from the
// volume root), the current folder, then its subfolders in sorted order.
class TTouchDirectory : public TTouchFileListBox {
    Q_OBJECT
public:
    explicit TTouchDirectory(QWidget* parent = nullptr);
    ~TTouchDirectory() override;

    TTouchFile* FileList() const { return FFileList; }
    void SetFileList(TTouchFile* list);
    TTouchPanel* DirPanel() const { return FDirPanel; }
    void SetDirPanel(TTouchPanel* panel);
    QString Directory() const { return FFolder; }

    // Moves to the volume's last folder here (its root at first); a folder
    // that cannot be entered is reported and the folder stays.
    void SetDrive(const QString& volume);
    // Resolves the folder against the current one; raises ETAMRIXERROR when
    // it cannot be entered.
    void SetDirectory(const QString& folder);
    void OpenSelected();
    // Goes to the folder of an entered text; raises like SetDirectory.
    void ApplyPath(const QString& text);
    void BuildList();
    QString ItemPath(int index) const;
    virtual void Change();

    TNotifyEvent OnChange;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TTouchDrive;
    friend class TTouchFile;
    void EnterFolder(const QString& folder);

    QString FFolder;
    QPointer<TTouchDrive> FDrive;
    QPointer<TTouchFile> FFileList;
    QPointer<TTouchPanel> FDirPanel;
    bool FUpdating = false;
    int FDepth = 0;       // path items below the volume root
    QStringList FParts;   // the current folder's names below the volume root
    QString FVolume;
    QHash<QString, QString> FLastFolders;
};

enum TFileTypeFlag { ftNormal = 1 };
using TFileType = int;

// The file list: the plain files of its folder that match the mask, sorted.
class TTouchFile : public TTouchFileListBox {
    Q_OBJECT
public:
    explicit TTouchFile(QWidget* parent = nullptr);
    ~TTouchFile() override;

    TTouchEdit* FileEdit() const { return FFileEdit; }
    void SetFileEdit(TTouchEdit* edit) { FFileEdit = edit; }
    TFileType FileType() const { return FFileType; }
    void SetFileType(TFileType type);
    QString Mask() const { return FMask; }
    void SetMask(const QString& mask);
    bool ShowGlyphs() const { return FShowGlyphs; }
    void SetShowGlyphs(bool show);
    QString Directory() const { return FFolder; }
    QString FileName() const;

    void ReadFileNames();
    void SelectName(const QString& name);
    void SetDirectory(const QString& folder);
    virtual void Change();
    // The glyph of a file name by its extension.
    static QString GlyphFor(const QString& name);

    TNotifyEvent OnChange;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TTouchDirectory;
    friend class TTouchFilter;
    QString FFolder;
    QPointer<TTouchEdit> FFileEdit;
    QPointer<TTouchDirectory> FDirList;
    QPointer<TTouchFilter> FFilter;
    TFileType FFileType = ftNormal;
    QString FMask = QStringLiteral("*.*");
    int FLastIndex = -1;
};

// The filter chooser: descriptions as choices, one mask for each.
class TTouchFilter : public TTouchEdit {
    Q_OBJECT
public:
    explicit TTouchFilter(QWidget* owner = nullptr);
    ~TTouchFilter() override;

    QString Filter() const { return FFilter; }
    void SetFilter(const QString& filter);
    TTouchFile* FileList() const { return FFileList; }
    void SetFileList(TTouchFile* list);
    const QStringList& Masks() const { return FMasks; }

    void BuildLists();
    QString GetMask();
    void Change() override;

private:
    friend class TTouchFile;
    QString FFilter = QStringLiteral("All files (*.*)|*.*");
    QStringList FMasks;
    QPointer<TTouchFile> FFileList;
};
