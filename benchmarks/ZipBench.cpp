// zip_bench: packing a gallery through TwkZip (as the batch does: new
// archive, every file under the output folder, write) next to `zip -r` on
// the same folder, in the same run. Without a folder argument it makes a
// gallery of IMAGES photo-like JPEGs (default 300) with thumbnails, pages,
// gallery.xml and styles in a temporary folder.
//
//   zip_bench [--images N] [--runs R] [FOLDER]
//
// Prints each tool's median time over R runs (default 5, alternating, fresh
// archive names every time) and the ratio.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include "zip/TwkZip.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A w x h gradient with a little noise, as a baseline JPEG at quality 90.
void WritePhoto(const std::string& path, int w, int h, std::mt19937& noise) {
  // The pixels are packed RGB, three bytes each, row after row, which is the layout
  // jpeg_write_scanlines reads from below.
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
  // One random red offset for the whole picture (0 to 199), so photos in a gallery differ from
  // each other.
  const int shift = static_cast<int>(noise() % 200);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 3];
      // Per-pixel noise of 0 to 23 keeps the JPEG from compressing like a flat gradient. For
      // example, at x = 400 of w = 800, red is (127 + shift + n) % 256.
      const int n = static_cast<int>(noise() % 24);
      p[0] = static_cast<unsigned char>((x * 255 / w + shift + n) % 256);
      p[1] = static_cast<unsigned char>((y * 255 / h + n) % 256);
      p[2] = static_cast<unsigned char>(((x + y) * 128 / (w + h) + 2 * n) % 256);
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  // A file that cannot be created ends the whole benchmark with status 1.
  if (!file) std::exit(1);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // Quality 90 with force_baseline TRUE, as libjpeg defines that flag.
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // One scanline per call; next_scanline advances by one each time, so row always points at the
  // next row of pixels.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &pixels[static_cast<size_t>(c.next_scanline) * w * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  // The compressor is finished and destroyed before the FILE is closed, so all its output is
  // flushed into the open file first.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(file);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void MakeGallery(const std::string& out, int images) {
  fs::create_directories(out + "/images/thumbs");
  fs::create_directories(out + "/styles");
  // A fixed seed makes every generated gallery byte-for-byte the same from run to run.
  std::mt19937 noise(1);
  std::string xml = "<?xml version=\"1.0\"?>\n<images>\n";
  std::string page;
  for (int i = 1; i <= images; ++i) {
    const std::string name = "Foto_" + std::to_string(i) + ".jpg";
    WritePhoto(out + "/images/" + name, 800, 600, noise);
    WritePhoto(out + "/images/thumbs/" + name, 180, 135, noise);
    xml += "  <image src=\"images/" + name + "\" thumb=\"images/thumbs/" + name + "\" />\n";
    page += "<td><a href=\"images/" + name + "\"><img src=\"images/thumbs/" + name + "\" alt=\"" +
            name + "\" /></a></td>\n";
    // Writes a page after every 12th image and once more for the last partial group. With 30
    // images, pages are written at i = 12, 24 and 30 as galerie_1, galerie_2 and galerie_3, since
    // (30 + 11) / 12 = 3.
    if (i % 12 == 0 || i == images) {
      const std::string html = "<html><head><title>Fotogalerie</title></head><body><table>\n" +
                               page + "</table></body></html>\n";
      WriteText(out + "/galerie_" + std::to_string((i + 11) / 12) + ".html", html);
      // index.html repeats the first page; that is the only flush with i <= 12, even when there
      // are fewer than 12 images.
      if (i <= 12) WriteText(out + "/index.html", html);
      page.clear();
    }
  }
  // With zero images the loop writes no pages and this list stays empty.
  WriteText(out + "/gallery.xml", xml + "</images>\n");
  std::string css;
  for (int i = 0; i < 200; ++i) css += ".thumb" + std::to_string(i) + " { margin: 4px; }\n";
  WriteText(out + "/styles/site.css", css);
}

// Takes a copy and sorts it. With an even count it returns the upper middle value, for example
// index 2 of 4. The vector must not be empty; each one here gets exactly one value per run, and
// runs is at least 1.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int images = 300;
  int runs = 5;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--images" && i + 1 < argc) {
      images = std::atoi(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      // Runs are clamped to at least 1, so Median never sees an empty vector.
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      // Any other argument, including an unrecognised option, becomes the folder; the last one
      // wins.
      folder = arg;
    }
  }
  // mkdtemp rewrites the XXXXXX in place. The temporary folder always holds the archives, and also
  // the gallery when none is given, so remove_all at the end clears both.
  char work[] = "/tmp/zip_bench-XXXXXX";
  if (!mkdtemp(work)) return 1;
  if (folder.empty()) {
    folder = std::string(work) + "/_Pellumbra";
    MakeGallery(folder, images);
  }
  folder = fs::absolute(folder).lexically_normal().string();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();

  uintmax_t bytes = 0;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) {
      bytes += e.file_size();
      ++files;
    }
  }
  std::printf("folder %s: %d files, %.1f MB\n", folder.c_str(), files, bytes / 1e6);

  // zip -r deflates the JPEGs, which TwkZip stores; "zip -r -n" stores them
  // too and so does the same work.
  std::vector<double> ours, theirs, stored;
  // Each size holds only the last run's archive.
  uintmax_t oursSize = 0, theirsSize = 0, storedSize = 0;
  for (int run = 0; run < runs; ++run) {
    // New archive names each run, because zip -r would update an archive that already exists
    // instead of writing a new one.
    const std::string mine = std::string(work) + "/twk" + std::to_string(run) + ".zip";
    const std::string peer = std::string(work) + "/zip" + std::to_string(run) + ".zip";
    const std::string peerStored = std::string(work) + "/zipn" + std::to_string(run) + ".zip";
    // Turn 2 is always the storing zip. Turns 0 and 1 alternate order by run parity: run 0 times
    // TwkZip first, run 1 times zip -r first. Each run gets one sample of each tool.
    for (int turn = 0; turn < 3; ++turn) {
      if (turn == 2) {
        const std::string command =
            "cd '" + folder + "' && zip -q -r -n .jpg:.JPG:.jpeg:.JPEG '" + peerStored + "' .";
        const auto start = Clock::now();
        // A failed zip is reported, but its time is still recorded.
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "zip -r -n failed\n");
        stored.push_back(Seconds(start));
        storedSize = fs::file_size(peerStored);
      } else if ((turn + run) % 2 == 0) {
        const auto start = Clock::now();
        // The timed span covers the whole TwkZip sequence: new archive, append, write and close.
        Zip_NewZip(mine.c_str(), "x");
        Zip_AppendFiles((folder + "/*").c_str(), true);
        if (Zip_WriteZipAndClose() != 1) std::fprintf(stderr, "TwkZip write failed\n");
        ours.push_back(Seconds(start));
        oursSize = fs::file_size(mine);
      } else {
        const std::string command = "cd '" + folder + "' && zip -q -r '" + peer + "' .";
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "zip -r failed\n");
        theirs.push_back(Seconds(start));
        theirsSize = fs::file_size(peer);
      }
    }
  }
  const double a = Median(ours) * 1000, b = Median(theirs) * 1000;
  std::printf("TwkZip  %8.1f ms  (median of %d)  %.1f MB\n", a, runs, oursSize / 1e6);
  std::printf("zip -r  %8.1f ms  (median of %d)  %.1f MB\n", b, runs, theirsSize / 1e6);
  const double c = Median(stored) * 1000;
  std::printf("zip -r -n .jpg (JPEGs stored, as TwkZip does)  %8.1f ms  %.1f MB\n", c,
              storedSize / 1e6);
  std::printf("TwkZip / zip -r = %.2f (target: at most 1.00); TwkZip / zip -r -n = %.2f\n", a / b,
              a / c);
  fs::remove_all(work);
  // Exit 0 when the TwkZip median is no slower than zip -r, 2 otherwise; 1 is left for setup
  // failures.
  return a <= b ? 0 : 2;
}
