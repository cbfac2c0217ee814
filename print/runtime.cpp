// The print layer: print documents, reports and output devices.
#include "print/runtime.h"
