// JPEG files over libjpeg-turbo: decoding a file, or a block of bytes read
// in place, into a U8_ARGB image record.
//
// The decoder is asked for libjpeg-turbo's ARGB output, which fills the
// alpha byte with 255 and widens greyscale to R = G = B, so each scanline
// lands straight in its line of the image with no row buffer between.
// Colour spaces it cannot turn into RGB (CMYK, YCCK) are refused.
//
// libjpeg's error exit is replaced by one that prints the library's message
// as the standard one does and then jumps back into the reader, which fails
// the load; the process never ends on a bad file.  As in the PNG reader,
// everything the call makes lives in a job record owned by the caller of
// the function that sets the jump point.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "grd_file.h"

#if !defined(JCS_EXTENSIONS) || !defined(JCS_ALPHA_EXTENSIONS)
#error "the JPEG reader needs libjpeg-turbo's extended colour spaces"
#endif

namespace {

struct ErrorExit {
  jpeg_error_mgr std;  // first, so the library's pointer is this record's
  jmp_buf jump;
};

void error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<ErrorExit *>(cinfo->err)->jump, 1);
}

// The memory source: the caller's whole block is the buffer from the start,
// so asking for more, or skipping past its end, means the data has ended.
void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EMPTY);
  return FALSE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr *src = cinfo->src;
  if (size_t(count) > src->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}

void term_source(j_decompress_ptr) {}

void memory_source(j_decompress_ptr cinfo, const void *data, size_t size) {
  if (!cinfo->src) {
    cinfo->src = static_cast<jpeg_source_mgr *>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  }
  jpeg_source_mgr *src = cinfo->src;
  src->init_source = init_source;
  src->fill_input_buffer = fill_input_buffer;
  src->skip_input_data = skip_input_data;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = term_source;
  src->next_input_byte = static_cast<const JOCTET *>(data);
  src->bytes_in_buffer = size;
}

struct Job {
  jpeg_decompress_struct cinfo;
  ErrorExit err;
  FILE *file = nullptr;
  const char *phase = nullptr;
};

// Runs the whole decode under one jump point; the failure message or null.
const char *decode(Job *job, grd *g, const char *filename, const void *data, size_t size) {
  jpeg_decompress_struct *cinfo = &job->cinfo;
  cinfo->err = jpeg_std_error(&job->err.std);
  job->err.std.error_exit = error_exit;
  job->phase = "jpg header fail";
  if (setjmp(job->err.jump)) return job->phase;

  jpeg_create_decompress(cinfo);
  if (filename) {
    job->file = fopen(filename, "rb");
    if (!job->file) return "jpg open fail";
    jpeg_stdio_src(cinfo, job->file);
  } else {
    memory_source(cinfo, data, size);
  }
  jpeg_read_header(cinfo, TRUE);
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      break;
    default:
      return "jpg unsupported colour space";
  }
  cinfo->out_color_space = JCS_EXT_ARGB;

  job->phase = "jpg read fail";
  if (!grd_setup(g, GRD_FMT_U8_ARGB, int32_t(cinfo->image_width), int32_t(cinfo->image_height),
                 1))
    return "grd realloc fail";
  jpeg_start_decompress(cinfo);
  const grd_info &b = g->bmap;
  if (cinfo->output_components != 4 || cinfo->output_width != JDIMENSION(b.w) ||
      cinfo->output_height != JDIMENSION(b.h))
    return "jpg row size mismatch";
  while (cinfo->output_scanline < cinfo->output_height) {
    // Several lines a call: the decoder hands out a whole row group at once.
    JSAMPROW rows[16];
    JDIMENSION n = cinfo->output_height - cinfo->output_scanline;
    if (n > 16) n = 16;
    for (JDIMENSION i = 0; i < n; i++)
      rows[i] = grd_pixel_address(&b, 0, int32_t(cinfo->output_scanline + i), 0);
    jpeg_read_scanlines(cinfo, rows, n);
  }
  jpeg_finish_decompress(cinfo);
  return nullptr;
}

void load(grd *g, const char *filename, const void *data, size_t size) {
  Job job;
  // Zeroed, so that destroying is safe even when creation itself failed.
  memset(&job.cinfo, 0, sizeof job.cinfo);
  g->err = decode(&job, g, filename, data, size);
  jpeg_destroy_decompress(&job.cinfo);
  if (job.file) fclose(job.file);
}

}  // namespace

extern "C" {

void grd_jpg_load_file(grd *g, const char *filename) { load(g, filename, nullptr, 0); }

void grd_jpg_load_data(grd *g, const void *data, size_t size) {
  load(g, nullptr, data, size);
}

void grd_jpg_save(grd *g) { g->err = "jpg save disabled"; }

}  // extern "C"
