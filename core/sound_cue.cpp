#include "core/sound_cue.h"

#include "core/message_hook.h"
#include "core/program_folder.h"
#include "platform/regular_file.h"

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
    // Only a regular file is played; something else there (a pipe, a
    // device) is said once.
    QString why;
    const TFileCheck check = CheckRegularFile(path, &why);
    if (check == TFileCheck::Refused)
        ShowWarningOnce(QStringLiteral("The sound %1 is not played: %2").arg(path, why));
    if (check != TFileCheck::Regular) return;
    Player()(path);
}
