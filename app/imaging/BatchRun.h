// A run's pictures made ahead on several threads, handed out in list order.
//
// The window's batch loop stays as it is: for each entry of the file list,
// in order, it asks whether to go on, reads the entry's settings and calls
// Take, which gives the entry's outcome exactly as ProcessImageFile on the
// shared objects would (the same bytes in the same files, the same names,
// messages and records). Meanwhile worker threads load, turn, size, stamp
// and encode the entries after it, as the run was planned when it started;
// nothing of an entry is written before its Take. A picture made ahead
// with settings that have changed since (or with a JPEG progressive flag
// the pictures before it did not leave) is made again on the calling
// thread. What is made ahead of an entry that is never taken is dropped.
//
// Memory: the pictures in work and made ahead may hold together at most
// the run's budget (by default half of this machine's memory, the same
// figure that bounds a single picture); each picture asks for about 16
// bytes a pixel of its decoded size (more for a progressive JPEG) before
// it decodes, and waits while the others hold too much. The picture whose
// Take is waiting never waits for memory, so a run always moves on. When
// the run ends, the workers' buffers are freed and the free memory goes
// back to the system: the process holds about what it held before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/imaging/ImagePipeline.h"

class XTool;

namespace imaging {

// The number of processors this process may run on (at least 1).
int AvailableProcessors();

// Half of this machine's memory (or of the process's memory limit).
std::int64_t DefaultMemoryBudget();

// Makes every thread that starts after it allocate from one heap, so that
// what a run's workers have freed goes back to the system when the run
// ends. Called at the program's start, before any thread; BatchRun calls
// it too.
void UseOneHeap();

// One entry of the file list as the run was planned when it started.
struct PlannedEntry {
  std::string folder;
  std::string fileName;
  bool included = false;  // false: the run passes it over (not made ahead)
  RunSettings settings;   // its settings, per-entry fields included
};

class BatchRun {
 public:
  // images are the shared objects of the calling thread: their JPEG
  // object's progressive flag is the run's start, and their
  // output canvas's font, brush and text flags are used for stamps. With
  // workers 0 every picture is made on the calling thread in Take.
  BatchRun(std::vector<PlannedEntry> plan, SharedImages& images, int workers,
           std::int64_t memoryBudget = DefaultMemoryBudget());
  // Stops the workers (each finishes the picture it is on, or gives it up
  // while the decoder process reads it), drops what was
  // made ahead and gives the workers' memory back. The JPEG object's flag is then what a run
  // without workers would have left.
  ~BatchRun();
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  // Entry index's outcome with settings (its per-entry fields as they are
  // now), as ProcessImageFile(folder, fileName, settings, images, tool,
  // names, showOutput) would give it; images.OutputBitmap holds the output
  // afterwards. While it waits, images.WhileDecoding (when set) is called
  // about every 20 ms; settings is read once the picture is there, so a
  // caller may bring it up to date from that hook. Entries are taken in increasing order; an
  // exception from making the picture leaves Take as it would leave ProcessImageFile.
  ImageOutcome Take(int index, const RunSettings& settings, const XTool& tool, WebNames& names,
                    const std::function<void(const vcl::TBitmap&)>& showOutput = {});

  // Waits for the workers to end, calling images.WhileDecoding meanwhile;
  // what they made ahead is dropped and the run's memory is given back to
  // the system (as by the destructor). Take may not be called afterwards.
  void Finish();

  // The bytes that pictures in work or made ahead held at most at once
  // (for the benchmark and the tests).
  std::int64_t PeakReserved() const;

  // The number of workers' own sets of picture objects (bitmaps, JPEG
  // object) that exist now, over every run of this process.
  static int WorkspacesInUse();

 private:
  enum class Flag { kUnknown, kKept, kBaseline, kProgressive };
  enum class State { kWaiting, kTaken, kReady, kGone };
  struct Slot {
    State state = State::kWaiting;
    Flag flag = Flag::kUnknown;
    std::int64_t reserved = 0;
    RunSettings settings;  // what the picture is made with
    PreparedImage prepared;
    std::unique_ptr<vcl::TBitmap> output;
    std::exception_ptr error;
  };

  void Work(int worker);
  bool FlagBefore(int index, std::unique_lock<std::mutex>& lock);
  void Reserve(int index, std::int64_t bytes);
  // Ends a slot's part in the run (with mutex_ held): its memory is
  // released, and what it made is handed back.
  Slot Drop(Slot& slot);
  void Stop();
  // Drops every slot's picture and the spare buffers and gives the free
  // memory back to the system; the workers have ended (after Stop).
  void ReleaseMemory();
  bool SameWork(const RunSettings& a, const RunSettings& b) const;

  std::vector<PlannedEntry> plan_;
  SharedImages& images_;
  const std::int64_t budget_;
  const int window_;  // how far ahead of the entry taken workers may go
  const bool startFlag_;
  bool runFlag_;  // the JPEG flag as the entries taken so far left it
  const vcl::TFont font_;
  const vcl::TBrush brush_;
  const int textFlags_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<vcl::TBitmap>> spare_;  // output buffers to reuse
  int next_ = 0;                                      // the next entry a worker takes
  int ahead_ = 0;   // entries taken by workers and not yet dropped
  int passed_ = 0;  // entries before it are done with
  int front_ = -1;  // the entry Take waits for
  // Set with mutex_ held; the workers' decoders read it without.
  std::atomic<bool> stopping_{false};
  bool released_ = false;  // ReleaseMemory has run
  std::int64_t used_ = 0;
  std::int64_t peak_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace imaging
