#include "app/imaging/BatchRun.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "common/XTool.h"
#include "platform/vcl/graphics/Graphics.h"

namespace imaging {

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::int64_t DefaultMemoryBudget() { return vcl::MaxBitmapPixels() * 16; }

namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds(20);

// Gives the free memory inside the heap back to the system.
void TrimHeap() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

std::atomic<int> workspaces{0};

// Thrown in a worker to give up the picture it is decoding.
struct RunStopped {};

// A worker's own objects, like the window's shared ones.
struct Workspace {
  Workspace() { ++workspaces; }
  ~Workspace() { --workspaces; }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  vcl::TBitmap source, output, turn;
  vcl::TJPEGImage jpeg;
  SharedImages images{source, output, jpeg, turn};
};

}  // namespace

// glibc gives each thread that allocates while another holds the heap a
// heap of its own (up to 8 a processor), and raises its thresholds for
// mapping and trimming as a run frees large blocks (up to 32 and 64 MB):
// a worker's heap then keeps what the worker freed at its free end after
// the thread has ended, where malloc_trim does not reach (it gives that
// end back only for the first heap). After runs on 8 workers over 59
// photos the window held 120 to 190 MB more than before, and 10 MB with
// one heap for all threads, at the same speed.
void UseOneHeap() {
#ifdef __GLIBC__
  static const bool set = mallopt(M_ARENA_MAX, 1) != 0;
  (void)set;
#endif
}

int BatchRun::WorkspacesInUse() { return workspaces.load(); }

BatchRun::BatchRun(std::vector<PlannedEntry> plan, SharedImages& images, int workers,
                   std::int64_t memoryBudget)
    : plan_(std::move(plan)),
      images_(images),
      budget_(memoryBudget),
      window_(4 * std::max(workers, 1)),
      startFlag_(images.JpegImage.ProgressiveEncoding()),
      runFlag_(startFlag_),
      font_(images.OutputBitmap.Canvas().Font),
      brush_(images.OutputBitmap.Canvas().Brush),
      textFlags_(images.OutputBitmap.Canvas().TextFlags),
      slots_(plan_.size()) {
  for (std::size_t i = 0; i < plan_.size(); ++i) {
    slots_[i].settings = plan_[i].settings;
    if (!plan_[i].included) slots_[i].state = State::kGone;
    // Only a ".jpg" can set the JPEG object's flag.
    if (!plan_[i].included || SplitName(plan_[i].fileName).extension != ".jpg")
      slots_[i].flag = Flag::kKept;
  }
  UseOneHeap();
  for (int w = 0; w < workers; ++w) threads_.emplace_back([this, w] { Work(w); });
}

BatchRun::~BatchRun() {
  Stop();
  for (std::thread& t : threads_) t.join();
  if (!released_) ReleaseMemory();
  images_.JpegImage.SetProgressiveEncoding(runFlag_);
}

void BatchRun::ReleaseMemory() {
  released_ = true;
  threads_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Slot& slot : slots_) {
      if (slot.state != State::kGone) Drop(slot);
      slot.prepared = PreparedImage();
      slot.output.reset();
    }
    spare_.clear();
    spare_.shrink_to_fit();
  }
  TrimHeap();
}

void BatchRun::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

void BatchRun::Finish() {
  Stop();
  // Workers end after the picture they are on; the window goes on
  // answering meanwhile.
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const bool busy = std::any_of(slots_.begin(), slots_.end(),
                                    [](const Slot& s) { return s.state == State::kTaken; });
      if (!busy) break;
      changed_.wait_for(lock, kPumpInterval);
    }
    if (images_.WhileDecoding) images_.WhileDecoding();
  }
  for (std::thread& t : threads_) t.join();
  ReleaseMemory();
}

std::int64_t BatchRun::PeakReserved() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

bool BatchRun::SameWork(const RunSettings& a, const RunSettings& b) const {
  return a.outputDir == b.outputDir && a.sizeRule == b.sizeRule && a.targetWidth == b.targetWidth &&
         a.targetHeight == b.targetHeight && a.rotateFlags == b.rotateFlags &&
         a.thumbSize == b.thumbSize && a.stampWidth == b.stampWidth &&
         a.stampHeight == b.stampHeight && a.resize == b.resize && a.quality == b.quality &&
         a.stamp == b.stamp &&
         (!a.stamp || (a.stampText == b.stampText && a.stampHorizontal == b.stampHorizontal &&
                       a.stampVertical == b.stampVertical));
}

// The flag the JPEG object has after the planned entries before index
// (waiting for those still being read).
bool BatchRun::FlagBefore(int index, std::unique_lock<std::mutex>& lock) {
  for (int k = index - 1; k >= 0; --k) {
    changed_.wait(lock, [&] { return slots_[k].flag != Flag::kUnknown || stopping_; });
    if (slots_[k].flag == Flag::kProgressive) return true;
    if (slots_[k].flag == Flag::kBaseline) return false;
  }
  return startFlag_;
}

void BatchRun::Reserve(int index, std::int64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = slots_[index];
  if (bytes <= slot.reserved) return;
  const std::int64_t more = bytes - slot.reserved;
  changed_.wait(lock, [&] { return used_ + more <= budget_ || index <= front_ || stopping_; });
  slot.reserved = bytes;
  used_ += more;
  peak_ = std::max(peak_, used_);
}

BatchRun::Slot BatchRun::Drop(Slot& slot) {
  Slot kept;
  if (slot.state == State::kReady) {
    --ahead_;
    kept.prepared = std::move(slot.prepared);
    kept.output = std::move(slot.output);
    kept.error = slot.error;
    kept.settings = slot.settings;
    slot.prepared = PreparedImage();
    slot.error = nullptr;
  }
  slot.state = State::kGone;
  used_ -= slot.reserved;
  slot.reserved = 0;
  changed_.notify_all();
  return kept;
}

void BatchRun::Work(int) {
  std::unique_ptr<Workspace> workspace;
  const std::int64_t keepAtMost = budget_ / (2 * static_cast<std::int64_t>(window_));
  while (true) {
    // Buffers are kept for the next picture, unless a large one made them
    // larger than this worker's share of the budget.
    if (workspace &&
        static_cast<std::int64_t>(workspace->source.Capacity() + workspace->turn.Capacity() +
                                  workspace->output.Capacity()) > keepAtMost) {
      workspace.reset();
    }
    if (!workspace) {
      workspace = std::make_unique<Workspace>();
      workspace->output.Canvas().Font = font_;
      workspace->output.Canvas().Brush = brush_;
      workspace->output.Canvas().TextFlags = textFlags_;
      // A picture in the decoder is given up when the run stops: what it
      // would make is dropped anyway.
      workspace->images.WhileDecoding = [this] {
        if (stopping_) throw RunStopped();
      };
    }
    Workspace& space = *workspace;
    int index = 0;
    RunSettings settings;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        while (next_ < static_cast<int>(slots_.size()) && slots_[next_].state != State::kWaiting)
          ++next_;
        return stopping_ || next_ >= static_cast<int>(slots_.size()) || ahead_ < window_;
      });
      if (stopping_ || next_ >= static_cast<int>(slots_.size())) return;
      index = next_++;
      ++ahead_;
      slots_[index].state = State::kTaken;
      settings = slots_[index].settings;
      if (!spare_.empty()) {
        space.output.SwapPixels(*spare_.back());
        spare_.pop_back();
      }
    }
    PrepareHooks hooks;
    hooks.jpegFlag = [&](std::optional<bool> own) {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[index].flag = !own ? Flag::kKept : *own ? Flag::kProgressive : Flag::kBaseline;
      changed_.notify_all();
    };
    hooks.flagBefore = [&] {
      std::unique_lock<std::mutex> lock(mutex_);
      return FlagBefore(index, lock);
    };
    hooks.reserve = [&](std::int64_t bytes) { Reserve(index, bytes); };

    PreparedImage prepared;
    std::exception_ptr error;
    try {
      prepared =
          PrepareImage(plan_[index].folder, plan_[index].fileName, settings, space.images, hooks);
    } catch (...) {
      error = std::current_exception();
    }
    auto output = std::make_unique<vcl::TBitmap>();
    output->SwapPixels(space.output);
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[index];
    if (slot.flag == Flag::kUnknown) slot.flag = Flag::kKept;  // it failed before saying
    // From now on it holds only its output and the two files' bytes.
    const std::int64_t held = static_cast<std::int64_t>(
        output->Capacity() + prepared.copyBytes.capacity() + prepared.thumbBytes.capacity());
    used_ += held - slot.reserved;
    slot.reserved = held;
    peak_ = std::max(peak_, used_);
    slot.prepared = std::move(prepared);
    slot.output = std::move(output);
    slot.error = error;
    slot.state = State::kReady;
    changed_.notify_all();
  }
}

ImageOutcome BatchRun::Take(int index, const RunSettings& settings, const XTool& tool,
                            WebNames& names,
                            const std::function<void(const vcl::TBitmap&)>& showOutput) {
  const PlannedEntry& entry = plan_.at(static_cast<std::size_t>(index));
  PreparedImage prepared;
  bool made = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    front_ = index;
    // Entries passed over are not needed any more.
    for (int k = passed_; k < index; ++k) {
      Slot& old = slots_[k];
      if (old.state == State::kWaiting) {
        old.state = State::kGone;
        if (old.flag == Flag::kUnknown) old.flag = Flag::kKept;  // never read
      } else if (old.state == State::kReady) {
        Slot dropped = Drop(old);
        if (dropped.output) spare_.push_back(std::move(dropped.output));
      }
      if (old.state != State::kTaken && passed_ == k) ++passed_;
    }
    changed_.notify_all();
    Slot& slot = slots_[index];
    if (slot.state == State::kWaiting) {
      slot.state = State::kGone;  // made here, below
    } else if (slot.state != State::kGone) {
      while (slot.state == State::kTaken) {
        changed_.wait_for(lock, kPumpInterval);
        if (slot.state == State::kTaken && images_.WhileDecoding) {
          lock.unlock();
          images_.WhileDecoding();
          lock.lock();
        }
      }
      Slot kept = Drop(slot);
      if (kept.error) std::rethrow_exception(kept.error);
      const vcl::TCanvas& canvas = images_.OutputBitmap.Canvas();
      const bool sameCanvas = !settings.stamp || (canvas.Font == font_ && canvas.Brush == brush_ &&
                                                  canvas.TextFlags == textFlags_);
      const bool sameFlag = kept.prepared.status != ImageStatus::kDone || kept.prepared.jpegRead ||
                            kept.prepared.progressive == runFlag_;
      if (SameWork(kept.settings, settings) && sameCanvas && sameFlag) {
        prepared = std::move(kept.prepared);
        images_.OutputBitmap.SwapPixels(*kept.output);
        spare_.push_back(std::move(kept.output));
        made = true;
      }
    }
    // Settings changed since the run was planned: the entries not yet
    // begun are made with the new ones.
    if (!made && entry.included && !SameWork(plan_[index].settings, settings)) {
      for (std::size_t k = static_cast<std::size_t>(index) + 1; k < slots_.size(); ++k) {
        if (slots_[k].state == State::kWaiting) slots_[k].settings = settings;
      }
    }
  }
  if (!made) {
    PrepareHooks hooks;
    hooks.flagBefore = [this] { return runFlag_; };
    images_.JpegImage.SetProgressiveEncoding(runFlag_);
    prepared = PrepareImage(entry.folder, entry.fileName, settings, images_, hooks);
    // Workers making later pictures may wait for this one's flag.
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[index];
    if (slot.flag == Flag::kUnknown) {
      slot.flag = !prepared.jpegRead         ? Flag::kKept
                  : prepared.jpegProgressive ? Flag::kProgressive
                                             : Flag::kBaseline;
      changed_.notify_all();
    }
  }
  if (prepared.jpegRead) runFlag_ = prepared.jpegProgressive;
  images_.JpegImage.SetProgressiveEncoding(runFlag_);
  return CommitImage(std::move(prepared), entry.fileName, settings, images_.OutputBitmap, tool,
                     names, showOutput);
}

}  // namespace imaging
