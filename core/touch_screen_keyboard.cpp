/*
 * Holds the touch-screen flag; it is off until something sets it.
 */
#include "core/touch_screen_keyboard.h"

bool TouchScreenKeyboard = false;
