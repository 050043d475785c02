#include "sampler/PadsScreen.h"

void PadsScreen::showSessionMenu() {}
