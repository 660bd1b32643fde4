// pellumbra_bench FOLDER [WIDTH HEIGHT]
//
// Runs the batch's per-image work (ProcessImageFile: decode, size rule 0 to
// WIDTH x HEIGHT, default 800 x 800, copy and 180-pixel thumbnail written as
// JPEG) over every .jpg file of FOLDER, and measures in the same run the
// floor for the same files: a plain libjpeg decode of the source into a
// reused buffer plus the encodes of the two outputs with the same settings.
// Prints ms per image, megapixels per second, the ratio to the floor and the
// peak resident memory against the largest decoded source. Outputs go to a
// temporary folder that is removed at the end. Exits 1 when a target is
// missed: median time <= 1.2 x floor, peak memory < 2.5 x largest source +
// 150 MB.
//
// The .png and .tif files of FOLDER (make_photos.sh makes them too) are read
// by the decoder process. For them it prints the batch's per-image time with
// the decoder process against the same batch with the same FreeImage work
// done in this process (the load step timed both ways, the rest of the
// batch being the same), and the preview's load of the first of them, the
// first time (decoder start-up included) and again. Target: the decoder
// process makes the batch at most 5 percent slower (median).

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/imaging/ImageChecks.h"
#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImagePipeline.h"
#include "app/tools/XTool.h"
#include "decoder/PictureDecode.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Peak resident set size of this process in MB (VmHWM).
double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

struct BenchError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
void BenchOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<BenchError*>(info->err)->jump, 1);
}

// The floor: a plain full decode into a reused buffer. C style: nothing
// with a destructor lives across setjmp.
bool FloorDecode(const char* path, std::vector<unsigned char>* buffer, int* width, int* height) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  jpeg_decompress_struct info;
  BenchError err;
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = BenchOnError;
  jpeg_create_decompress(&info);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
  if (buffer->size() < stride * info.output_height) buffer->resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = buffer->data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

// The floor's encode: the same settings the program writes with, from the
// top-left corner of the decoded buffer.
bool FloorEncode(const char* path, const std::vector<unsigned char>* buffer, int sourceWidth,
                 int width, int height) {
  if (width < 1 || height < 1) return true;
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  jpeg_compress_struct info;
  BenchError err;
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = BenchOnError;
  jpeg_create_compress(&info);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  info.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&info, 90, TRUE);
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(sourceWidth) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(buffer->data() + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  return true;
}

// The loader's FreeImage work done in this process, for comparison: the
// same read, checks and decode into the target as the decoder process does.
bool LoadInProcess(const std::string& path, int format, vcl::TBitmap& target) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return false;
  }
  imaging::FileClaim claim;
  if (!imaging::CheckImageBytes(format, bytes, claim)) return false;
  return decoder::DecodePicture(format, bytes.data(), bytes.size(), vcl::MaxBitmapPixels(),
                                [&](int width, int height) {
                                  target.SetSize(width, height);
                                  return target.Bits();
                                });
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::cerr << "usage: pellumbra_bench FOLDER [WIDTH HEIGHT]\n";
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const std::string folder = argv[1];
  const int targetWidth = argc == 4 ? std::atoi(argv[2]) : 800;
  const int targetHeight = argc == 4 ? std::atoi(argv[3]) : 800;

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && imaging::SplitName(name).extension == ".jpg") {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::cerr << "no .jpg files in " << folder << "\n";
    return 2;
  }
  // Read every file once so both passes find them in the page cache.
  for (const std::string& name : names) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
  }

  const fs::path out = fs::temp_directory_path() / ("pellumbra_bench_" + std::to_string(getpid()));
  fs::create_directories(out / "images/thumbs");
  fs::create_directories(out / "floor");

  XTool tool;
  vcl::TBitmap source, output, turn;
  vcl::TJPEGImage jpeg;
  imaging::SharedImages images{source, output, jpeg, turn};
  imaging::RunSettings settings;
  settings.outputDir = out.string() + "/";
  settings.targetWidth = targetWidth;
  settings.targetHeight = targetHeight;

  const std::size_t n = names.size();
  std::vector<double> pipelineMs(n, 1e18), floorMs(n, 1e18), megapixels(n, 0);
  double largestSourceMb = 0;
  double peakAfterPipelineMb = 0;
  std::vector<unsigned char> floorBuffer;

  // Two rounds, pipeline pass before floor pass; the faster time of each
  // counts. The peak memory is read after the first pipeline pass, before
  // the floor's own buffer exists.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < n; ++i) {
      const Clock::time_point start = Clock::now();
      imaging::WebNames webNames;  // every round writes the same names again
      const imaging::ImageOutcome outcome =
          imaging::ProcessImageFile(folder, names[i], settings, images, tool, webNames);
      pipelineMs[i] = std::min(pipelineMs[i], MsSince(start));
      if (outcome.status != imaging::ImageStatus::kDone || !outcome.errorKeys.empty()) {
        std::cerr << names[i] << ": not processed\n";
        return 2;
      }
      megapixels[i] = source.Width() * static_cast<double>(source.Height()) / 1e6;
      largestSourceMb = std::max(largestSourceMb, megapixels[i] * 3);
    }
    if (round == 0) peakAfterPipelineMb = PeakRssMb();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string path = folder + "/" + names[i];
      const Clock::time_point start = Clock::now();
      int w = 0, h = 0;
      if (!FloorDecode(path.c_str(), &floorBuffer, &w, &h)) {
        std::cerr << names[i] << ": floor decode failed\n";
        return 2;
      }
      const imaging::Size copy = imaging::OutputSize(w, h, true, 0, targetWidth, targetHeight);
      const imaging::Size thumb = imaging::ThumbnailSize(copy.width, copy.height, 180);
      const std::string copyPath = (out / "floor" / "copy.jpg").string();
      const std::string thumbPath = (out / "floor" / "thumb.jpg").string();
      FloorEncode(copyPath.c_str(), &floorBuffer, w, copy.width, copy.height);
      FloorEncode(thumbPath.c_str(), &floorBuffer, w, thumb.width, thumb.height);
      floorMs[i] = std::min(floorMs[i], MsSince(start));
    }
  }
  // Sources for the decoder process: the batch with the decoder against the
  // same batch with the FreeImage work in this process.
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = imaging::SplitName(name).extension;
    if (entry.is_regular_file() && (extension == ".png" || extension == ".tif")) {
      others.push_back(name);
    }
  }
  std::sort(others.begin(), others.end());
  const std::size_t m = others.size();
  std::vector<double> otherMs(m, 1e18), decoderLoadMs(m, 1e18), ownLoadMs(m, 1e18);
  double previewFirstMs = 0, previewAgainMs = 0, previewMegapixels = 0;
  if (m > 0) {
    const std::string first = folder + "/" + others[0];
    vcl::TBitmap preview;
    Clock::time_point start = Clock::now();
    if (LoadImageFile(preview, first, imaging::SplitName(others[0]).extension) !=
        imaging::LoadResult::kLoaded) {
      std::cerr << others[0] << ": not loaded\n";
      return 2;
    }
    previewFirstMs = MsSince(start);
    start = Clock::now();
    LoadImageFile(preview, first, imaging::SplitName(others[0]).extension);
    previewAgainMs = MsSince(start);
    previewMegapixels = preview.Width() * static_cast<double>(preview.Height()) / 1e6;
  }
  // Three rounds, the fastest of each way counting: the two ways of a file
  // run next to each other, so a busy machine slows both alike.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < m; ++i) {
      const std::string path = folder + "/" + others[i];
      const std::string extension = imaging::SplitName(others[i]).extension;
      Clock::time_point start = Clock::now();
      imaging::WebNames webNames;
      const imaging::ImageOutcome outcome =
          imaging::ProcessImageFile(folder, others[i], settings, images, tool, webNames);
      otherMs[i] = std::min(otherMs[i], MsSince(start));
      if (outcome.status != imaging::ImageStatus::kDone || !outcome.errorKeys.empty()) {
        std::cerr << others[i] << ": not processed\n";
        return 2;
      }
      start = Clock::now();
      LoadImageFile(source, path, extension);
      decoderLoadMs[i] = std::min(decoderLoadMs[i], MsSince(start));
      start = Clock::now();
      if (!LoadInProcess(path, imaging::FormatForExtension(extension), source)) {
        std::cerr << others[i] << ": not decoded in this process\n";
        return 2;
      }
      ownLoadMs[i] = std::min(ownLoadMs[i], MsSince(start));
    }
  }
  fs::remove_all(out);

  std::printf("%-24s %8s %8s %6s %8s\n", "file", "ms", "floor ms", "ratio", "MP/s");
  for (std::size_t i = 0; i < n; ++i) {
    std::printf("%-24s %8.1f %8.1f %6.2f %8.1f\n", names[i].c_str(), pipelineMs[i], floorMs[i],
                pipelineMs[i] / floorMs[i], megapixels[i] / (pipelineMs[i] / 1000));
  }
  const double medianMs = Median(pipelineMs);
  const double medianFloor = Median(floorMs);
  std::vector<double> mps(n);
  for (std::size_t i = 0; i < n; ++i) mps[i] = megapixels[i] / (pipelineMs[i] / 1000);
  const double memoryLimit = 2.5 * largestSourceMb + 150;
  const bool timeOk = medianMs <= 1.2 * medianFloor;
  const bool memoryOk = peakAfterPipelineMb < memoryLimit;
  std::printf("\nimages: %zu, copies %dx%d rule 0, thumbnails 180\n", n, targetWidth, targetHeight);
  std::printf(
      "median per image: %.1f ms (%.1f MP/s); floor %.1f ms; ratio %.2f (target <= 1.20) %s\n",
      medianMs, Median(mps), medianFloor, medianMs / medianFloor, timeOk ? "ok" : "MISSED");
  std::printf("peak RSS: %.0f MB; largest decoded source %.0f MB; limit %.0f MB %s\n",
              peakAfterPipelineMb, largestSourceMb, memoryLimit, memoryOk ? "ok" : "MISSED");
  bool decoderOk = true;
  if (m > 0) {
    std::printf("\n%-24s %12s %12s %12s %12s %7s\n", "file", "batch ms", "in-process", "load ms",
                "in-process", "extra");
    std::vector<double> extra(m);
    for (std::size_t i = 0; i < m; ++i) {
      const double ownBatch = otherMs[i] - decoderLoadMs[i] + ownLoadMs[i];
      extra[i] = (otherMs[i] / ownBatch - 1) * 100;
      std::printf("%-24s %12.1f %12.1f %12.1f %12.1f %6.1f%%\n", others[i].c_str(), otherMs[i],
                  ownBatch, decoderLoadMs[i], ownLoadMs[i], extra[i]);
    }
    decoderOk = Median(extra) <= 5;
    std::printf(
        "decoder process: batch per image %.1f ms against %.1f ms in-process, "
        "median extra %.1f%% (target <= 5%%) %s\n",
        Median(otherMs), Median(otherMs) - Median(decoderLoadMs) + Median(ownLoadMs), Median(extra),
        decoderOk ? "ok" : "MISSED");
    std::printf(
        "preview load of %s (%.1f MP): %.1f ms the first time (decoder start-up "
        "included), %.1f ms again\n",
        others[0].c_str(), previewMegapixels, previewFirstMs, previewAgainMs);
  }
  return timeOk && memoryOk && decoderOk ? 0 : 1;
}
