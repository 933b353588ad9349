// The web, databank and help tabs, which the frame creates beside the
// titles tab.
#pragma once

#include "desktop/ui/WndDataBank.h"
#include "desktop/ui/WndHelp.h"
#include "desktop/ui/WndWeb.h"
