#pragma once
// The saves of each file queued on the file writer and not yet written, by path, for the whole
// process, with the bytes the newest of them writes. Every holder of a store makes its own (the
// calibration screen its own transducer and sensor lists), so a read of a file by any holder
// takes those bytes while such a save waits: it never reads what the save is about to replace,
// and never waits for the writer, which may have a long list's save or an export ahead of it.

#include <cstdint>
#include <memory>
#include <string>

namespace quorvane {

class QueuedSaves {
 public:
  // A save of the path that writes text is about to be queued: its number, counted per path.
  static std::uint64_t queued(const std::string& path, std::shared_ptr<const std::string> text);
  // The writer wrote the save of that number, or failed to: the path's earlier saves (a newer
  // save of a key replaces those not started) are done with it.
  static void written(const std::string& path, std::uint64_t number);
  // What the newest save of the path queued and not yet written writes; null when none waits.
  static std::shared_ptr<const std::string> pending(const std::string& path);
};

}  // namespace quorvane
