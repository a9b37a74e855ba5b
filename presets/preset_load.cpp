// Loading a preset file. (Being written.)
#include "app/form1.h"

void Form1::MenuOpenFileClick() {}
