// The incoming frame decoder. (Being written.)
#include "app/form1.h"

void Form1::ReadComData() {}
void Form1::DisplayConnect() {}
