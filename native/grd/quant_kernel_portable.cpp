// The quantizer's inner loops built for the baseline instruction set.
#define QUANT_KERNELS kernels_portable
#include "quant_kernel.h"
