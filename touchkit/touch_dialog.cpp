#include "touchkit/touch_dialog.h"

#include "core/conversions.h"
#include "core/program_folder.h"
#include "touchkit/touch_bitmaps.h"

#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QShowEvent>

TTouchDialog::TTouchDialog(QWidget* owner, Qt::WindowFlags flags) : QDialog(owner, flags) {}

void TTouchDialog::reject() { done(2); }

void TTouchDialog::ShowIconFile(const QString& fileName) {
    if (fileName.isEmpty()) return;
    bool local = true;
    const QFileInfo named(SettingsPathToLocal(AddPathTo(ProgramFolder(), fileName), &local));
    if (!local) return;
    const QPixmap picture = LoadPictureFile(LookUpFileInFolder(named.path(), named.fileName()).path);
    if (!picture.isNull()) setWindowIcon(QIcon(picture));
}

void TTouchDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {
// Where QDialog places a dialog of that size without an owner. (A dialog
// with an owner is placed by the owner's window, also when that is not on
// the screen: at its place, or at the top left.)
QPoint OwnerlessPlace(const QSize& size) {
    class Probe : public QDialog {
    public:
        using QDialog::adjustPosition;
    };
    Probe probe;
    probe.resize(size);
    probe.adjustPosition(nullptr);
    return probe.pos();
}
}  // namespace

void TTouchDialog::showEvent(QShowEvent* event) {
    const QWidget* owner = parentWidget();
    if (!owner || owner->window()->isVisible() || event->spontaneous() || testAttribute(Qt::WA_Moved)) {
        QDialog::showEvent(event);
        return;
    }
    const Qt::WindowStates state = windowState();
    move(OwnerlessPlace(size()));
    // Placed for this showing only, as QDialog places a dialog.
    setAttribute(Qt::WA_Moved, false);
    if (state != windowState()) setWindowState(state);
    QWidget::showEvent(event);
}
