#include "core/sound_cue.h"

#include "core/program_folder.h"

#include <QFileInfo>

namespace {
bool gPlaySounds = false;
SoundPlayer& Player() {
    static SoundPlayer player;
    return player;
}
}  // namespace

void SetPlaySounds(bool on) { gPlaySounds = on; }
bool PlaySounds() { return gPlaySounds; }
void SetSoundPlayer(SoundPlayer player) { Player() = std::move(player); }

QString SoundCueFileName(int kind) {
    switch (kind) {
        case -1:
        case -3: return QStringLiteral("TXWAV1.WAV");
        case -2: return QStringLiteral("TXWAV2.WAV");
        default: return QString();
    }
}

void PlaySoundCue(int kind) {
    if (!gPlaySounds) return;
    const QString name = SoundCueFileName(kind);
    if (name.isEmpty() || !Player()) return;
    // A sound whose name several files match only by case is not played.
    const QString path = LookUpFileInFolder(ProgramFolder(), name).path;
    if (!QFileInfo(path).isFile()) return;
    Player()(path);
}
