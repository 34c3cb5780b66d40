#include "app/engine/record/record_list_load.h"

#include <memory>
#include <utility>

#include "app/model/atomic_file.h"
#include "app/model/file_writer.h"

namespace quorvane {

RecordListLoad::RecordListLoad(Work work) {
  // The writer runs its works in order: when this one runs, every save queued before it is on
  // the disk.
  auto written = std::make_shared<std::promise<void>>();
  std::future<void> ready = written->get_future();
  if (FileWriter* writer = FileWriter::current()) {
    writer->queue(
        std::string(),
        [written] {
          written->set_value();
          return FileWriteResult{};
        },
        nullptr);
  } else {
    written->set_value();
  }
  thread_ = std::thread([this, ready = std::move(ready), work = std::move(work)]() mutable {
    try {
      ready.wait();
      work();
    } catch (...) {
      failure_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);
  });
}

RecordListLoad::~RecordListLoad() {
  if (thread_.joinable()) thread_.join();
}

void RecordListLoad::wait() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace quorvane
