// The menu commands that act on the link and the processor. (Being written.)
#include "app/form1.h"

void Form1::MenuConnectClick() {}
void Form1::MenuOfflineClick() {}
void Form1::MenuResetClick() {}
void Form1::MenuSaveInitClick() {}
void Form1::MenuExitClick() { endProgram(); }
