// The quantizer's inner loops built for AVX-512.
#define QUANT_KERNELS kernels_avx512
#include "quant_kernel.h"
