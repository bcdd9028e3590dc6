#pragma once

#include <QString>
#include <functional>

// The two sound cues of the touch controls and the test screens. Kinds -1 and
// -3 play "TXWAV1.WAV", kind -2 plays "TXWAV2.WAV"; other kinds play nothing.
// Nothing plays unless the Play Sounds option is on. The files are looked up
// in the program folder; a missing file plays nothing and reports nothing.
void PlaySoundCue(int kind);

// The Play Sounds option (off until the settings say otherwise).
void SetPlaySounds(bool on);
bool PlaySounds();

// The file name a kind plays, or the empty text.
QString SoundCueFileName(int kind);

// Whoever can make a sound installs a player; it receives the full path of an
// existing sound file. Without a player the cues are silent.
using SoundPlayer = std::function<void(const QString& path)>;
void SetSoundPlayer(SoundPlayer player);
