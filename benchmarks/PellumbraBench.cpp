// pellumbra_bench FOLDER [WIDTH HEIGHT [THUMB]] [--keep DIR]
//
// Runs the batch's per-image work (ProcessImageFile: load, size rule 0 to
// WIDTH x HEIGHT, default 1600 x 1600, filter, copy and THUMB-pixel
// thumbnail, default 180, written as JPEG) over every picture of FOLDER that
// the program reads, in name order, one pass, as a run does, and the floor's
// work once; both untimed, so that each has grown its buffers to the
// largest picture. Then the batch once more into fresh files, timed, each
// file followed by the floor's work on it (so that a machine that slows
// down during the run weighs on both alike).
// The floor is the same work done straight with the same library calls and
// nothing else: for each file the same decode (the program's JPEG
// read and decode at the same DCT scale for JPEG files, FreeImage in this
// process for the others), the same turn upright, the same filter to the
// copy's size and from the copy to the thumbnail's, and the two encodes
// with the program's settings (quality 90, 4:2:0, float DCT, progressive
// exactly after a progressive JPEG source) into fresh file names. The
// floor reuses its bitmaps from file to file and skips the program's checks,
// names and records: what the batch spends above it is the program's own.
// When vipsthumbnail and gm (GraphicsMagick) are on the PATH it times them
// making the same two outputs per file (the copy from the source, the
// thumbnail from the copy, quality 90 and 4:2:0) on one thread each, as a
// user runs them: vipsthumbnail in one process for all the copies and one
// for the thumbnails made from them; gm in one `gm batch` process with each
// copy's exact size, that size also the JPEG decoder's size hint. Beside
// that, labelled, vipsthumbnail once per output file at exactly the
// batch's sizes (each call pays the library's start-up), per kind of source.
//
// Prints the sums per kind of source (baseline JPEG, progressive JPEG, PNG,
// other formats), the peers' times against the batch's, and the targets:
// the JPEG files' batch at most 1.1 x their floor (the ratio over all files
// is printed only: other formats pay the decoder process's hand-over, which
// the in-process floor does not), peak memory at most one full-size
// 24-bit picture of the largest source plus 150 MB. Exits 1 when one is
// missed. Outputs go to a temporary folder that is removed at the end, or
// to DIR with --keep (images/, images/thumbs/, vips/ from the per-file
// calls, vips-run/, gm/) for a quality comparison (benchmarks/quality.sh).

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/imaging/ImageChecks.h"
#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImagePipeline.h"
#include "app/imaging/ImageResize.h"
#include "app/imaging/Orientation.h"
#include "app/imaging/RotateMirror.h"
#include "benchmarks/BenchSupport.h"
#include "common/XTool.h"
#include "decoder/PictureDecode.h"
#include "platform/vcl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::MsSince;
using bench::OnPath;
using bench::PeakRssMb;

// Its milliseconds, or a negative number when it could not run or failed.
double TimeProgram(const std::vector<std::string>& args) {
  double ms = 0;
  return bench::Spawn(args, nullptr, &ms) ? ms : -1;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

enum Kind { kBaseline, kProgressive, kPng, kOther, kKinds };
const char* const kKindNames[kKinds] = {"baseline JPEG", "progressive JPEG", "PNG", "other"};

// What the floor needs to know of a source, found before anything is timed.
struct Source {
  std::string name;
  Kind kind = kOther;
  int format = -1;
  int width = 0;  // full size, upright
  int height = 0;
  int orientation = 1;  // the JPEG's orientation tag
};

struct BenchError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
void BenchOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<BenchError*>(info->err)->jump, 1);
}

// The floor's encode with the program's settings, from rows of `stride`
// bytes of buffer, into memory and then with one write into a new file at
// path, as the batch writes.
bool FloorEncode(const char* path, const unsigned char* buffer, std::size_t stride, int width,
                 int height, bool progressive) {
  if (width < 1 || height < 1) return true;
  jpeg_compress_struct info;
  BenchError err;
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = BenchOnError;
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_create_compress(&info);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(bytes);
    return false;
  }
  jpeg_mem_dest(&info, &bytes, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  info.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&info, 90, TRUE);
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(buffer + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = file >= 0 && write(file, bytes, size) == static_cast<ssize_t>(size);
  if (file >= 0) close(file);
  std::free(bytes);
  return written;
}

// Classifies the file and reads its full upright size; false when it is not
// a picture the program reads.
bool Describe(const std::string& folder, const std::string& name, Source& s) {
  const std::string extension = imaging::SplitName(name).extension;
  s.name = name;
  s.format = imaging::FormatForExtension(extension);
  if (s.format < 0) return false;
  const std::string path = folder + "/" + name;
  if (s.format == imaging::kFormatJpeg) {  // ".jpg" and ".jpeg" go through libjpeg
    vcl::TJPEGImage jpeg;
    try {
      jpeg.LoadFromFile(path);
    } catch (const vcl::Exception&) {
      return false;
    }
    s.kind = jpeg.ProgressiveEncoding() ? kProgressive : kBaseline;
    s.orientation = imaging::ExifOrientation(jpeg.ExifData());
    const bool sideways = TurnsSideways(imaging::OrientationFlags(s.orientation));
    s.width = sideways ? jpeg.Height() : jpeg.Width();
    s.height = sideways ? jpeg.Width() : jpeg.Height();
    return true;
  }
  s.kind = extension == ".png" ? kPng : kOther;
  vcl::TBitmap probe;
  if (LoadImageFile(probe, path, extension) != imaging::LoadResult::kLoaded) return false;
  s.width = probe.Width();
  s.height = probe.Height();
  return true;
}

// The floor's FreeImage work done in this process: the same read, checks
// and decode into the target as the decoder process does.
bool LoadInProcess(const std::string& path, int format, vcl::TBitmap& target) {
  std::vector<std::uint8_t> bytes = ReadBytes(path);
  imaging::FileClaim claim;
  if (bytes.empty() || !imaging::CheckImageBytes(format, bytes, claim)) return false;
  return decoder::DecodePicture(format, bytes.data(), bytes.size(), vcl::MaxBitmapPixels(),
                                [&](int width, int height) {
                                  target.SetSize(width, height);
                                  return target.Bits();
                                });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string keep;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--keep") {
      keep = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  }
  if (args.size() != 1 && args.size() != 3 && args.size() != 4) {
    std::cerr << "usage: pellumbra_bench FOLDER [WIDTH HEIGHT [THUMB]] [--keep DIR]\n";
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const std::string folder = args[0];
  const int targetWidth = args.size() >= 3 ? std::atoi(args[1].c_str()) : 1600;
  const int targetHeight = args.size() >= 3 ? std::atoi(args[2].c_str()) : 1600;
  const int thumbSize = args.size() == 4 ? std::atoi(args[3].c_str()) : 180;

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<Source> sources;
  double largestMb = 0;
  for (const std::string& name : names) {
    Source s;
    if (!Describe(folder, name, s)) continue;
    sources.push_back(s);
    largestMb = std::max(largestMb, s.width * 3.0 * s.height / (1024.0 * 1024.0));
    ReadBytes(folder + "/" + name);  // into the page cache for every pass
  }
  if (sources.empty()) {
    std::cerr << "no pictures in " << folder << "\n";
    return 2;
  }

  const fs::path out =
      keep.empty() ? fs::temp_directory_path() / ("pellumbra_bench_" + std::to_string(getpid()))
                   : fs::path(keep);
  for (const char* sub : {"images/thumbs", "floor", "vips", "gm"})
    fs::create_directories(out / sub);

  XTool tool;
  vcl::TBitmap source, output, turn;
  vcl::TJPEGImage jpeg;
  imaging::SharedImages images{source, output, jpeg, turn};
  imaging::RunSettings settings;
  settings.outputDir = out.string() + "/";
  settings.targetWidth = targetWidth;
  settings.targetHeight = targetHeight;
  settings.thumbSize = thumbSize;

  const std::size_t n = sources.size();
  double batch[kKinds] = {}, floor[kKinds] = {}, vips[kKinds] = {};
  int count[kKinds] = {};
  std::vector<imaging::Size> copies(n), thumbs(n);
  std::vector<std::string> webNames(n);

  // The batch alone, one pass in name order as a run: its sizes, names and
  // peak memory (with no floor buffers beside it).
  imaging::WebNames runNames;
  for (std::size_t i = 0; i < n; ++i) {
    const imaging::ImageOutcome outcome =
        imaging::ProcessImageFile(folder, sources[i].name, settings, images, tool, runNames);
    ++count[sources[i].kind];
    if (outcome.status != imaging::ImageStatus::kDone || !outcome.errorKeys.empty()) {
      std::cerr << sources[i].name << ": not processed\n";
      return 2;
    }
    copies[i] = outcome.output;
    thumbs[i] = outcome.thumbnail;
    webNames[i] = outcome.webName;
  }
  const double peakMb = PeakRssMb();

  // The floor: the same decode, turn, filter and encodes, fresh names.
  vcl::TJPEGImage floorJpeg;
  vcl::TBitmap decoded, scratch, floorCopy, floorThumb;
  bool progressive = false;  // the JPEG object's flag: that of the last JPEG read
  const auto floorFile = [&](std::size_t i) {
    const Source& s = sources[i];
    const std::string path = folder + "/" + s.name;
    const Clock::time_point start = Clock::now();
    if (s.kind == kBaseline || s.kind == kProgressive) {
      // The program's own read and decode at the same scale (its reused
      // coefficient memory, its scans left out at 1/8).
      const int scale = imaging::DecodeScale(s.width, s.height, copies[i].width, copies[i].height);
      try {
        floorJpeg.LoadFromFile(path);
        floorJpeg.DecodeInto(decoded, scale);
        RotateMirrorBitmap(decoded, imaging::OrientationFlags(s.orientation), scratch);
      } catch (const vcl::Exception&) {
        std::cerr << s.name << ": floor decode failed\n";
        return false;
      }
      progressive = s.kind == kProgressive;
    } else if (!LoadInProcess(path, s.format, decoded)) {
      std::cerr << s.name << ": floor decode failed\n";
      return false;
    }
    imaging::ResizeInto(decoded, floorCopy, copies[i].width, copies[i].height);
    FloorEncode((out / "floor" / ("copy_" + std::to_string(i) + ".jpg")).c_str(), floorCopy.Bits(),
                static_cast<std::size_t>(floorCopy.BytesPerLine()), floorCopy.Width(),
                floorCopy.Height(), progressive);
    imaging::ResizeInto(floorCopy, floorThumb, thumbs[i].width, thumbs[i].height);
    FloorEncode((out / "floor" / ("thumb_" + std::to_string(i) + ".jpg")).c_str(),
                floorThumb.Bits(), static_cast<std::size_t>(floorThumb.BytesPerLine()),
                floorThumb.Width(), floorThumb.Height(), progressive);
    floor[s.kind] += MsSince(start);
    return true;
  };

  // The floor once untimed too, so that its buffers have grown to the
  // largest picture as the batch's have in its first pass.
  for (std::size_t i = 0; i < n; ++i) {
    if (!floorFile(i)) return 2;
  }
  std::fill(std::begin(floor), std::end(floor), 0.0);

  // Timed: the batch once more into fresh files, and the floor, file by
  // file in turn, so that a machine that slows down or speeds up during the
  // run weighs on both alike.
  imaging::RunSettings timedSettings = settings;
  timedSettings.outputDir = (out / "timed").string() + "/";
  fs::create_directories(out / "timed" / "images" / "thumbs");
  imaging::WebNames timedNames;
  for (std::size_t i = 0; i < n; ++i) {
    const Clock::time_point start = Clock::now();
    const imaging::ImageOutcome outcome =
        imaging::ProcessImageFile(folder, sources[i].name, timedSettings, images, tool, timedNames);
    batch[sources[i].kind] += MsSince(start);
    if (outcome.status != imaging::ImageStatus::kDone || !outcome.errorKeys.empty()) {
      std::cerr << sources[i].name << ": not processed\n";
      return 2;
    }
    if (!floorFile(i)) return 2;
  }

  // The peers on one thread each (under taskset on one core, as the batch).
  const bool haveVips = OnPath("vipsthumbnail");
  const bool haveGm = OnPath("gm");
  setenv("VIPS_CONCURRENCY", "1", 1);
  setenv("OMP_NUM_THREADS", "1", 1);
  const fs::path absOut = fs::absolute(out);
  const auto exact = [](const imaging::Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height) + "!";
  };

  // vipsthumbnail as a user runs it: one process makes the copies of all
  // the files (rule 0 is its own fit into WIDTH x HEIGHT), a second one the
  // thumbnails from those copies.
  double vipsRun = -1;
  int vipsCopies = 0;
  if (haveVips) {
    fs::create_directories(absOut / "vips-run/thumbs");
    const std::string options = "[Q=90,subsample-mode=on]";
    std::vector<std::string> copyCall = {
        "vipsthumbnail", "--size", std::to_string(targetWidth) + "x" + std::to_string(targetHeight),
        "-o", (absOut / "vips-run/%s.jpg").string() + options};
    for (const Source& s : sources) copyCall.push_back(fs::absolute(fs::path(folder) / s.name));
    const double a = TimeProgram(copyCall);
    std::vector<std::string> thumbCall = {
        "vipsthumbnail", "--size", std::to_string(thumbSize) + "x" + std::to_string(thumbSize),
        "-o", (absOut / "vips-run/thumbs/%s.jpg").string() + options};
    for (const auto& entry : fs::directory_iterator(absOut / "vips-run")) {
      if (entry.is_regular_file()) {
        thumbCall.push_back(entry.path().string());
        ++vipsCopies;
      }
    }
    const double b = TimeProgram(thumbCall);
    if (a < 0 || b < 0) std::cerr << "vipsthumbnail reported an error\n";
    vipsRun = std::max(a, 0.0) + std::max(b, 0.0);
  }

  // GraphicsMagick in one process too (gm batch): for each file the copy at
  // exactly the batch's size, with that size as the JPEG decoder's hint (so
  // it decodes at a reduced scale where it can, as the batch does), then
  // the thumbnails from the copies.
  double gmRun = -1;
  if (haveGm) {
    const fs::path script = absOut / "gm-batch.txt";
    {
      std::ofstream lines(script);
      const auto quoted = [](const std::string& path) { return "\"" + path + "\""; };
      for (std::size_t i = 0; i < n; ++i) {
        // The hint is for the picture as stored: a photo stored on its side
        // has the copy's sides the other way round.
        const bool sideways = TurnsSideways(imaging::OrientationFlags(sources[i].orientation));
        const int hintWidth = sideways ? copies[i].height : copies[i].width;
        const int hintHeight = sideways ? copies[i].width : copies[i].height;
        const std::string hint = std::to_string(hintWidth) + "x" + std::to_string(hintHeight);
        lines << "convert -size " << hint << " "
              << quoted(fs::absolute(fs::path(folder) / sources[i].name))
              << " -auto-orient -resize " << exact(copies[i])
              << " -quality 90 -sampling-factor 2x2 " << quoted(absOut / "gm" / webNames[i])
              << "\n";
      }
      for (std::size_t i = 0; i < n; ++i) {
        lines << "convert " << quoted(absOut / "gm" / webNames[i]) << " -resize "
              << exact(thumbs[i]) << " -quality 90 -sampling-factor 2x2 "
              << quoted(absOut / "gm" / ("t_" + webNames[i])) << "\n";
      }
    }
    gmRun = TimeProgram({"gm", "batch", "-stop-on-error", "on", script.string()});
    if (gmRun < 0) std::cerr << "gm batch failed\n";
  }

  // vipsthumbnail once more, one process per output file (a library
  // start-up for each), at exactly the batch's sizes: per kind of source,
  // and the outputs quality.sh compares.
  for (std::size_t i = 0; i < n && haveVips; ++i) {
    const Source& s = sources[i];
    if (copies[i].width < 1 || copies[i].height < 1) continue;
    const std::string path = fs::absolute(fs::path(folder) / s.name).string();
    const std::string copy = (absOut / "vips" / webNames[i]).string();
    const std::string thumb = (absOut / "vips" / ("t_" + webNames[i])).string();
    const double a = TimeProgram({"vipsthumbnail", path, "--size", exact(copies[i]), "-o",
                                  copy + "[Q=90,subsample-mode=on]"});
    const double b = TimeProgram({"vipsthumbnail", copy, "--size", exact(thumbs[i]), "-o",
                                  thumb + "[Q=90,subsample-mode=on]"});
    if (a < 0 || b < 0) std::cerr << s.name << ": vipsthumbnail failed\n";
    vips[s.kind] += std::max(a, 0.0) + std::max(b, 0.0);
  }
  if (keep.empty()) fs::remove_all(out);

  std::printf("%zu pictures; copies %dx%d rule 0, thumbnails %d; one pass, milliseconds\n", n,
              targetWidth, targetHeight, thumbSize);
  std::printf("%-18s %6s %10s %10s %6s %16s\n", "kind", "files", "batch", "floor", "ratio",
              "vips per file");
  double total[3] = {};
  for (int k = 0; k < kKinds; ++k) {
    if (count[k] == 0) continue;
    std::printf("%-18s %6d %10.0f %10.0f %6.2f %16.0f\n", kKindNames[k], count[k], batch[k],
                floor[k], batch[k] / floor[k], vips[k]);
    total[0] += batch[k];
    total[1] += floor[k];
    total[2] += vips[k];
  }
  std::printf("%-18s %6zu %10.0f %10.0f %6.2f %16.0f\n", "all", n, total[0], total[1],
              total[0] / total[1], total[2]);
  // JPEG is decoded in this process by both, so the floor does exactly the
  // batch's work. Every other format is decoded in the sandboxed decoder
  // process and handed over in fresh sealed memory, which the in-process
  // floor does not pay for: its ratio is shown, not held to the target.
  const double jpegBatch = batch[0] + batch[1], jpegFloor = floor[0] + floor[1];
  const bool floorOk = jpegFloor <= 0 || jpegBatch <= 1.1 * jpegFloor;
  const double memoryLimit = largestMb + 150;
  const bool memoryOk = peakMb <= memoryLimit;
  if (jpegFloor > 0) {
    std::printf("JPEG batch against floor: %.2f (target <= 1.10) %s\n", jpegBatch / jpegFloor,
                floorOk ? "ok" : "MISSED");
  }
  std::printf("all, with the decoder process's hand-over: %.2f\n", total[0] / total[1]);
  std::printf("the peers' time against the batch's (%.0f ms), one thread each:\n", total[0]);
  if (vipsRun >= 0) {
    std::printf(
        "  vipsthumbnail, one process for the copies, one for the thumbnails: %.0f ms, "
        "%.2f x (%d of %zu copies)\n",
        vipsRun, vipsRun / total[0], vipsCopies, n);
  }
  if (gmRun >= 0) {
    std::printf(
        "  gm batch, one process, decode hint the copy's size:              %.0f ms, "
        "%.2f x\n",
        gmRun, gmRun / total[0]);
  }
  if (haveVips) {
    std::printf(
        "  vipsthumbnail, one process per output file:                      %.0f ms, "
        "%.2f x\n",
        total[2], total[2] / total[0]);
  }
  std::printf("peak RSS after the batch: %.0f MB; largest source %.0f MB + 150 = %.0f MB %s\n",
              peakMb, largestMb, memoryLimit, memoryOk ? "ok" : "MISSED");
  return floorOk && memoryOk ? 0 : 1;
}
