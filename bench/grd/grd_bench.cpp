// Benchmarks of the image library.
//
//   grd_bench [--runs N] [--verify] [--only quant|mip|blit]
//       The palette quantizer (learning and mapping timed apart) on 512x512
//       and 1024x1024 photo-like pictures with an alpha gradient, against
//       Debian's pngquant on the same picture and colour count (wall and
//       CPU time, mean squared error of both, straight and premultiplied,
//       and the ratio of the premultiplied errors); the full mip chain from
//       2048x2048; a 1024x1024 premultiplied blit.  Every result's hash is
//       checked, so a faster path that changes a byte fails the run.
//       --verify also checks the quantizer against the plain transcription
//       used by the tests.
//   grd_bench --write-photo SIZE FILE.png
//       Writes the photo-like picture as an RGBA PNG.
//   grd_bench --quantize FILE.png
//       Reads an RGBA PNG and quantizes it to 256 colours (whole-process
//       timing against pngquant on the same file).
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "grd.h"
#include "photo.h"
#include "quant.h"
#include "quant_reference.h"

// Times three image operations on generated pictures and compares a hash of each result with a
// recorded one, so that speed and byte-exact output are judged together. main parses the options,
// makes a temporary directory and runs the chosen benchmarks, each of which times only the library
// calls and does its setup and hashing outside the clock. The quantizer benchmark also writes its
// picture as a PNG there, runs pngquant on it and reads the result back to compare errors. A hash
// mismatch reaches the exit status through the returned flags.
extern char **environ;

namespace {

typedef std::vector<uint8_t> Bytes;

// Seconds on a clock that does not jump when the system time is set; only the difference of two
// calls has a meaning.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Passing an earlier result as h continues that hash, so two chained calls give the value of the
// two buffers joined. The product wraps modulo 2^64, as unsigned arithmetic does.
uint64_t fnv1a(const uint8_t *p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Takes a copy, so sorting leaves the caller's run order alone. With an even count the upper of
// the two middle values is returned: four times give the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The vector must not be empty, since the end iterator would be dereferenced; main keeps runs at 1
// or more.
double best(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// ARGB bytes to RGBA bytes and back.
Bytes argb_to_rgba(const Bytes &argb) {
  Bytes out(argb.size());
  for (size_t i = 0; i < argb.size(); i += 4) {
    out[i] = argb[i + 1], out[i + 1] = argb[i + 2], out[i + 2] = argb[i + 3], out[i + 3] = argb[i];
  }
  return out;
}

bool write_png(const char *path, const Bytes &rgba, int w, int h) {
  png_image img;
  // libpng's simplified interface needs the structure zeroed, its opaque pointer above all, and
  // the version set before the first call.
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = unsigned(w);
  img.height = unsigned(h);
  img.format = PNG_FORMAT_RGBA;
  // The zeros ask for no conversion to 8 bits and for a row stride worked out from the width, so
  // rgba must hold w * h * 4 bytes without row padding.
  return png_image_write_to_file(&img, path, 0, rgba.data(), 0, nullptr) != 0;
}

bool read_png_rgba(const char *path, Bytes *rgba, int *w, int *h) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) return false;
  // Set between the two calls: the first fills in the file's own format and size, and the format
  // requested here makes the second convert to 8-bit RGBA. This is how pngquant's palette files
  // come back as plain pixels.
  img.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba->data(), 0, nullptr)) return false;
  *w = int(img.width);
  *h = int(img.height);
  return true;
}

// Mean squared error per channel between two RGBA pictures, straight and
// with colour premultiplied by alpha (where a transparent pixel's colour
// no longer counts).
struct Error {
  double straight, premultiplied;
};

// Both pictures must have the same size, as b is indexed by a's length. Example: red 200 against
// 190, both with alpha 51, adds 100 to the straight sum but only 4 to the premultiplied one,
// because 40 is compared with 38. Alpha itself enters both sums unchanged.
Error mse(const Bytes &a, const Bytes &b) {
  double s = 0, p = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    for (int c = 0; c < 4; c++) {
      double d = double(a[i + c]) - b[i + c];
      s += d * d;
      double pa = c == 3 ? a[i + 3] : a[i + c] * a[i + 3] / 255.0;
      double pb = c == 3 ? b[i + 3] : b[i + c] * b[i + 3] / 255.0;
      p += (pa - pb) * (pa - pb);
    }
  }
  // The byte count, so the mean runs over all four channels, alpha included.
  const double n = double(a.size());
  return Error{s / n, p / n};
}

// The RGBA picture an indexed record stands for.
Bytes expand_indexed(const grd *g) {
  const size_t n = size_t(g->bmap.w) * g->bmap.h * g->bmap.d;
  Bytes out(n * 4);
  for (size_t i = 0; i < n; i++) {
    // Palette entries are four bytes in ARGB order: index 3 starts at byte 12, with its alpha
    // there and its colour in bytes 13 to 15.
    const uint8_t *e = g->cmap.data + 4 * g->bmap.data[i];
    out[4 * i] = e[1], out[4 * i + 1] = e[2], out[4 * i + 2] = e[3], out[4 * i + 3] = e[0];
  }
  return out;
}

// Runs a command; its wall time and the CPU time of the process and its
// threads.  False when it could not run or failed.
bool run_timed(const std::vector<std::string> &args, double *wall, double *cpu) {
  std::vector<char *> argv;
  // The pointers borrow the strings' storage, so args must stay unchanged until the spawn.
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const double t0 = now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  struct rusage ru;
  // wait4 reaps the child and reports the resource use of that process, so earlier children do not
  // add to the CPU time.
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  *wall = now() - t0;
  *cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  // A child ended by a signal counts as failed too, though both times have been stored by then.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Callers write check(...) && ok in that order, so that the comparison still runs and prints after
// an earlier failure.
bool check(const char *what, uint64_t got, uint64_t want) {
  if (got == want) return true;
  printf("  HASH MISMATCH in %s: %016llx, expected %016llx\n", what, (unsigned long long)got,
         (unsigned long long)want);
  return false;
}

// ---- Quantizer ---------------------------------------------------------------

struct QuantCase {
  int size;
  uint64_t hash;  // palette bytes, then index bytes
};

const QuantCase kQuantCases[] = {
    {512, 0x14d23cf7a3ed6466ull},
    {1024, 0x9c2098da8cdb6f60ull},
};

bool bench_quant(int runs, bool verify, const std::string &dir) {
  bool ok = true;
  printf("quantizer, 256 colours, photo-like picture with an alpha gradient (level %d kernels)\n",
         quant_kernel_level(-1));
  for (const QuantCase &c : kQuantCases) {
    const int n = c.size;
    const Bytes argb = make_photo(n, n, 7);
    const Bytes rgba = argb_to_rgba(argb);
    std::vector<double> learn, map, total;
    uint64_t hash = 0;
    Bytes ours;
    for (int r = 0; r < runs; r++) {
      grd *g = grd_create(GRD_FMT_U8_ARGB, n, n, 1);
      grd *out = grd_create(GRD_FMT_U8_INDEXED, n, n, 1);
      memcpy(g->bmap.data, argb.data(), argb.size());
      const double t0 = now();
      // The stages pass no handle to one another, so they share state inside the quantizer and
      // must run in this order. Setup counts as learning time; building the colour map and
      // fetching the palette count as mapping time.
      quant_init(g->bmap.data, int32_t(argb.size()), 256, 1.0);
      quant_learn(1);
      const double t1 = now();
      quant_colormap();
      quant_palette(out->cmap.data);
      quant_map_pixels(g->bmap.data, int64_t(n) * n, out->bmap.data);
      const double t2 = now();
      learn.push_back(t1 - t0);
      map.push_back(t2 - t1);
      total.push_back(t2 - t0);
      // The inner call hashes the palette, 256 entries of 4 bytes, and its result seeds the hash
      // of the indices.
      hash = fnv1a(out->bmap.data, size_t(n) * n, fnv1a(out->cmap.data, 1024));
      if (r == 0) ours = expand_indexed(out);
      // The whole entry point gives the same bytes as the stages.
      if (r == 0) {
        grd *whole = grd_quant_copy(g, 256);
        ok = check("grd_quant_copy", fnv1a(whole->bmap.data, size_t(n) * n, fnv1a(whole->cmap.data, 1024)), hash) && ok;
        grd_free(whole);
      }
      grd_free(g);
      grd_free(out);
    }
    printf("  %dx%d ours:     learn %.3f s  map %.3f s  total %.3f s (median of %d; best %.3f s)\n", n, n,
           median(learn), median(map), median(total), runs, best(total));
    const Error e = mse(rgba, ours);
    printf("  %dx%d ours:     mse %.2f (premultiplied %.2f)\n", n, n, e.straight, e.premultiplied);
    // A zero in the table means that no value is recorded: the hash is printed for copying into
    // the table and nothing is compared.
    if (c.hash == 0) {
      printf("  %dx%d hash %016llx (no expected value recorded)\n", n, n, (unsigned long long)hash);
    } else {
      ok = check("quantizer output", hash, c.hash) && ok;
    }
    if (verify) {
      const ReferenceQuant want = reference_quant(argb.data(), n * n, 256);
      const uint64_t h = fnv1a(want.indices.data(), want.indices.size(), fnv1a(want.palette.data(), 1024));
      ok = check("quantizer against the plain transcription", hash, h) && ok;
    }

    // pngquant on the same picture, at its default speed.
    const std::string in = dir + "/photo" + std::to_string(n) + ".png";
    const std::string out = dir + "/photo" + std::to_string(n) + "-pq.png";
    if (!write_png(in.c_str(), rgba, n, n)) {
      printf("  cannot write %s\n", in.c_str());
      return false;
    }
    std::vector<double> walls, cpus;
    bool ran = true;
    for (int r = 0; r < runs && ran; r++) {
      double wall, cpu;
      // Without --force, pngquant would refuse to overwrite the output of the previous run.
      ran = run_timed({"pngquant", "--force", "--output", out, "256", in}, &wall, &cpu);
      walls.push_back(wall);
      cpus.push_back(cpu);
    }
    if (!ran) {
      printf("  pngquant did not run (is it installed?)\n");
      // A missing pngquant only skips the comparison and leaves ok as it was; the hash checks
      // above decide the result.
      continue;
    }
    Bytes theirs;
    int w = 0, h = 0;
    // The size test also guards mse, which needs pictures of equal length.
    if (!read_png_rgba(out.c_str(), &theirs, &w, &h) || w != n || h != n) {
      printf("  cannot read pngquant's output\n");
      continue;
    }
    const Error pe = mse(rgba, theirs);
    printf("  %dx%d pngquant: wall %.3f s  cpu %.3f s (whole process, median of %d; best wall %.3f s)\n", n, n,
           median(walls), median(cpus), runs, best(walls));
    printf("  %dx%d pngquant: mse %.2f (premultiplied %.2f)\n", n, n, pe.straight, pe.premultiplied);
    // Below 1 means that this quantizer's error is the smaller one.
    printf("  %dx%d premultiplied error, ours / pngquant: %.2f\n", n, n,
           e.premultiplied / pe.premultiplied);
  }
  return ok;
}

// ---- Mip chain -----------------------------------------------------------------

const uint64_t kMipHash = 0x808562d628a35be7ull;

bool bench_mip(int runs) {
  const int n = 2048;
  const Bytes argb = make_photo(n, n, 9);
  std::vector<double> times;
  uint64_t hash = 0;
  int levels = 0;
  for (int r = 0; r < runs; r++) {
    grd *g = grd_create(GRD_FMT_U8_RGBA_PREMULT, n, n, 1);
    memcpy(g->bmap.data, argb.data(), argb.size());
    // Restarted for each run, then carried through the levels, so one value covers the whole chain
    // and the order of its levels.
    hash = 1469598103934665603ull;
    levels = 0;
    double spent = 0;
    while (g->bmap.w > 1 || g->bmap.h > 1) {
      const double t0 = now();
      // Scales g in place, and the loop reads the new size from it. From 2048 the sides go 1024,
      // 512 and so on to 1, which makes 11 levels; the max keeps a side that has reached 1 from
      // becoming 0.
      grd_scale(g, std::max(g->bmap.w / 2, 1), std::max(g->bmap.h / 2, 1), 1);
      spent += now() - t0;
      hash = fnv1a(g->bmap.data, size_t(g->bmap.w) * g->bmap.h * 4, hash);
      levels++;
    }
    times.push_back(spent);
    grd_free(g);
  }
  printf("mip chain from %dx%d (%d levels): %.4f s (median of %d; best %.4f s)\n", n, n, levels,
         median(times), runs, best(times));
  if (kMipHash == 0) {
    printf("  hash %016llx (no expected value recorded)\n", (unsigned long long)hash);
    return true;
  }
  return check("mip chain", hash, kMipHash);
}

// ---- Blit --------------------------------------------------------------------------

const uint64_t kBlitHash = 0x5ac46ceae37baf78ull;

bool bench_blit(int runs) {
  const int n = 1024;
  grd *src = grd_create(GRD_FMT_U8_ARGB, n, n, 1);
  const Bytes s = make_photo(n, n, 10);
  memcpy(src->bmap.data, s.data(), s.size());
  grd_convert(src, GRD_FMT_U8_ARGB_PREMULT);
  Bytes base = make_photo(n, n, 11);
  // Byte 0 of each pixel is alpha, so the destination is fully opaque.
  for (size_t i = 0; i < base.size(); i += 4) base[i] = 255;
  grd *dst = grd_create(GRD_FMT_U8_ARGB, n, n, 1);
  std::vector<double> times;
  uint64_t hash = 0;
  for (int r = 0; r < runs * 10; r++) {
    // The blit changes dst, so the background is restored before each one; otherwise later runs
    // would blend onto earlier results and hash differently.
    memcpy(dst->bmap.data, base.data(), base.size());
    const double t0 = now();
    grd_blit(dst, src, 0, 0);
    times.push_back(now() - t0);
    hash = fnv1a(dst->bmap.data, base.size());
  }
  printf("premultiplied blit %dx%d onto %dx%d: %.5f s (median of %d; best %.5f s)\n", n, n, n, n,
         median(times), runs * 10, best(times));
  grd_free(src);
  grd_free(dst);
  if (kBlitHash == 0) {
    printf("  hash %016llx (no expected value recorded)\n", (unsigned long long)hash);
    return true;
  }
  return check("blit", hash, kBlitHash);
}

int quantize_file(const char *path) {
  Bytes rgba;
  int w, h;
  if (!read_png_rgba(path, &rgba, &w, &h)) {
    fprintf(stderr, "grd_bench: cannot read %s\n", path);
    return 1;
  }
  grd *g = grd_create(GRD_FMT_U8_ARGB, w, h, 1);
  if (!g) return 1;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    uint8_t *p = g->bmap.data + i;
    // Moves alpha from the last byte to the first, the reverse of argb_to_rgba.
    p[0] = rgba[i + 3], p[1] = rgba[i], p[2] = rgba[i + 1], p[3] = rgba[i + 2];
  }
  const int rc = grd_quant(g, 256) ? 0 : 1;
  grd_free(g);
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 5;
  bool verify = false;
  std::string only;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, which becomes one run here.
      runs = std::max(1, atoi(argv[++i]));
    } else if (a == "--verify") {
      verify = true;
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--write-photo" && i + 2 < argc) {
      const int n = atoi(argv[i + 1]);
      if (n <= 0 || n > 8192) return 2;
      // Uses the same generator arguments as bench_quant, so size 512 or 1024 writes the very
      // picture measured there. This option and --quantize act at once, and later arguments are
      // not read.
      return write_png(argv[i + 2], argb_to_rgba(make_photo(n, n, 7)), n, n) ? 0 : 1;
    } else if (a == "--quantize" && i + 1 < argc) {
      return quantize_file(argv[i + 1]);
    } else {
      fprintf(stderr, "usage: grd_bench [--runs N] [--verify] [--only quant|mip|blit]\n"
                      "       grd_bench --write-photo SIZE FILE.png\n"
                      "       grd_bench --quantize FILE.png\n");
      return 2;
    }
  }
  // mkdtemp writes the final name over the X characters, so this must be a writable array, and dir
  // points into it.
  char tmpl[] = "/tmp/grd_bench.XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir) return 1;
  bool ok = true;
  if (only.empty() || only == "quant") ok = bench_quant(runs, verify, dir) && ok;
  if (only.empty() || only == "mip") ok = bench_mip(runs) && ok;
  if (only.empty() || only == "blit") ok = bench_blit(runs) && ok;
  for (const QuantCase &c : kQuantCases) {
    for (const char *suffix : {".png", "-pq.png"}) {
      const std::string f = std::string(dir) + "/photo" + std::to_string(c.size) + suffix;
      // Files that were not made are passed over, as the result is ignored. The files must go
      // first because rmdir removes only an empty directory.
      unlink(f.c_str());
    }
  }
  rmdir(dir);
  puts(ok ? "all hashes as expected" : "FAILED: a result changed");
  return ok ? 0 : 1;
}
