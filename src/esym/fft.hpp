// The polynomial product and transform of the public interface, esym::FFT::mult
// and esym::FFT::DFT; they live with the transforms.
#pragma once

#include "esym/ntt/fft.hpp"  // IWYU pragma: export
