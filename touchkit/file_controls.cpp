/*
 * Provides the touch file-system controls: a glyph-painting list box base, a volume chooser, a
 * folder list, a file list and a filter chooser. Linked pairs hold raw pointers to each other, and
 * each setter and destructor clears the partner's back pointer so a link is never one-sided.
 * Changes flow one way: a volume choice moves the folder list, the folder list's Change hands its
 * folder to the file list, the filter's Change hands its mask, and each re-read of the file list
 * ends in its Change, which writes the selected name to the linked edit.
 */
#include "touchkit/file_controls.h"

#include "core/attributes.h"
#include "core/message_hook.h"
#include "core/sound_cue.h"
#include "core/tamrix_error.h"
#include "touchkit/file_paths.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_outline.h"
#include "touchkit/touch_panel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QStorageInfo>
#include <QStyledItemDelegate>

namespace {
// Per-item data that the delegate and the folder list read: glyph name, glyph offset, gap before
// the text, and the row's kind.
enum { GlyphRole = Qt::UserRole, GlyphLeftRole, TextGapRole, KindRole };
// Row kinds: an ancestor of the current folder, the current folder, a subfolder, a file.
enum { ikPath, ikCurrent, ikSubfolder, ikFile };

// Resolves folder against base (an absolute folder ignores base) and returns its canonical path
// with links and . or .. resolved; empty when it is not an existing folder.
QString CanonicalFolder(const QString& base, const QString& folder) {
    const QString path = QDir(base).absoluteFilePath(folder);
    const QFileInfo info(path);
    if (!info.isDir()) return QString();
    return info.canonicalFilePath();
}
}  // namespace

// ---- list box -----------------------------------------------------------------

class TFileItemDelegate : public QStyledItemDelegate {
public:
    explicit TFileItemDelegate(TTouchFileListBox* list) : QStyledItemDelegate(list), FList(list) {}
    // Paints the whole row itself, background included, from the selection state.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        p->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString glyphName = index.data(GlyphRole).toString();
        const QPixmap glyph = glyphName.isEmpty() ? QPixmap() : TouchBitmap(glyphName);
        if (FList->FShowGlyphs) {
            const int left = index.data(GlyphLeftRole).toInt();
            if (!glyph.isNull()) p->drawPixmap(r.left() + left, r.top() + (r.height() - glyph.height()) / 2, glyph);
            // The text starts after the glyph, or 16 px in when the glyph is missing: a 16 px
            // glyph at offset 6 with gap 4 puts the text 26 px in.
            const int x = r.left() + (glyph.isNull() ? 16 : glyph.width()) + left + index.data(TextGapRole).toInt();
            p->drawText(QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                        text);
        } else {
            p->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
    }
    // Every row is the list's width by FItemHeight, which the uniform item sizes rely on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(FList->width(), FList->FItemHeight);
    }

private:
    TTouchFileListBox* FList;
};

TTouchFileListBox::TTouchFileListBox(QWidget* parent) : QListWidget(parent) {
    InitOutlineBitmaps();
    setItemDelegate(new TFileItemDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(145, 97);
}

void TTouchFileListBox::AddGlyphItem(const QString& text, const QString& glyph, int glyphLeft, int textGap) {
    auto* item = new QListWidgetItem(text);
    item->setData(GlyphRole, glyph);
    item->setData(GlyphLeftRole, glyphLeft);
    item->setData(TextGapRole, textGap);
    addItem(item);
}

void TTouchFileListBox::SetItemHeight(int height) {
    // The height is at least 1 px, and the rows are laid out again to take it.
    FItemHeight = std::max(1, height);
    doItemsLayout();
}

// ---- volume chooser ---------------------------------------------------------------

TTouchDrive::TTouchDrive(QWidget* owner) : TTouchEdit(owner) {
    InitOutlineBitmaps();
    // Starts on the volume of the working folder, selected only when that volume is in the list.
    FDrive = VolumeOf(QDir::currentPath());
    BuildList();
    const int i = static_cast<int>(FVolumes.indexOf(FDrive));
    if (i >= 0) TTouchEdit::SetItemIndex(i);
}

TTouchDrive::~TTouchDrive() {
    if (FDirList) FDirList->FDrive = nullptr;
}

// Keeps the link one-to-one: the old folder list is released, and a folder list taken from another
// chooser is released by that chooser.
void TTouchDrive::SetDirList(TTouchDirectory* list) {
    if (FDirList == list) return;
    if (FDirList) FDirList->FDrive = nullptr;
    FDirList = list;
    if (list) {
        if (list->FDrive && list->FDrive != this) list->FDrive->FDirList = nullptr;
        list->FDrive = this;
    }
}

void TTouchDrive::SetTextCase(TTextCase value) {
    if (value == FTextCase) return;
    FTextCase = value;
    const QString drive = FDrive;
    BuildList();
    // Clearing FDrive makes SetDrive reselect the saved volume under the new text case and fire
    // Change.
    FDrive.clear();
    SetDrive(drive);
}

void TTouchDrive::BuildList() {
    FVolumes.clear();
    FGlyphs.clear();
    QStringList texts;
    const bool upper = FTextCase == tcUpperCase;
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    // Volumes are listed by root path; invalid, unready, missing or repeated roots are skipped.
    std::sort(volumes.begin(), volumes.end(),
              [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
    for (const QStorageInfo& v : volumes) {
        const QString root = v.rootPath();
        if (!v.isValid() || !v.isReady() || !FolderExists(root) || FVolumes.contains(root)) continue;
        // The choices are read back through the items string: skip roots it cannot hold.
        if (root.contains(QLatin1Char('|')) || root.contains(QLatin1Char('='))) continue;
        const QByteArray type = v.fileSystemType();
        QString glyph = QStringLiteral("BHARD");
        QString label;
        // Network file systems get the network glyph and text, optical and memory file systems
        // their own glyphs, and all other volumes the BHARD glyph.
        if (type.startsWith("nfs") || type == "cifs" || type.startsWith("smb") || type.startsWith("fuse.sshfs")) {
            glyph = QStringLiteral("BNETWORK");
            label = NetworkVolumeText(root, upper);
        } else {
            if (type == "iso9660" || type == "udf") glyph = QStringLiteral("BCDROM");
            if (type == "tmpfs" || type == "ramfs") glyph = QStringLiteral("BRAM");
            label = VolumeLabelText(root, upper);
        }
        // A label must not carry the item string's separators either.
        label.replace(QLatin1Char('|'), QLatin1Char('?'));
        label.replace(QLatin1Char('='), QLatin1Char('?'));
        FVolumes << root;
        FGlyphs << glyph;
        texts << root + QLatin1Char(' ') + label;
    }
    TATTRIBUTES attributes;
    attributes.Parse(GetAttribute());
    attributes.SetInteger(TATTRIBUTES::Index, 0);
    const QString descriptor = attributes.GetText(TATTRIBUTES::Descriptor);
    const QString description = Description();
    // Choices are joined with |, then the descriptor from the attribute follows after one more |;
    // with no volumes only | and the descriptor remain. The description is read before and set
    // again after.
    SetItemsString(texts.isEmpty() ? QStringLiteral("|") + descriptor : texts.join(QLatin1Char('|')) + QLatin1Char('|') + descriptor);
    SetDescription(description);
    TTouchEdit::SetItemIndex(-1);
}

void TTouchDrive::SetDrive(const QString& volume) {
    // Re-choosing the shown volume does nothing; a volume not in the list still sets FDrive but
    // selects no row, since indexOf gives -1.
    if (GetItemIndex() >= 0 && volume == FDrive) return;
    if (!volume.isEmpty()) {
        FDrive = volume;
        TTouchEdit::SetItemIndex(static_cast<int>(FVolumes.indexOf(volume)));
    } else {
        FDrive.clear();
        TTouchEdit::SetItemIndex(-1);
    }
    Change();
}

void TTouchDrive::paintEvent(QPaintEvent* event) {
    TTouchEdit::paintEvent(event);
    const int i = GetItemIndex();
    if (i < 0 || i >= FGlyphs.size()) return;
    const QPixmap glyph = TouchBitmap(FGlyphs[i]);
    if (glyph.isNull()) return;
    QPainter p(this);
    p.drawPixmap(GetBevelWidth() + 2, (height() - glyph.height()) / 2, glyph);
}

void TTouchDrive::Change() {
    const int i = GetItemIndex();
    // Only a valid selection moves FDrive and the folder list; the base Change runs in every case.
    if (i >= 0 && i < FVolumes.size()) {
        FDrive = FVolumes[i];
        if (FDirList) FDirList->SetDrive(FDrive);
    }
    TTouchEdit::Change();
}

// ---- folder list ----------------------------------------------------------------------

TTouchDirectory::TTouchDirectory(QWidget* parent) : TTouchFileListBox(parent) {
    FFolder = QDir::currentPath();
    BuildList();
}

TTouchDirectory::~TTouchDirectory() {
    if (FDrive) FDrive->FDirList = nullptr;
    if (FFileList) FFileList->FDirList = nullptr;
}

// Same one-to-one rule as the volume chooser's link.
void TTouchDirectory::SetFileList(TTouchFile* list) {
    if (FFileList == list) return;
    if (FFileList) FFileList->FDirList = nullptr;
    FFileList = list;
    if (list) {
        if (list->FDirList && list->FDirList != this) list->FDirList->FFileList = nullptr;
        list->FDirList = this;
    }
}

void TTouchDirectory::SetDirPanel(TTouchPanel* panel) { FDirPanel = panel; }

// Throws without changing anything when the folder is missing or unreadable; on success it
// remembers the folder as the last one used on its volume.
void TTouchDirectory::EnterFolder(const QString& folder) {
    const QString canonical = CanonicalFolder(FFolder, folder);
    if (canonical.isEmpty() || !QDir(canonical).isReadable())
        throw ETAMRIXERROR(QStringLiteral("Cannot open folder ") + folder);
    FFolder = canonical;
    FLastFolders[VolumeOf(canonical)] = canonical;
}

void TTouchDirectory::SetDrive(const QString& volume) {
    // Moves only when the volume differs from the current folder's: to the last folder used there
    // while that still exists, else to the volume root. A failure is shown and the folder stays.
    if (!volume.isEmpty() && volume != VolumeOf(FFolder)) {
        try {
            const QString last = FLastFolders.value(volume);
            EnterFolder(FolderExists(last) ? last : volume);
        } catch (const ETAMRIXERROR& e) {
            ShowMessageBox(QString(), e.Message(), 48);
        }
    }
    // While ApplyPath switches volume, FUpdating leaves the rebuild to the SetDirectory that
    // follows.
    if (!FUpdating) {
        BuildList();
        Change();
    }
}

void TTouchDirectory::SetDirectory(const QString& folder) {
    EnterFolder(folder);
    BuildList();
    Change();
}

// Rows are the volume root, each folder down to the current one, then its subfolders in
// case-insensitive order, each level 4 px further in. For /home/op/data: /, home, op, data
// (current, row 3) at offsets 2, 6, 10, 14, then subfolders at 18.
void TTouchDirectory::BuildList() {
    clear();
    FVolume = VolumeOf(FFolder);
    if (FVolume.isEmpty()) FVolume = QStringLiteral("/");
    const QString below = FFolder.mid(FVolume.size());
    FParts = below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    FDepth = static_cast<int>(FParts.size());
    const QString rootGlyph = FDepth == 0 ? QStringLiteral("BCURRENTFOLDER") : QStringLiteral("BOPENFOLDER");
    AddGlyphItem(FVolume, rootGlyph, 2, 4);
    item(0)->setData(KindRole, FDepth == 0 ? ikCurrent : ikPath);
    for (int i = 0; i < FDepth; ++i) {
        const bool current = i == FDepth - 1;
        AddGlyphItem(FParts[i], current ? QStringLiteral("BCURRENTFOLDER") : QStringLiteral("BOPENFOLDER"),
                     (i + 1) * 4 + 2, 4);
        item(count() - 1)->setData(KindRole, current ? ikCurrent : ikPath);
    }
    QStringList subfolders = QDir(FFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(subfolders.begin(), subfolders.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& name : subfolders) {
        AddGlyphItem(name, QStringLiteral("BCLOSEDFOLDER"), FDepth * 4 + 6, 4);
        item(count() - 1)->setData(KindRole, ikSubfolder);
    }
    setCurrentRow(FDepth);
}

QString TTouchDirectory::ItemPath(int index) const {
    // Row 0 is the volume, rows past the depth are subfolders of the current folder, the depth row
    // is the current folder, and rows between rebuild an ancestor from its first parts: row 2 of
    // /home/op/data joins / with home/op.
    if (index < 0 || index >= count()) return QString();
    if (index == 0) return FVolume;
    if (index > FDepth) return JoinPath(FFolder, item(index)->text());
    if (index == FDepth) return FFolder;
    return JoinPath(FVolume, FParts.mid(0, index).join(QLatin1Char('/')));
}

void TTouchDirectory::OpenSelected() {
    if (currentRow() >= 0) ApplyPath(ItemPath(currentRow()));
}

void TTouchDirectory::ApplyPath(const QString& text) {
    if (text.isEmpty() || text == FFolder) return;
    QString volume, folder, file;
    SplitFilePath(text, FFolder, volume, folder, file);
    if (!volume.isEmpty() && volume != VolumeOf(FFolder)) {
        // A change of volume goes through the linked chooser so its shown volume matches;
        // FUpdating skips the rebuild SetDrive would make, since SetDirectory rebuilds next and
        // may still throw.
        FUpdating = true;
        if (FDrive)
            FDrive->SetDrive(volume);
        else
            SetDrive(volume);
        FUpdating = false;
    }
    SetDirectory(folder);
}

void TTouchDirectory::Change() {
    // The file list and path panel follow the folder before OnChange runs.
    if (FFileList) FFileList->SetDirectory(FFolder);
    if (FDirPanel) FDirPanel->SetCaption(FFolder);
    if (OnChange) OnChange(this);
}

void TTouchDirectory::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    PlaySoundCue(-1);
}

// Double-click and Enter open the selected row; an error is shown here instead of leaving the
// event handler.
void TTouchDirectory::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    try {
        OpenSelected();
    } catch (const ETAMRIXERROR& e) {
        ShowMessageBox(QString(), e.Message(), 48);
    }
}

void TTouchDirectory::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        try {
            OpenSelected();
        } catch (const ETAMRIXERROR& e) {
            ShowMessageBox(QString(), e.Message(), 48);
        }
        return;
    }
    QListWidget::keyPressEvent(event);
}

// ---- file list ------------------------------------------------------------------------

TTouchFile::TTouchFile(QWidget* parent) : TTouchFileListBox(parent) {
    FShowGlyphs = false;
    FFolder = QDir::currentPath();
}

TTouchFile::~TTouchFile() {
    if (FDirList) FDirList->FFileList = nullptr;
    if (FFilter) FFilter->FFileList = nullptr;
}

void TTouchFile::SetFileType(TFileType type) {
    if (type == FFileType) return;
    FFileType = type;
    ReadFileNames();
}

void TTouchFile::SetMask(const QString& mask) {
    if (mask == FMask) return;
    FMask = mask;
    ReadFileNames();
}

void TTouchFile::SetShowGlyphs(bool show) {
    if (show == FShowGlyphs) return;
    FShowGlyphs = show;
    viewport()->update();
}

QString TTouchFile::FileName() const { return currentItem() ? currentItem()->text() : QString(); }

QString TTouchFile::GlyphFor(const QString& name) {
    // The suffix is compared in lower case, so RUN.EXE gets the executable glyph.
    const QString suffix = QFileInfo(name).suffix().toLower();
    static const QStringList executables = {QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
                                            QStringLiteral("pif")};
    return executables.contains(suffix) ? QStringLiteral("BEXECUTABLE") : QStringLiteral("BUNKNOWNFILE");
}

void TTouchFile::ReadFileNames() {
    clear();
    FLastIndex = -1;
    QStringList names;
    // Files are listed only when the type includes ftNormal; the mask may hold several patterns
    // split by ;, each trimmed.
    if (FFileType & ftNormal) {
        const QDir dir(FFolder);
        for (QString part : FMask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            part = part.trimmed();
            // "*.*" names every file, with or without an extension.
            if (part == QLatin1String("*.*")) part = QStringLiteral("*");
            names += dir.entryList({part}, QDir::Files, QDir::NoSort);
        }
    }
    // Case-insensitive order with a case-sensitive tie-break puts equal names side by side, so
    // unique drops the copies that overlapping patterns list: with *.txt;*.* the file a.txt
    // appears once.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const bool busy = names.size() >= 100;
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& name : names) {
        AddGlyphItem(name, GlyphFor(name), 2, 4);
        item(count() - 1)->setData(KindRole, ikFile);
    }
    if (busy) QApplication::restoreOverrideCursor();
    Change();
}

void TTouchFile::SelectName(const QString& name) {
    // Matching is exact and case-sensitive; an unknown name clears the selection, and Change
    // follows either way.
    if (name == FileName() && currentRow() >= 0) return;
    const auto found = findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found.isEmpty())
        setCurrentRow(-1);
    else
        setCurrentItem(found.front());
    Change();
}

void TTouchFile::SetDirectory(const QString& folder) {
    // The same folder is re-read only when the list is empty; a relative folder is resolved
    // against the current one, and one that does not exist keeps the old folder but still re-reads
    // it.
    if (folder == FFolder && count() > 0) return;
    const QString canonical = CanonicalFolder(FFolder, folder);
    if (!canonical.isEmpty()) FFolder = canonical;
    ReadFileNames();
}

void TTouchFile::Change() {
    // FLastIndex lets the mouse handlers send Change only when the row actually moved.
    FLastIndex = currentRow();
    if (currentItem() && FFileEdit) FFileEdit->SetText(currentItem()->text());
    if (OnChange) OnChange(this);
}

void TTouchFile::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    PlaySoundCue(-1);
    if (currentRow() != FLastIndex) Change();
}

void TTouchFile::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (currentRow() != FLastIndex) Change();
    // OnDblClick fires after the selection's Change, so a linked name field already holds the
    // clicked file.
    if (OnDblClick) OnDblClick(this);
}

// ---- filter chooser ---------------------------------------------------------------------

TTouchFilter::TTouchFilter(QWidget* owner) : TTouchEdit(owner) { BuildLists(); }

TTouchFilter::~TTouchFilter() {
    if (FFileList) FFileList->FFilter = nullptr;
}

void TTouchFilter::SetFileList(TTouchFile* list) {
    if (FFileList == list) return;
    if (FFileList) FFileList->FFilter = nullptr;
    FFileList = list;
    if (list) {
        if (list->FFilter && list->FFilter != this) list->FFilter->FFileList = nullptr;
        list->FFilter = this;
    }
}

void TTouchFilter::SetFilter(const QString& filter) {
    if (filter.compare(FFilter, Qt::CaseInsensitive) == 0) return;
    FFilter = filter;
    BuildLists();
    Change();
}

void TTouchFilter::BuildLists() {
    FMasks.clear();
    QStringList descriptions;
    const QStringList parts = FFilter.split(QLatin1Char('|'));
    // Description|mask pairs: Text|*.txt|All|*.*| splits into Text, *.txt, All, *.* and an empty
    // part that the break drops; a description with no mask gets an empty mask.
    for (int i = 0; i < parts.size(); i += 2) {
        if (parts[i].isEmpty() && i + 1 >= parts.size()) break;  // after the last "|"
        descriptions << parts[i];
        FMasks << parts.value(i + 1);
    }
    TATTRIBUTES attributes;
    attributes.Parse(GetAttribute());
    attributes.SetInteger(TATTRIBUTES::Index, 0);
    const QString descriptor = attributes.GetText(TATTRIBUTES::Descriptor);
    const QString description = Description();
    // As with the volume labels, descriptions carry no =; here it becomes -.
    for (QString& d : descriptions) d.replace(QLatin1Char('='), QLatin1Char('-'));
    SetItemsString(descriptions.isEmpty() ? QStringLiteral("|") + descriptor
                                          : descriptions.join(QLatin1Char('|')) + QLatin1Char('|') + descriptor);
    SetDescription(description);
    TTouchEdit::SetItemIndex(descriptions.isEmpty() ? -1 : 0);
}

QString TTouchFilter::GetMask() {
    const int n = static_cast<int>(FMasks.size());
    // No filter gives every file, and a selection outside the choices moves to the last one: two
    // masks with index -1 give the second mask.
    if (n == 0) return QStringLiteral("*.*");
    if (GetItemIndex() < 0 || GetItemIndex() >= n) TTouchEdit::SetItemIndex(n - 1);
    const int i = std::clamp(GetItemIndex(), 0, n - 1);
    return FMasks[i];
}

void TTouchFilter::Change() {
    // The file list gets the new mask before the base Change notifies.
    if (FFileList) FFileList->SetMask(GetMask());
    TTouchEdit::Change();
}
