// The state names `Get` hands to GL.  A name outside this list never reaches
// the driver: some drivers answer names of extensions they only half carry
// by calling through a null pointer.
#pragma once

#include <cstdint>

namespace morvex {
namespace gles {

// Whether `pname` is a state value of OpenGL ES 2.0 to 3.2 (or one of the
// few extension values listed) that glGetIntegerv answers with at most 16
// values, or one of the list-valued names whose length GL reports apart.
bool known_get_pname(uint32_t pname);

}  // namespace gles
}  // namespace morvex
