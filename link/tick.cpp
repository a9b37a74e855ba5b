// The link supervisor tick. (Being written.)
#include "app/form1.h"

void Form1::Tick() {}
int Form1::DownloadValue(int) const { return 0; }
