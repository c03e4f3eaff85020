// libvorbis, opened on first use (see lazy_lib.h).
#include <vorbis/codec.h>

#include "lazy_lib.h"

// The rows match the libvorbis calls in ogg.cpp. The ogg_packet in two of them is libogg's own
// type, so a packet filled by ogg_stream_packetout goes to vorbis_synthesis_headerin or
// vorbis_synthesis unchanged.
#define VORBIS_FUNCTIONS(X) \
  X(int, vorbis_block_clear, (vorbis_block* a0), (a0)) \
  X(int, vorbis_block_init, (vorbis_dsp_state* a0, vorbis_block* a1), (a0, a1)) \
  X(void, vorbis_comment_clear, (vorbis_comment* a0), (a0)) \
  X(void, vorbis_comment_init, (vorbis_comment* a0), (a0)) \
  X(void, vorbis_dsp_clear, (vorbis_dsp_state* a0), (a0)) \
  X(void, vorbis_info_clear, (vorbis_info* a0), (a0)) \
  X(void, vorbis_info_init, (vorbis_info* a0), (a0)) \
  X(int, vorbis_synthesis, (vorbis_block* a0, ogg_packet* a1), (a0, a1)) \
  X(int, vorbis_synthesis_blockin, (vorbis_dsp_state* a0, vorbis_block* a1), (a0, a1)) \
  X(int, vorbis_synthesis_headerin, (vorbis_info* a0, vorbis_comment* a1, ogg_packet* a2), (a0, a1, a2)) \
  X(int, vorbis_synthesis_init, (vorbis_dsp_state* a0, vorbis_info* a1), (a0, a1)) \
  X(int, vorbis_synthesis_pcmout, (vorbis_dsp_state* a0, float*** a1), (a0, a1)) \
  X(int, vorbis_synthesis_read, (vorbis_dsp_state* a0, int a1), (a0, a1))

// luaopen_morvex_ogg_core requires this library after ogg_lib, because libvorbis itself depends on
// libogg.
MORVEX_LAZY_LIB(vorbis_lib, "libvorbis.so.0", VORBIS_FUNCTIONS)
