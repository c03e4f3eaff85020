// The quantizer's inner loops built for AVX2.
#define QUANT_KERNELS kernels_avx2
#include "quant_kernel.h"
