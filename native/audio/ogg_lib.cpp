// libogg, opened on first use (see lazy_lib.h).
#include <ogg/ogg.h>

#include "lazy_lib.h"

#define OGG_FUNCTIONS(X) \
  X(int, ogg_page_eos, (const ogg_page* a0), (a0)) \
  X(int, ogg_page_serialno, (const ogg_page* a0), (a0)) \
  X(int, ogg_stream_clear, (ogg_stream_state* a0), (a0)) \
  X(int, ogg_stream_init, (ogg_stream_state* a0, int a1), (a0, a1)) \
  X(int, ogg_stream_packetout, (ogg_stream_state* a0, ogg_packet* a1), (a0, a1)) \
  X(int, ogg_stream_pagein, (ogg_stream_state* a0, ogg_page* a1), (a0, a1)) \
  X(char *, ogg_sync_buffer, (ogg_sync_state* a0, long a1), (a0, a1)) \
  X(int, ogg_sync_clear, (ogg_sync_state* a0), (a0)) \
  X(int, ogg_sync_init, (ogg_sync_state* a0), (a0)) \
  X(int, ogg_sync_pageout, (ogg_sync_state* a0, ogg_page* a1), (a0, a1)) \
  X(int, ogg_sync_wrote, (ogg_sync_state* a0, long a1), (a0, a1))

MORVEX_LAZY_LIB(ogg_lib, "libogg.so.0", OGG_FUNCTIONS)
