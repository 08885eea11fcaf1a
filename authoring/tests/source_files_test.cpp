#include "source_files.h"
