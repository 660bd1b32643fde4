#include "platform/vcl/graphics/Jpeg.h"

#include <fcntl.h>
#include <jerror.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/vcl/SysUtils.h"
#include "platform/vcl/graphics/IccProfile.h"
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

// The whole-picture coefficient buffer of a multi-scan (progressive) file:
// tens of MB that libjpeg would take from malloc for every such file and
// give back after it, so each file would touch fresh memory again (slower
// than decoding it, on some machines) and the heap would keep the pieces.
// Instead one buffer per thread serves every decode on that thread; it
// keeps the largest size needed so far up to kKeptCoefficientBytes.
// Buffers beyond that, and a decode started while another one on the same
// thread holds the buffer (from a progress hook), use memory of their own.
constexpr std::size_t kKeptCoefficientBytes = std::size_t{256} << 20;

struct ThreadCoefficients {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
  bool busy = false;
};

std::atomic<int> threadsWithCoefficients{0};

// The buffer a thread keeps, counted while the thread lives.
struct KeptCoefficients : ThreadCoefficients {
  KeptCoefficients() { ++threadsWithCoefficients; }
  ~KeptCoefficients() { --threadsWithCoefficients; }
  KeptCoefficients(const KeptCoefficients&) = delete;
  KeptCoefficients& operator=(const KeptCoefficients&) = delete;
};

ThreadCoefficients& TheThreadCoefficients() {
  thread_local KeptCoefficients coefficients;
  return coefficients;
}

// One virtual block array, in libjpeg's terms; lives in libjpeg's image pool.
struct BlockArray {
  JBLOCKARRAY rows;  // null until realized
  JDIMENSION blocksPerRow;
  JDIMENSION rowCount;
  bool preZero;
  BlockArray* next;
};

// Replaces the block-array methods of one decompressor's memory manager
// (a documented extension point of libjpeg) with arrays in the buffer
// above. Everything else stays with libjpeg's own manager.
class CoefficientStore {
 public:
  CoefficientStore() = default;
  CoefficientStore(const CoefficientStore&) = delete;
  CoefficientStore& operator=(const CoefficientStore&) = delete;
  ~CoefficientStore() {
    if (shared_) shared_->busy = false;
  }

  void Install(jpeg_decompress_struct& info) {
    info.client_data = this;
    libjpegRealize_ = info.mem->realize_virt_arrays;
    info.mem->request_virt_barray = Request;
    info.mem->realize_virt_arrays = Realize;
    info.mem->access_virt_barray = Access;
  }

 private:
  static CoefficientStore& Of(j_common_ptr info) {
    return *static_cast<CoefficientStore*>(info->client_data);
  }

  static jvirt_barray_ptr Request(j_common_ptr info, int pool, boolean preZero,
                                  JDIMENSION blocksPerRow, JDIMENSION rowCount, JDIMENSION) {
    if (pool != JPOOL_IMAGE) ERREXIT1(info, JERR_BAD_POOL_ID, pool);
    auto* array =
        static_cast<BlockArray*>((*info->mem->alloc_small)(info, JPOOL_IMAGE, sizeof(BlockArray)));
    CoefficientStore& store = Of(info);
    *array = BlockArray{nullptr, blocksPerRow, rowCount, preZero != FALSE, store.arrays_};
    store.arrays_ = array;
    return reinterpret_cast<jvirt_barray_ptr>(array);
  }

  static void Realize(j_common_ptr info) {
    CoefficientStore& store = Of(info);
    (*store.libjpegRealize_)(info);  // its own sample arrays, if any
    std::size_t total = 0;
    for (const BlockArray* a = store.arrays_; a; a = a->next) {
      if (a->rows) ERREXIT(info, JERR_VIRTUAL_BUG);  // realized once per picture
      total += Aligned(static_cast<std::size_t>(a->blocksPerRow) * a->rowCount * sizeof(JBLOCK));
    }
    if (total == 0) return;
    unsigned char* base = store.Memory(total);
    if (!base) ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    for (BlockArray* a = store.arrays_; a; a = a->next) {
      a->rows = static_cast<JBLOCKARRAY>(
          (*info->mem->alloc_large)(info, JPOOL_IMAGE, sizeof(JBLOCKROW) * a->rowCount));
      const std::size_t rowBytes = static_cast<std::size_t>(a->blocksPerRow) * sizeof(JBLOCK);
      for (JDIMENSION y = 0; y < a->rowCount; ++y) {
        a->rows[y] = reinterpret_cast<JBLOCKROW>(base + rowBytes * y);
      }
      if (a->preZero) std::memset(base, 0, rowBytes * a->rowCount);
      base += Aligned(rowBytes * a->rowCount);
    }
  }

  static JBLOCKARRAY Access(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start,
                            JDIMENSION count, boolean) {
    auto* array = reinterpret_cast<BlockArray*>(handle);
    if (!array->rows || start > array->rowCount || count > array->rowCount - start) {
      ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    }
    return array->rows + start;
  }

  static std::size_t Aligned(std::size_t bytes) { return (bytes + 63) / 64 * 64; }

  // total bytes aligned to 64, from the thread's buffer where it may be
  // used; null when there is no memory. A buffer that is too small is
  // freed before the larger one is taken (its contents do not matter).
  // Nothing here throws into libjpeg.
  unsigned char* Memory(std::size_t total) {
    ThreadCoefficients& thread = TheThreadCoefficients();
    ThreadCoefficients* memory = &own_;
    if (!thread.busy && total <= kKeptCoefficientBytes) {
      thread.busy = true;
      shared_ = &thread;
      memory = &thread;
    }
    if (memory->size < total + 64) {
      memory->bytes.reset();
      memory->size = 0;
      memory->bytes.reset(new (std::nothrow) unsigned char[total + 64]);
      if (!memory->bytes) return nullptr;
      memory->size = total + 64;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(memory->bytes.get());
    return memory->bytes.get() + (64 - address % 64) % 64;
  }

  void (*libjpegRealize_)(j_common_ptr) = nullptr;
  BlockArray* arrays_ = nullptr;
  ThreadCoefficients* shared_ = nullptr;
  ThreadCoefficients own_;
};

// libjpeg's objects live for one file each: a reused compressor would keep
// the Huffman tables optimised for a progressive file and write a corrupt
// baseline file after it (libjpeg-turbo leaves existing tables in place).
struct Decoder {
  jpeg_decompress_struct info;
  ErrorManager err;
  ProgressMonitor progress;
  CoefficientStore coefficients;
  explicit Decoder(const std::function<void()>* hook = nullptr) {
    std::memset(&info, 0, sizeof info);
    InstallErrorManager(err);
    info.err = &err.pub;
    if (!RunGuarded(
            err, [](void* c) { jpeg_create_decompress(&static_cast<Decoder*>(c)->info); }, this)) {
      throw EOutOfResources(err.message);
    }
    coefficients.Install(info);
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

// The bytes of a progressive file without the AC scans (spectral start
// above 0) of the components marked in drop, or false when there is nothing
// to leave out or the file's segments do not parse cleanly (it is then
// decoded as it is, and libjpeg judges it). A component that a scaled
// decode makes one pixel per block uses only its blocks' DC coefficient,
// so those scans (most of the Huffman decoding) change none of its pixels.
bool WithoutScans(const unsigned char* data, std::size_t size, const bool (&drop)[256],
                  std::vector<unsigned char>& out) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  out.clear();
  out.reserve(size);
  out.insert(out.end(), data, data + 2);
  std::size_t pos = 2;
  int scans = 0;
  bool dropped = false;
  for (;;) {
    // A marker: 0xFF, any fill bytes 0xFF, its code.
    if (pos >= size || data[pos] != 0xFF) return false;
    std::size_t code = pos + 1;
    while (code < size && data[code] == 0xFF) ++code;
    if (code >= size) return false;
    const unsigned char marker = data[code];
    const std::size_t start = pos;
    pos = code + 1;
    if (marker == 0xD9) {  // end of image
      out.insert(out.end(), data + start, data + pos);
      return dropped;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) return false;
    if (size - pos < 2) return false;
    const std::size_t length = std::size_t{data[pos]} << 8 | data[pos + 1];
    if (length < 2 || length > size - pos) return false;
    std::size_t end = pos + length;
    bool keep = true;
    if (marker == 0xDA) {  // start of scan: header, then entropy-coded data
      if (++scans > TJPEGImage::kMaxScans) return false;
      const std::size_t count = length > 2 ? data[pos + 2] : 0;
      if (count < 1 || length != 6 + 2 * count) return false;
      const unsigned spectralStart = data[pos + 3 + 2 * count];
      keep = !(spectralStart > 0 && count == 1 && drop[data[pos + 3]]);
      // The data runs to the next marker that is not a restart marker;
      // 0xFF 0x00 is a stuffed data byte.
      for (;;) {
        const void* ff = std::memchr(data + end, 0xFF, size - end);
        if (!ff) return false;
        end = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - data);
        if (end + 1 >= size) return false;
        const unsigned char next = data[end + 1];
        if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
        end += 2;
      }
    }
    if (keep) {
      out.insert(out.end(), data + start, data + end);
    } else {
      dropped = true;
    }
    pos = end;
  }
}

struct DecodeStep {
  jpeg_decompress_struct* info;
  unsigned char* rows;  // row 0 of the target
  std::size_t stride;
  unsigned char* sampleRow;  // width * 4 bytes, for CMYK files and converted ones
  cmsHTRANSFORM convert;     // the file's samples to sRGB by its profile, or null
};

void DecodeRows(void* context) {
  auto* step = static_cast<DecodeStep*>(context);
  jpeg_decompress_struct* info = step->info;
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : step->convert ? JCS_GRAYSCALE : JCS_EXT_BGR;
  const bool samples = cmyk || step->convert;  // decoded into sampleRow first
  jpeg_start_decompress(info);
  // A multi-scan file has been read whole by now.
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  if (err->dataEnded && !FullyRefined(*info)) {
    Fail(reinterpret_cast<j_common_ptr>(info), "JPEG-Datei unvollständig");
  }
  while (info->output_scanline < info->output_height) {
    unsigned char* row = step->rows + step->stride * info->output_scanline;
    JSAMPROW target = samples ? step->sampleRow : row;
    jpeg_read_scanlines(info, &target, 1);
    if (step->convert) {
      cmsDoTransform(step->convert, step->sampleRow, row, info->output_width);
      continue;
    }
    if (!cmyk) continue;
    // Every CMYK JPEG is read as Adobe writes it, inverted (0 = full ink),
    // with its Adobe marker or without: browsers read them all so, and the
    // copy is to show what the browser shows for the original.
    for (JDIMENSION x = 0; x < info->output_width; ++x) {
      const unsigned c = step->sampleRow[4 * x], m = step->sampleRow[4 * x + 1];
      const unsigned y = step->sampleRow[4 * x + 2], k = step->sampleRow[4 * x + 3];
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

// The ICC colour space a JPEG file's own profile must have to describe
// its samples as decoded: grey, or CMYK (YCCK is decoded to CMYK); 0 for
// the others.
cmsColorSpaceSignature SampleSpace(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return cmsSigGrayData;
    case JCS_CMYK:
    case JCS_YCCK:
      return cmsSigCmykData;
    default:
      return cmsColorSpaceSignature{};
  }
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The conversion of samples of colour space `space` (inverted CMYK, as
// every CMYK file is read, or grey) by profile into sRGB blue, green, red;
// null when profile is not one of that colour space or Little CMS cannot
// use it (the samples are then converted as if it were absent).
Transform SampleConversion(const std::vector<unsigned char>& profile, J_COLOR_SPACE space) {
  if (profile.empty()) return nullptr;
  Profile source(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (!source || cmsGetColorSpace(source.get()) != SampleSpace(space)) return nullptr;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return nullptr;
  const cmsUInt32Number input = space == JCS_GRAYSCALE ? TYPE_GRAY_8 : TYPE_CMYK_8_REV;
  return Transform(cmsCreateTransform(source.get(), input, srgb.get(), TYPE_BGR_8,
                                      INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION));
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
    FileHandle file(std::fopen(path.c_str(), "rbe"));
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
  sampleProfile_.clear();
  Decoder d;
  HeaderStep step{&d.info, data_.data(), static_cast<unsigned long>(data_.size()), true};
  const bool ok = RunGuarded(d.err, ReadHeader, &step);
  if (step.profile) {
    // An RGB profile describes the copy's pixels (but not the inks of a
    // CMYK file, which are turned into colours without it); a grey or CMYK
    // profile is used on the samples as they are decoded; any other, or a
    // longer one, is dropped.
    const cmsColorSpaceSignature samples = SampleSpace(d.info.jpeg_color_space);
    const std::size_t rgb = UsableRgbProfileLength(step.profile, step.profileSize);
    if (!ok || step.profileSize > kMaxProfileBytes) {
    } else if (rgb != 0) {
      if (samples != cmsSigCmykData) iccProfile_.assign(step.profile, step.profile + rgb);
    } else if (samples != cmsColorSpaceSignature{}) {
      sampleProfile_.assign(step.profile, step.profile + step.profileSize);
    }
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
    target.ReleasePixels();
    throw EInvalidGraphic(std::string("JPEG-Fehler: ") + d.err.message);
  }
  // A progressive file at 1/8: the scans that only refine coefficients no
  // pixel uses are left out (same pixels, a fraction of the work). Block
  // smoothing, which only ever estimates coefficients that are missing,
  // must then not take them for missing.
  std::vector<unsigned char> fewerScans;
  if (scale == 8 && d.info.progressive_mode) {
    bool drop[256] = {};
    for (int c = 0; c < d.info.num_components; ++c) {
      const jpeg_component_info& component = d.info.comp_info[c];
      if (component.DCT_scaled_size == 1) drop[component.component_id & 0xFF] = true;
    }
    if (WithoutScans(data_.data(), data_.size(), drop, fewerScans)) {
      jpeg_abort_decompress(&d.info);
      header.data = fewerScans.data();
      header.size = static_cast<unsigned long>(fewerScans.size());
      if (!RunGuarded(d.err, ReadHeader, &header)) {
        jpeg_abort_decompress(&d.info);
        target.ReleasePixels();
        throw EInvalidGraphic(std::string("JPEG-Fehler: ") + d.err.message);
      }
      d.info.do_block_smoothing = FALSE;
    }
  }
  std::vector<unsigned char> sampleRow;
  const Transform convert = SampleConversion(sampleProfile_, d.info.jpeg_color_space);
  try {
    target.SetSize(static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height));
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK || convert) {
      sampleRow.resize(static_cast<std::size_t>(d.info.image_width) * 4);
    }
  } catch (...) {
    jpeg_abort_decompress(&d.info);
    target.ReleasePixels();
    throw;
  }
  DecodeStep step{&d.info, target.Bits(), static_cast<std::size_t>(target.BytesPerLine()),
                  sampleRow.data(), convert.get()};
  if (!RunGuarded(d.err, DecodeRows, &step)) {
    jpeg_abort_decompress(&d.info);
    target.ReleasePixels();
    throw EInvalidGraphic(std::string("JPEG-Fehler: ") + d.err.message);
  }
}

void TJPEGImage::SaveBitmapToFile(const TBitmap& bitmap, const std::string& path) {
  const win::PathParts parts = win::SplitPath(path);
  SaveBitmapToFile(bitmap, win::FolderHandle::Open(parts.folder, win::Reach::kFollow), parts.name);
}

int TJPEGImage::ThreadsKeepingCoefficientBuffers() { return threadsWithCoefficients.load(); }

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
