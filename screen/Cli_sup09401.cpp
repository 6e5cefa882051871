#include "screen/Cli_sup09401.h"
