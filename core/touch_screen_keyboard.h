#pragma once

// True when the touch-screen option is on: value fields and memos then edit
// on the on-screen keyboard. The main screen sets it from the "Touch Screen"
// option and a module server from host option 0.
extern bool TouchScreenKeyboard;
