#include "klems_source.h"
