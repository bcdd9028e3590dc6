#pragma once

class QWidget;

// The program ends when its main form closes: from the moment this is
// called, a close that the form takes (its own exit, the close box, a close
// in the program's code) ends every running event loop, modal ones
// included, as a termination signal does. A close the form refuses ends
// nothing. Windows the program left open elsewhere (a stimulus window, a
// camera view) never keep it running on their own.
//
// Main thread only; the watch goes with the form.
void EndProgramWhenClosed(QWidget& mainForm);
