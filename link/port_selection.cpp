// Port scan and selection, and the window's start-up. (Being written.)
#include "app/form1.h"

void Form1::FormLoad() { OffLineStatus(); }
void Form1::ScanComPort() {}
void Form1::ComSelectDropDown() {}
void Form1::ComSelectClick() {}
