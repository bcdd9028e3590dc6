#pragma once

// Makes the kit ready: its bitmaps, the click-sound player and the message
// box that core and hardware code raise through ShowMessageBox. Call once
// after the QApplication exists; calling it again does no harm.
void InitTouchKit();

// Plays the sound cues through Qt Multimedia (called by InitTouchKit).
void InstallTouchSoundPlayer();
