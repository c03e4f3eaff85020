// PNG files over libpng 1.6: reading a file or a block of bytes into an
// image record, and writing an indexed or ARGB record as a PNG file.
//
// libpng reports a fatal error by a long jump to the context's jump point.
// Each direction keeps everything it makes in one job record owned by the
// caller of the function that sets the jump point, so the jump skips no
// destructor and reads no local changed after the jump point was set, and a
// single release path serves success and failure alike.  The job's `phase`
// is the message a library error leaves: it moves on as the work does.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grd_file.h"
#include "save_way.h"
#include "write_over.h"

namespace {

// ---- Reading ------------------------------------------------------------------

struct MemSource {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

// The read function of a memory source: the bytes asked for, or a library
// error when fewer remain.
void read_mem(png_structp png, png_bytep out, png_size_t count) {
  MemSource *src = static_cast<MemSource *>(png_get_io_ptr(png));
  if (count > src->size - src->pos) png_error(png, "PNG data ends early");
  memcpy(out, src->data + src->pos, count);
  src->pos += count;
}

struct ReadJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE *file = nullptr;
  png_bytep *rows = nullptr;
  const char *phase = nullptr;
};

// Runs the whole read under one jump point; the failure message or null.
const char *read_png(ReadJob *job, grd *g, const char *filename, MemSource *mem) {
  png_structp png = job->png;
  png_infop info = job->info;
  job->phase = "png init io fail";
  if (setjmp(png_jmpbuf(png))) return job->phase;

  if (filename) {
    job->file = fopen(filename, "rb");
    if (!job->file) return "png open fail";
    png_init_io(png, job->file);
  } else {
    png_set_read_fn(png, mem, read_mem);
  }
  png_read_info(png, info);
  png_uint_32 width, height;
  int depth, type;
  png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);

  int32_t fmt = GRD_FMT_U8_ARGB;
  if (type == PNG_COLOR_TYPE_PALETTE) fmt = GRD_FMT_U8_INDEXED;
  if (type == PNG_COLOR_TYPE_GRAY) fmt = GRD_FMT_U8_LUMINANCE;

  // Every type arrives as one byte per pixel (palette index or grey level)
  // or as four bytes A, R, G, B.  Transparency chunks of grey and RGB files
  // are not applied.
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE && depth < 8) png_set_packing(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
    png_set_swap_alpha(png);
  }
  if (type == PNG_COLOR_TYPE_RGB_ALPHA) png_set_swap_alpha(png);
  if (type == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  job->phase = "png read fail";
  // The header's sizes are 31-bit; grd_setup refuses blocks of 2 GiB or more.
  if (width > INT32_MAX || height > INT32_MAX ||
      !grd_setup(g, fmt, int32_t(width), int32_t(height), 1))
    return "grd realloc fail";
  const grd_info &b = g->bmap;
  // libpng writes a whole row into each line: the rows it will deliver must
  // be exactly the lines of the block.
  if (png_get_rowbytes(png, info) != size_t(b.yscan)) return "png row size mismatch";
  job->rows = static_cast<png_bytep *>(calloc(size_t(b.h), sizeof(png_bytep)));
  if (!job->rows) return "png alloc rows fail";
  for (int32_t y = 0; y < b.h; y++) job->rows[y] = grd_pixel_address(&b, 0, y, 0);
  png_read_image(png, job->rows);
  png_read_end(png, nullptr);

  if (fmt == GRD_FMT_U8_INDEXED) {
    png_colorp palette;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) & PNG_INFO_PLTE) {
      for (int i = 0; i < count && i < 256; i++) {
        uint8_t *e = g->cmap.data + 4 * i;
        e[0] = 255;
        e[1] = palette[i].red;
        e[2] = palette[i].green;
        e[3] = palette[i].blue;
      }
    }
    png_bytep alpha;
    int alphas = 0;
    if (png_get_tRNS(png, info, &alpha, &alphas, nullptr) & PNG_INFO_tRNS) {
      for (int i = 0; i < alphas && i < 256; i++) g->cmap.data[4 * i] = alpha[i];
    }
  }
  return nullptr;
}

void load(grd *g, const char *filename, MemSource *mem) {
  ReadJob job;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!job.png) {
    g->err = "png alloc read fail";
    return;
  }
  job.info = png_create_info_struct(job.png);
  if (!job.info) {
    g->err = "png alloc info fail";
  } else {
    g->err = read_png(&job, g, filename, mem);
  }
  png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
  free(job.rows);
  if (job.file) fclose(job.file);
}

// ---- Writing ------------------------------------------------------------------

// The encoded file held in memory for a save in place.
struct MemSink {
  uint8_t *data = nullptr;
  size_t size = 0, capacity = 0;
};

void write_mem(png_structp png, png_bytep bytes, png_size_t count) {
  MemSink *sink = static_cast<MemSink *>(png_get_io_ptr(png));
  if (count > sink->capacity - sink->size) {
    size_t capacity = sink->capacity ? sink->capacity : 65536;
    while (capacity - sink->size < count) {
      if (capacity > SIZE_MAX / 2) png_error(png, "PNG too large for memory");
      capacity *= 2;
    }
    uint8_t *data = static_cast<uint8_t *>(realloc(sink->data, capacity));
    if (!data) png_error(png, "out of memory for the PNG");
    sink->data = data;
    sink->capacity = capacity;
  }
  memcpy(sink->data + sink->size, bytes, count);
  sink->size += count;
}

void flush_mem(png_structp) {}

struct WriteJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE *file = nullptr;
  png_bytep *rows = nullptr;
  const char *phase = nullptr;
  int type = -1;       // the colour type written
  std::string target;  // the file that is written
  std::string temp;    // the file written first; empty once renamed or gone
  grd_target::Way way = grd_target::Way::replace;
  MemSink mem;  // the whole file, for a save in place
};

// The file a save replaces: a symbolic link is followed, so that the file it
// names is replaced rather than the link.
std::string save_target(const char *filename) {
  struct stat st;
  if (lstat(filename, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *real = realpath(filename, nullptr)) {
      std::string path(real);
      free(real);
      return path;
    }
  }
  return filename;
}

// Opens the file the encoder writes into.  A replacement is a new file
// beside the target, its name in job->temp, with the target's permissions
// when the target exists, else the usual ones under the process's umask.
// A stream is the target itself.
FILE *open_output(WriteJob *job) {
  if (job->way == grd_target::Way::stream) return fopen(job->target.c_str(), "wb");
  static std::atomic<unsigned> serial{0};
  struct stat st;
  const bool exists = stat(job->target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", long(getpid()), serial++);
    std::string name = job->target + suffix;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    if (exists) fchmod(fd, st.st_mode & 07777);
    job->temp = name;
    FILE *f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
  }
  return nullptr;
}

// The colour type an image format is written in, or -1.
int save_type(int32_t fmt) {
  if (fmt == GRD_FMT_U8_INDEXED) return PNG_COLOR_TYPE_PALETTE;
  if (fmt == GRD_FMT_U8_ARGB || fmt == GRD_FMT_U8_ARGB_PREMULT) return PNG_COLOR_TYPE_RGB_ALPHA;
  return -1;
}

// Runs the whole write under one jump point; the failure message or null.
const char *write_png(WriteJob *job, const grd *g) {
  png_structp png = job->png;
  png_infop info = job->info;
  const grd_info &b = g->bmap;
  const int type = job->type;
  // png_set_PLTE and png_set_tRNS copy these into the info structure.
  png_color palette[256];
  png_byte alpha[256];
  job->phase = "png write header fail";
  if (setjmp(png_jmpbuf(png))) return job->phase;

  if (type == PNG_COLOR_TYPE_PALETTE) {
    int last = -1;  // the last entry that is not opaque
    for (int i = 0; i < 256; i++) {
      const uint8_t *e = g->cmap.data ? g->cmap.data + 4 * i : nullptr;
      alpha[i] = e ? e[0] : 0;
      palette[i].red = e ? e[1] : 0;
      palette[i].green = e ? e[2] : 0;
      palette[i].blue = e ? e[3] : 0;
      if (alpha[i] != 255) last = i;
    }
    png_set_PLTE(png, info, palette, 256);
    if (last >= 0) png_set_tRNS(png, info, alpha, last + 1, nullptr);
  } else {
    png_set_swap_alpha(png);
  }

  if (job->way == grd_target::Way::in_place) {
    job->phase = "png init io fail";
    png_set_write_fn(png, &job->mem, write_mem, flush_mem);
  } else {
    job->file = open_output(job);
    if (!job->file) return "png file open fail";
    job->phase = "png init io fail";
    png_init_io(png, job->file);
  }

  job->phase = "png write header fail";
  png_set_IHDR(png, info, png_uint_32(b.w), png_uint_32(b.h), 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  job->rows = static_cast<png_bytep *>(calloc(size_t(b.h > 0 ? b.h : 1), sizeof(png_bytep)));
  if (!job->rows) return "png alloc rows fail";
  for (int32_t y = 0; y < b.h; y++) job->rows[y] = grd_pixel_address(&b, 0, y, 0);

  job->phase = "png write fail";
  png_write_image(png, job->rows);

  job->phase = "png write end fail";
  png_write_end(png, nullptr);
  return nullptr;
}

// Completes the file written while encoding: a stream is closed, a
// replacement is made durable and renamed over the target.
const char *finish_file(WriteJob *job) {
  FILE *f = job->file;
  job->file = nullptr;
  bool ok = fflush(f) == 0 && !ferror(f);
  if (job->way == grd_target::Way::stream) {
    ok = fclose(f) == 0 && ok;
    return ok ? nullptr : "png write end fail";
  }
  ok = fsync(fileno(f)) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (!ok) return "png write end fail";
  if (rename(job->temp.c_str(), job->target.c_str()) != 0) return "png file rename fail";
  job->temp.clear();
  return nullptr;
}

// Writes the encoded file over the target's old bytes, keeping the file
// itself: its links, owner, group and permissions.  A write that fails
// leaves the old bytes (write_over.h); they can be kept only where the saver
// may read the file as well.
const char *write_in_place(WriteJob *job) {
  int fd = open(job->target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EACCES) fd = open(job->target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return "png file open fail";
  const char *err = grd_target::write_over(fd, job->mem.data, job->mem.size);
  if (close(fd) != 0 && !err) err = "png write end fail";
  return err;
}

}  // namespace

extern "C" {

void grd_png_load_file(grd *g, const char *filename) { load(g, filename, nullptr); }

void grd_png_load_data(grd *g, const void *data, size_t size) {
  MemSource mem{static_cast<const uint8_t *>(data), size, 0};
  load(g, nullptr, &mem);
}

void grd_png_save(grd *g, const char *filename) {
  WriteJob job;
  // Nothing is made, and no file touched, for a format that cannot be saved.
  job.type = save_type(g->bmap.fmt);
  if (job.type < 0) {
    g->err = "unsupported png save format";
    return;
  }
  job.target = save_target(filename);
  job.way = grd_target::save_way(grd_target::save_facts(job.target));
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!job.png) {
    g->err = "png alloc write fail";
    return;
  }
  job.info = png_create_info_struct(job.png);
  if (!job.info) {
    g->err = "png alloc info fail";
  } else {
    g->err = write_png(&job, g);
  }
  png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  free(job.rows);
  if (!g->err && job.file) g->err = finish_file(&job);
  // Only a whole encoded file is written in place.
  if (!g->err && job.way == grd_target::Way::in_place) g->err = write_in_place(&job);
  if (job.file) fclose(job.file);
  if (!job.temp.empty()) unlink(job.temp.c_str());
  free(job.mem.data);
}

}  // extern "C"
