#pragma once

// Makes the kit ready: its bitmaps, the click-sound player and the message
// box that core and hardware code raise through ShowMessageBox. Call once
// after the QApplication exists; calling it again does no harm.
void InitTouchKit();

// Plays the sound cues through Qt Multimedia (called by InitTouchKit).
void InstallTouchSoundPlayer();

class QWidget;
// A form owned by a program-wide object (a module's dialog, made once and
// kept to the end) is deleted while the QApplication is still there, as the
// application ends; deleting it earlier is fine.
void DeleteWithApplication(QWidget* form);
