#include "engine/storage/line_modules.h"
