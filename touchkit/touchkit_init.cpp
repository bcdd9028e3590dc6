/*
 * Readies the kit's resources, a sound player caching one QSoundEffect per file path and the
 * message handler, and keeps forms to delete when the application ends, through a Qt post routine.
 */
#include "touchkit/touchkit_init.h"

#include "core/sound_cue.h"
#include "touchkit/message_form.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QSoundEffect>
#include <QUrl>

// Q_INIT_RESOURCE must sit in a function outside any namespace.
static void InitTouchKitResources() { Q_INIT_RESOURCE(touchkit); }

void InstallTouchSoundPlayer() {
    SetSoundPlayer([](const QString& path) {
        // One effect per file, kept for the life of the program.
        static QHash<QString, QSoundEffect*> effects;
        // operator[] inserts a null entry for a new path, so the first play creates the effect.
        QSoundEffect*& effect = effects[path];
        if (!effect) {
            effect = new QSoundEffect();
            effect->setSource(QUrl::fromLocalFile(path));
        }
        effect->play();
    });
}

void InitTouchKit() {
    InitTouchKitResources();
    InstallTouchSoundPlayer();
    InstallTouchMessageHandler();
}

namespace {
QList<QPointer<QWidget>>& FormsToDelete() {
    static QList<QPointer<QWidget>> forms;
    return forms;
}

void DeleteForms() {
    QList<QPointer<QWidget>> forms;
    // The list is emptied before deletion; a QPointer to a form already gone gives null, and
    // deleting null does nothing.
    forms.swap(FormsToDelete());
    for (const QPointer<QWidget>& form : forms) delete form.data();
}
}  // namespace

void DeleteWithApplication(QWidget* form) {
    // The routine is registered on the first form, and again after DeleteForms emptied the list.
    if (FormsToDelete().isEmpty()) qAddPostRoutine(DeleteForms);
    FormsToDelete().append(form);
}
