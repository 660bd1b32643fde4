#include "platform/vcl/graphics/Jpeg.h"

#include <fcntl.h>
#include <jerror.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/vcl/SysUtils.h"
#include "platform/win/FolderHandle.h"

namespace vcl {

namespace {

// libjpeg reports errors through these callbacks; they never throw but
// jump back to RunGuarded, so no exception ever crosses libjpeg.
struct ErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg sees only this part
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool dataEnded;  // the file ended before its end-of-image marker
};

[[noreturn]] void OnError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

[[noreturn]] void Fail(j_common_ptr info, const char* text) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}

// Warnings that mean picture data is missing or damaged: libjpeg would fill
// the rest with grey and carry on; the program treats the file as not valid
// instead. A file that merely ends without its end-of-image marker is noted
// (DecodeRows decides whether anything is missing); other warnings (stray
// bytes before a marker, scan parameters libjpeg tolerates, as some cameras
// and phones write them) and trace messages are dropped.
void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:  // the entropy data ran out mid-scan
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
      OnError(info);
    case JWRN_JPEG_EOF:
      reinterpret_cast<ErrorManager*>(info->err)->dataEnded = true;
      break;
    default:
      break;
  }
}

void OnOutput(j_common_ptr) {}

void InstallErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  err.pub.output_message = OnOutput;
  err.message[0] = '\0';
  err.dataEnded = false;
}

// The one place that catches libjpeg's errors: runs step(context) and
// returns false when libjpeg raised an error meanwhile. step and every
// function it calls hold nothing that needs a destructor.
bool RunGuarded(ErrorManager& err, void (*step)(void*), void* context) {
  if (setjmp(err.jump) != 0) return false;
  step(context);
  return true;
}

// libjpeg calls this between rows and scans. Each scan of a progressive
// file costs a pass over the whole picture; real files have about ten, so
// a file with many more, or one that keeps the decoder busy for longer than
// any real photo takes, is hostile or broken. Between those checks the
// owner's progress hook gets its turn.
struct ProgressMonitor {
  jpeg_progress_mgr pub;  // first: libjpeg sees only this part
  const std::function<void()>* hook;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastHook;
};

void CallHook(const std::function<void()>& hook) noexcept {
  try {
    hook();
  } catch (...) {
    // A window's handlers report their own errors; nothing may cross libjpeg.
  }
}

void OnProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > TJPEGImage::kMaxScans) Fail(info, "zu viele Scans");
  auto* monitor = reinterpret_cast<ProgressMonitor*>(info->progress);
  const auto now = std::chrono::steady_clock::now();
  if (now - monitor->started > std::chrono::seconds(TJPEGImage::kMaxDecodeSeconds)) {
    Fail(info, "Dekodieren dauert zu lange");
  }
  if (monitor->hook && *monitor->hook && now - monitor->lastHook >= std::chrono::milliseconds(50)) {
    monitor->lastHook = now;
    CallHook(*monitor->hook);
  }
}

std::int64_t Pixels(JDIMENSION w, JDIMENSION h) {
  return static_cast<std::int64_t>(w) * static_cast<std::int64_t>(h);
}

// libjpeg's objects live for one file each: a reused compressor would keep
// the Huffman tables optimised for a progressive file and write a corrupt
// baseline file after it (libjpeg-turbo leaves existing tables in place).
struct Decoder {
  jpeg_decompress_struct info;
  ErrorManager err;
  ProgressMonitor progress;
  explicit Decoder(const std::function<void()>* hook = nullptr) {
    std::memset(&info, 0, sizeof info);
    InstallErrorManager(err);
    info.err = &err.pub;
    if (!RunGuarded(
            err, [](void* c) { jpeg_create_decompress(&static_cast<Decoder*>(c)->info); }, this)) {
      throw EOutOfResources(err.message);
    }
    std::memset(&progress.pub, 0, sizeof progress.pub);
    progress.pub.progress_monitor = OnProgress;
    progress.hook = hook;
    progress.started = progress.lastHook = std::chrono::steady_clock::now();
    info.progress = &progress.pub;
  }
  ~Decoder() { jpeg_destroy_decompress(&info); }
};

struct Encoder {
  jpeg_compress_struct info;
  ErrorManager err;
  Encoder() {
    std::memset(&info, 0, sizeof info);
    InstallErrorManager(err);
    info.err = &err.pub;
    if (!RunGuarded(
            err, [](void* c) { jpeg_create_compress(&static_cast<Encoder*>(c)->info); }, this)) {
      throw EOutOfResources(err.message);
    }
  }
  ~Encoder() { jpeg_destroy_compress(&info); }
};

struct HeaderStep {
  jpeg_decompress_struct* info;
  const unsigned char* data;
  unsigned long size;
  bool keepMarkers = false;   // Exif (APP1) and the colour profile (APP2)
  int scale = 0;              // output size 1/scale of the picture's; 0: header only
  JOCTET* profile = nullptr;  // the colour profile, malloc'ed by libjpeg
  unsigned int profileSize = 0;
};

void ReadHeader(void* context) {
  auto* step = static_cast<HeaderStep*>(context);
  jpeg_mem_src(step->info, step->data, step->size);
  if (step->keepMarkers) {
    jpeg_save_markers(step->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(step->info, JPEG_APP0 + 2, 0xFFFF);
  }
  jpeg_read_header(step->info, TRUE);
  if (step->keepMarkers) jpeg_read_icc_profile(step->info, &step->profile, &step->profileSize);
  if (step->scale > 0) {
    step->info->scale_num = 1;
    step->info->scale_denom = static_cast<unsigned int>(step->scale);
    jpeg_calc_output_dimensions(step->info);
  }
}

// A progressive file that ended early may still have produced every row,
// but from coefficients whose later refinement scans never came: true when
// every coefficient of every component got all its bits.
bool FullyRefined(const jpeg_decompress_struct& info) {
  if (!info.progressive_mode || info.coef_bits == nullptr) return true;
  for (int c = 0; c < info.num_components; ++c) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (info.coef_bits[c][k] != 0) return false;
    }
  }
  return true;
}

struct DecodeStep {
  jpeg_decompress_struct* info;
  unsigned char* rows;  // row 0 of the target
  std::size_t stride;
  unsigned char* cmykRow;  // width * 4 bytes, for CMYK files only
};

void DecodeRows(void* context) {
  auto* step = static_cast<DecodeStep*>(context);
  jpeg_decompress_struct* info = step->info;
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(info);
  // A multi-scan file has been read whole by now.
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  if (err->dataEnded && !FullyRefined(*info)) {
    Fail(reinterpret_cast<j_common_ptr>(info), "JPEG-Datei unvollständig");
  }
  const bool inverted = info->saw_Adobe_marker;
  while (info->output_scanline < info->output_height) {
    unsigned char* row = step->rows + step->stride * info->output_scanline;
    JSAMPROW target = cmyk ? step->cmykRow : row;
    jpeg_read_scanlines(info, &target, 1);
    if (!cmyk) continue;
    // Adobe writes CMYK inverted (0 = full ink); others write it plain.
    for (JDIMENSION x = 0; x < info->output_width; ++x) {
      unsigned c = step->cmykRow[4 * x], m = step->cmykRow[4 * x + 1];
      unsigned y = step->cmykRow[4 * x + 2], k = step->cmykRow[4 * x + 3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      row[3 * x] = static_cast<unsigned char>(y * k / 255);
      row[3 * x + 1] = static_cast<unsigned char>(m * k / 255);
      row[3 * x + 2] = static_cast<unsigned char>(c * k / 255);
    }
  }
  jpeg_finish_decompress(info);
}

// A destination that appends the compressed bytes to a vector.
struct VectorDestination {
  jpeg_destination_mgr pub;  // first: libjpeg sees only this part
  std::vector<unsigned char>* out;
  static constexpr std::size_t kChunk = 64 * 1024;

  static void Init(j_compress_ptr info) {
    auto* self = reinterpret_cast<VectorDestination*>(info->dest);
    self->out->resize(kChunk);
    self->pub.next_output_byte = self->out->data();
    self->pub.free_in_buffer = kChunk;
  }
  // The buffer is full: grow it (a failed allocation ends in libjpeg's
  // error exit, never in an exception through libjpeg).
  static boolean Empty(j_compress_ptr info) {
    auto* self = reinterpret_cast<VectorDestination*>(info->dest);
    const std::size_t used = self->out->size();
    try {
      self->out->resize(used * 2);
    } catch (const std::bad_alloc&) {
      ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    }
    self->pub.next_output_byte = self->out->data() + used;
    self->pub.free_in_buffer = self->out->size() - used;
    return TRUE;
  }
  static void Term(j_compress_ptr info) {
    auto* self = reinterpret_cast<VectorDestination*>(info->dest);
    self->out->resize(self->out->size() - self->pub.free_in_buffer);
  }
};

struct EncodeStep {
  jpeg_compress_struct* info;
  VectorDestination* destination;
  const unsigned char* rows;
  std::size_t stride;
  int width;
  int height;
  int quality;
  bool progressive;
  const std::vector<unsigned char>* profile;
};

void EncodeRows(void* context) {
  auto* step = static_cast<EncodeStep*>(context);
  jpeg_compress_struct* info = step->info;
  step->destination->pub.init_destination = VectorDestination::Init;
  step->destination->pub.empty_output_buffer = VectorDestination::Empty;
  step->destination->pub.term_destination = VectorDestination::Term;
  info->dest = &step->destination->pub;
  info->image_width = static_cast<JDIMENSION>(step->width);
  info->image_height = static_cast<JDIMENSION>(step->height);
  info->input_components = 3;
  info->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(info);
  info->dct_method = JDCT_FLOAT;
  jpeg_set_quality(info, step->quality, TRUE);
  info->comp_info[0].h_samp_factor = 2;
  info->comp_info[0].v_samp_factor = 2;
  info->comp_info[1].h_samp_factor = 1;
  info->comp_info[1].v_samp_factor = 1;
  info->comp_info[2].h_samp_factor = 1;
  info->comp_info[2].v_samp_factor = 1;
  if (step->progressive) jpeg_simple_progression(info);
  jpeg_start_compress(info, TRUE);
  if (!step->profile->empty()) {
    jpeg_write_icc_profile(info, step->profile->data(),
                           static_cast<unsigned int>(step->profile->size()));
  }
  while (info->next_scanline < info->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(step->rows + step->stride * info->next_scanline);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& path) {
  loaded_ = false;
  width_ = height_ = 0;
  {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    struct stat st;
    if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
      throw EFOpenError("Datei kann nicht geöffnet werden: " + path);
    }
    // Even a 100-megapixel picture compresses to far less; anything larger
    // is not a picture this program reads.
    if (st.st_size > 0x7FFFFFFF) throw EInvalidGraphic("Datei zu groß für ein JPEG-Bild: " + path);
    try {
      data_.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      throw EOutOfResources("Nicht genug Speicher für die Datei " + path);
    }
    if (!data_.empty() && std::fread(data_.data(), 1, data_.size(), file.get()) != data_.size()) {
      throw EFOpenError("Datei kann nicht gelesen werden: " + path);
    }
  }
  exif_.clear();
  iccProfile_.clear();
  Decoder d;
  HeaderStep step{&d.info, data_.data(), static_cast<unsigned long>(data_.size()), true};
  const bool ok = RunGuarded(d.err, ReadHeader, &step);
  if (step.profile) {
    if (ok) iccProfile_.assign(step.profile, step.profile + step.profileSize);
    std::free(step.profile);
  }
  const JDIMENSION w = d.info.image_width, h = d.info.image_height;
  const bool progressive = d.info.progressive_mode;
  if (ok) {
    static const unsigned char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr m = d.info.marker_list; m; m = m->next) {
      if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof kExif &&
          std::memcmp(m->data, kExif, sizeof kExif) == 0) {
        exif_.assign(m->data, m->data + m->data_length);
        break;
      }
    }
  }
  jpeg_abort_decompress(&d.info);
  if (!ok) throw EInvalidGraphic(std::string("JPEG-Fehler: ") + d.err.message);
  const std::string size = std::to_string(w) + " x " + std::to_string(h);
  if (w < 1 || h < 1) throw EInvalidGraphic("JPEG-Bild ohne Pixel: " + size);
  if (!PlausiblePixelCount(Pixels(w, h), static_cast<std::int64_t>(data_.size()))) {
    throw EInvalidGraphic("JPEG-Datei zu klein für " + size + " Pixel");
  }
  if (Pixels(w, h) > MaxBitmapPixels()) {
    throw EOutOfResources("Das Bild ist mit " + size +
                          " Pixeln zu groß für den Arbeitsspeicher dieses Rechners");
  }
  progressive_ = progressive;
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);
  loaded_ = true;
}

void TJPEGImage::DecodeInto(TBitmap& target, int scale) {
  if (!loaded_) throw EInvalidGraphic("Kein JPEG-Bild geladen");
  if (scale != 2 && scale != 4 && scale != 8) scale = 1;
  Decoder d(&OnProgress);
  HeaderStep header{&d.info, data_.data(), static_cast<unsigned long>(data_.size())};
  header.scale = scale;
  if (!RunGuarded(d.err, ReadHeader, &header)) {
    jpeg_abort_decompress(&d.info);
    target.SetSize(0, 0);
    throw EInvalidGraphic(std::string("JPEG-Fehler: ") + d.err.message);
  }
  std::vector<unsigned char> cmykRow;
  try {
    target.SetSize(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height));
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK) {
      cmykRow.resize(static_cast<std::size_t>(d.info.image_width) * 4);
    }
  } catch (...) {
    jpeg_abort_decompress(&d.info);
    throw;
  }
  DecodeStep step{&d.info, target.Bits(), static_cast<std::size_t>(target.BytesPerLine()),
                  cmykRow.data()};
  if (!RunGuarded(d.err, DecodeRows, &step)) {
    jpeg_abort_decompress(&d.info);
    target.SetSize(0, 0);
    throw EInvalidGraphic(std::string("JPEG-Fehler: ") + d.err.message);
  }
}

void TJPEGImage::SaveBitmapToFile(const TBitmap& bitmap, const std::string& path) {
  const win::PathParts parts = win::SplitPath(path);
  SaveBitmapToFile(bitmap, win::FolderHandle::Open(parts.folder, win::Reach::kFollow), parts.name);
}

std::vector<unsigned char> TJPEGImage::EncodeBitmap(const TBitmap& bitmap, int quality,
                                                    bool progressive,
                                                    const std::vector<unsigned char>& iccProfile) {
  std::vector<unsigned char> bytes;
  if (bitmap.Empty()) return bytes;
  Encoder e;
  VectorDestination destination{};
  destination.out = &bytes;
  EncodeStep step{&e.info,        &destination,
                  bitmap.Bits(),  static_cast<std::size_t>(bitmap.BytesPerLine()),
                  bitmap.Width(), bitmap.Height(),
                  quality,        progressive,
                  &iccProfile};
  if (!RunGuarded(e.err, EncodeRows, &step)) {
    jpeg_abort_compress(&e.info);
    throw EWriteError(std::string("JPEG-Fehler: ") + e.err.message);
  }
  return bytes;
}

void TJPEGImage::SaveBytesToFile(const std::vector<unsigned char>& bytes,
                                 const win::FolderHandle& folder, const std::string& name) {
  const std::string path = folder.PathOf(name);
  struct stat st;
  if (folder && fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    throw EFCreateError("Datei ist schreibgeschützt: " + path);
  }
  // Written under a temporary name and renamed over name at the end: a
  // link at name is replaced, never written through, and a failed write
  // leaves nothing behind (the temporary goes with `out`).
  win::NewFile out(folder, name);
  if (!out.IsOpen()) throw EFCreateError("Datei kann nicht erstellt werden: " + path);
  if (!out.Write(reinterpret_cast<const char*>(bytes.data()), bytes.size()) || !out.Commit()) {
    throw EWriteError("Datei kann nicht geschrieben werden: " + path);
  }
}

void TJPEGImage::SaveBitmapToFile(const TBitmap& bitmap, const win::FolderHandle& folder,
                                  const std::string& name,
                                  const std::vector<unsigned char>& iccProfile) {
  SaveBytesToFile(EncodeBitmap(bitmap, quality_, progressive_, iccProfile), folder, name);
}

}  // namespace vcl
