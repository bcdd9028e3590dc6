#include "touchkit/touchkit_init.h"

#include "core/sound_cue.h"
#include "touchkit/message_form.h"

#include <QHash>
#include <QSoundEffect>
#include <QUrl>

static void InitTouchKitResources() { Q_INIT_RESOURCE(touchkit); }

void InstallTouchSoundPlayer() {
    SetSoundPlayer([](const QString& path) {
        // One effect per file, kept for the life of the program.
        static QHash<QString, QSoundEffect*> effects;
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
