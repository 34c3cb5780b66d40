#pragma once
// The saves of each file queued on the file writer and not yet written, by path, for the whole
// process. Every holder of a store makes its own (the calibration screen its own transducer and
// sensor lists), so a read of a file first waits for every save of it queued before, by any
// holder: it never reads what such a save is about to replace.

#include <cstdint>
#include <string>

namespace quorvane {

class QueuedSaves {
 public:
  // A save of the path is about to be queued: its number, counted per path.
  static std::uint64_t queued(const std::string& path);
  // The writer wrote the save of that number, or failed to: the path's earlier saves (a newer
  // save of a key replaces those not started) are done with it.
  static void written(const std::string& path, std::uint64_t number);
  // Blocks until every save of the path queued so far is written.
  static void waitFor(const std::string& path);
};

}  // namespace quorvane
