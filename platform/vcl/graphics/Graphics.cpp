#include "platform/vcl/graphics/Graphics.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>
#include <utility>

#include "platform/vcl/SysUtils.h"
#include "platform/vcl/graphics/BitmapQt.h"
#include "platform/vcl/graphics/ColorQt.h"
#include "platform/win/WinFiles.h"

namespace vcl {

namespace {

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QFont CanvasFont(const TFont& font) {
  QFont result;
  if (font.Name.empty() || font.Name == "MS Sans Serif") {
    result.setFamily(QStringLiteral("sans-serif"));
    result.setStyleHint(QFont::SansSerif);
  } else {
    result.setFamily(ToQString(font.Name));
  }
  // Negative: character height in pixels; positive: cell height, which is
  // close enough to Qt's pixel size for the program's needs; 0: default.
  int pixels = font.Height < 0 ? -font.Height : font.Height;
  result.setPixelSize(pixels > 0 ? pixels : 11);
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  result.setUnderline(font.Underline);
  return result;
}

QImage ToQImage(const TBitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  QImage view(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.BytesPerLine(),
              QImage::Format_BGR888);
  return view.copy();
}

// ---- TCanvas ----

int TCanvas::TextWidth(const std::string& text) const {
  return QFontMetrics(CanvasFont(Font)).horizontalAdvance(ToQString(text));
}

int TCanvas::TextHeight(const std::string&) const {
  return QFontMetrics(CanvasFont(Font)).height();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (owner_.Empty() || text.empty()) return;
  QImage surface(owner_.Bits(), owner_.Width(), owner_.Height(), owner_.BytesPerLine(),
                 QImage::Format_BGR888);
  QPainter painter(&surface);
  QFont font = CanvasFont(Font);
  painter.setFont(font);
  QFontMetrics metrics(font);
  QString qtext = ToQString(text);
  if (Brush.Style == TBrushStyle::bsSolid) {
    painter.fillRect(x, y, metrics.horizontalAdvance(qtext), metrics.height(),
                     ToQColor(Brush.Color));
  }
  painter.setPen(ToQColor(Font.Color));
  painter.drawText(QPoint(x, y + metrics.ascent()), qtext);
}

void TCanvas::StretchDraw(const TRect& rect, const TBitmap& source) {
  CopyRect(rect, source, TRect{0, 0, source.Width(), source.Height()});
}

// ---- size limits ----

namespace {

// The memory limit of this process's control group (cgroup v2, else v1),
// or 0 when there is none.
std::int64_t ControlGroupLimit() {
  std::string text;
  win::ReadWholeFile("/proc/self/cgroup", text, 1 << 20);
  std::istringstream self(text);
  std::string line, unified, memory;
  while (std::getline(self, line)) {
    if (line.rfind("0::", 0) == 0) unified = line.substr(3);
    const std::size_t at = line.find(":memory:");
    if (at != std::string::npos) memory = line.substr(at + 8);
  }
  const auto read = [](const std::string& path) {
    std::string text;
    win::ReadWholeFile(path, text, 4096);
    std::istringstream limit(text);
    std::int64_t value = 0;
    return (limit >> value) ? value : std::int64_t{0};  // "max" or no such file: none
  };
  const auto under = [](const std::string& group) { return group == "/" ? std::string() : group; };
  if (!unified.empty()) {
    if (const std::int64_t v2 = read("/sys/fs/cgroup" + under(unified) + "/memory.max")) return v2;
  }
  if (!memory.empty()) {
    return read("/sys/fs/cgroup/memory" + under(memory) + "/memory.limit_in_bytes");
  }
  return 0;
}

}  // namespace

std::int64_t MaxBitmapPixels() {
  static const std::int64_t limit = [] {
    constexpr std::int64_t kBytesPerPixel = 16;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::int64_t memory =
        pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : std::int64_t{4} << 30;
    const std::int64_t group = ControlGroupLimit();
    if (group > 0 && group < memory) memory = group;
    // Sides are 32-bit, rows are addressed with 32-bit strides.
    return std::min<std::int64_t>(memory / 2 / kBytesPerPixel, std::int64_t{1} << 31);
  }();
  return limit;
}

bool PlausiblePixelCount(std::int64_t pixels, std::int64_t fileBytes) {
  constexpr std::int64_t kAlwaysTried = 16'000'000;
  constexpr std::int64_t kMaxPixelsPerByte = 16384;
  if (pixels <= kAlwaysTried) return true;
  return fileBytes > 0 && pixels / kMaxPixelsPerByte <= fileBytes;
}

// ---- PixelMemory ----

TBitmap::PixelMemory::~PixelMemory() { Release(); }

TBitmap::PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      adopted_(std::exchange(other.adopted_, false)) {}

TBitmap::PixelMemory& TBitmap::PixelMemory::operator=(PixelMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    adopted_ = std::exchange(other.adopted_, false);
  }
  return *this;
}

bool TBitmap::PixelMemory::Allocate(std::size_t bytes) {
  Release();
  // Fresh pages cost far more on first touch than the copy into them; the
  // mapping brings them in at once rather than fault by fault.
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (data == MAP_FAILED) return false;
  data_ = static_cast<std::uint8_t*>(data);
  size_ = bytes;
  return true;
}

bool TBitmap::PixelMemory::Adopt(int fd, std::size_t bytes) {
  Release();
  constexpr int kSealed = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;
  const int seals = fd < 0 ? -1 : fcntl(fd, F_GET_SEALS);
  const off_t have = fd < 0 ? -1 : lseek(fd, 0, SEEK_END);
  if (seals < 0 || (seals & kSealed) != kSealed || have < 0 ||
      static_cast<std::uint64_t>(have) < bytes) {
    return false;
  }
  // Pages are read from the object until this process writes one, which
  // then becomes its own copy. Mapped for reading first, so that they are
  // all brought in at once without being copied.
  void* data = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return false;
  if (mprotect(data, bytes, PROT_READ | PROT_WRITE) != 0) {
    munmap(data, bytes);
    return false;
  }
  data_ = static_cast<std::uint8_t*>(data);
  size_ = bytes;
  adopted_ = true;
  return true;
}

void TBitmap::PixelMemory::Release() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  adopted_ = false;
}

// ---- TBitmap ----

TBitmap::TBitmap() : canvas_(*this) {}
TBitmap::~TBitmap() = default;

namespace {

[[noreturn]] void ThrowNoMemoryFor(int width, int height) {
  throw EOutOfResources("Nicht genug Speicher für ein Bild von " + std::to_string(width) + " x " +
                        std::to_string(height) + " Pixeln");
}

std::int64_t StrideOf(int width) {
  return (static_cast<std::int64_t>(width) * 3 + 3) & ~std::int64_t{3};
}

}  // namespace

std::size_t TBitmap::MemoryFor(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (static_cast<std::int64_t>(width) * height > MaxBitmapPixels()) {
    ThrowNoMemoryFor(width, height);
  }
  // With room behind the last row for reads a little past it.
  return static_cast<std::size_t>(StrideOf(width) * height) + kZeroBehind;
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_ && !pixels_.adopted()) return;
  if (static_cast<std::int64_t>(width) * height > MaxBitmapPixels()) {
    width_ = height_ = stride_ = 0;
    ThrowNoMemoryFor(width, height);
  }
  // Adopted pages are not reused: each page this process wrote would become
  // a private copy while the memory object kept its own page as shared
  // memory, the picture held twice where no resident size shows it.
  if (pixels_.adopted()) {
    width_ = height_ = stride_ = 0;
    pixels_.Release();
  }
  const std::size_t need = static_cast<std::size_t>(StrideOf(width) * height);
  if (need > pixels_.size()) {
    width_ = height_ = stride_ = 0;
    if (!pixels_.Allocate(need + kZeroBehind)) ThrowNoMemoryFor(width, height);
  }
  width_ = width;
  height_ = height;
  stride_ = static_cast<int>(StrideOf(width));
  ZeroAllButPixels();
}

void TBitmap::AdoptPixels(int fd, int width, int height) {
  width_ = height_ = stride_ = 0;
  const std::size_t bytes = MemoryFor(width, height);
  if (!pixels_.Adopt(fd, bytes)) ThrowNoMemoryFor(width, height);
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  stride_ = static_cast<int>(StrideOf(width_));
  ZeroAllButPixels();
}

void TBitmap::ReleasePixels() {
  width_ = height_ = stride_ = 0;
  pixels_.Release();
}

void TBitmap::ZeroAllButPixels() {
  // The bytes that are no pixels are zero, whatever the buffer held
  // before: filters that read a little past a row's end or past the last
  // row then give the same result every time. Bytes already zero are left
  // unwritten (a page of adopted memory is copied on its first write).
  if (!pixels_.data()) return;
  const auto zero = [](std::uint8_t* at, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
      if (at[i] != 0) {
        std::memset(at + i, 0, bytes - i);
        return;
      }
    }
  };
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
  const std::size_t stride = static_cast<std::size_t>(stride_);
  if (stride > rowBytes) {
    for (int y = 0; y < height_; ++y) {
      zero(pixels_.data() + static_cast<std::size_t>(y) * stride + rowBytes, stride - rowBytes);
    }
  }
  const std::size_t need = stride * static_cast<std::size_t>(height_);
  zero(pixels_.data() + need, std::min(pixels_.size() - need, kZeroBehind));
}

std::uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= height_) throw EInvalidGraphic("Bereichsüberschreitung bei Zeilenindex");
  return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_);
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= height_) throw EInvalidGraphic("Bereichsüberschreitung bei Zeilenindex");
  return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_);
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  SetSize(source.width_, source.height_);
  if (Empty()) return;
  std::memcpy(pixels_.data(), source.pixels_.data(),
              static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_));
}

void TBitmap::SwapPixels(TBitmap& other) noexcept {
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(stride_, other.stride_);
  std::swap(pixels_, other.pixels_);
}

}  // namespace vcl
