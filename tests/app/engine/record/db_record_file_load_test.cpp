// Loading a long record list: the entries are built as records.json is read, so a load never
// holds the file's text or a document of the whole list beside the entries it builds, and the
// pieces read give the same list as the whole document.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/engine/record/db_record_file.h"
#include "app/model/preference.h"
#include "tests/support/data_dir_test.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUORVANE_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVANE_HEAP_HOOKS 1
#endif
#endif

#ifdef QUORVANE_HEAP_HOOKS
// The address sanitizer's allocator interface (not every compiler ships its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// An entry as a two-channel recording lists it: calibration of both inputs and three marks.
DbRecordFile::Entry makeEntry(int i) {
  const LocalDateTime start{2026, 3, 1 + i % 28, i % 24, i % 60, i % 60, 0};
  std::vector<CalibrationDigitalInput> inputs(2);
  std::vector<CalibrationTransducer> transducers(2);
  for (int c = 0; c < 2; ++c) {
    inputs[c].count = 40000 + c;
    inputs[c].value = 9.80665;
    inputs[c].unit = "m/s^2";
    transducers[c].sens = 10.2 + c;
    transducers[c].left = "mV";
    transducers[c].right = "m/s^2";
  }
  std::vector<DbRecord::Segment> marks;
  for (int m = 0; m < 3; ++m) {
    marks.push_back(std::make_shared<DbRecordSegment>("Seg " + std::to_string(m + 1), 1.5 * m, 72000 * m));
  }
  auto entry = std::make_shared<DbRecord>("Record " + std::to_string(i), start, start,
                                          std::to_string(1700000000000 + i * 90000) + "-x.wav", "sim-accelerometer",
                                          "SIM-ACC-0001", 48000, 2, SampleFormat::PCM24, inputs, transducers, marks);
  entry->createAt = start;
  entry->nextSegId = 4;
  return entry;
}

#ifdef QUORVANE_HEAP_HOOKS
// The heap in use while measuring, and its highest point, from the sanitizer's allocator.
std::atomic<bool> gMeasuring{false};
std::atomic<int64_t> gInUse{0};
std::atomic<int64_t> gPeak{0};

void onMalloc(const volatile void*, size_t size) {
  if (!gMeasuring.load(std::memory_order_relaxed)) return;
  const int64_t now = gInUse.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

void onFree(const volatile void* p) {
  if (!gMeasuring.load(std::memory_order_relaxed) || !p) return;
  gInUse.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}

struct HeapUse {
  int64_t peak = 0;  // above what was in use at the start
  int64_t held = 0;  // still in use at the end
};

template <class Work>
HeapUse measureHeap(Work work) {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  if (!installed) return {};
  gInUse = 0;
  gPeak = 0;
  gMeasuring = true;
  work();
  gMeasuring = false;
  return {gPeak.load(), gInUse.load()};
}
#endif

class RecordListLoad : public testing::DataDirTest {};

TEST_F(RecordListLoad, HoldsLittleMoreThanTheEntriesItBuilds) {
#ifndef QUORVANE_HEAP_HOOKS
  GTEST_SKIP() << "needs the address sanitizer's allocator hooks";
#else
  constexpr int kEntries = 3000;
  {
    DbRecordFile writer;
    writer.makesureLoaded();
    for (int i = 1; i <= kEntries; ++i) writer.records.push_back(makeEntry(i));
    writer.nextId = kEntries + 1;
    ASSERT_TRUE(writer.update());
  }
  const auto fileBytes = static_cast<int64_t>(fs::file_size(Preference::getRecordListFile()));
  ASSERT_GT(fileBytes, 1500000);  // about 700 bytes an entry

  auto db = std::make_unique<DbRecordFile>();
  const HeapUse use = measureHeap([&] { db->makesureLoaded(); });
  ASSERT_EQ(db->records.size(), static_cast<size_t>(kEntries));
  ASSERT_GT(use.held, 0);
  // The text of the file, a repaired copy or a document of the list would each add more than the
  // file's size; what a load may add beside its entries is a read piece, one element and the
  // growth of the list.
  EXPECT_LT(use.peak - use.held, fileBytes / 4) << "peak " << use.peak << " bytes, entries " << use.held;
#endif
}

TEST_F(RecordListLoad, PiecesGiveTheListOfTheWholeDocument) {
  // Entries that read, entries kept as they were stored (a wrong kind, not a map), and a
  // repeated list that replaces the one before, as in the whole document.
  DbRecordFile writer;
  for (int i = 1; i <= 40; ++i) writer.records.push_back(makeEntry(i));
  writer.nextId = 41;
  Json document = writer.document();
  document["records"][3]["freq"] = "fast";
  document["records"][7] = 12;
  const std::string one = dumpJson(document);
  const std::string texts[] = {
      one,
      R"({"records":[{"name":1}],"nextId":5,)" + one.substr(1),
      R"({"nextId":5,"records":)" + dumpJson(document["records"]) + R"(,"records":"none"})",
      one.substr(0, one.size() - 3),
  };
  for (const std::string& text : texts) {
    DbRecordFile whole;
    bool wholeRead = false;
    try {
      wholeRead = whole.readDocument(parseJson(text));
    } catch (const JsonError&) {
    }
    for (size_t size : {size_t{1}, size_t{7}, size_t{4096}, text.size()}) {
      DbRecordFile pieces;
      size_t at = 0;
      const bool read = pieces.readDocument([&]() -> std::string_view {
        std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
        at += piece.size();
        return piece;
      });
      ASSERT_EQ(read, wholeRead) << text.substr(0, 60) << " in pieces of " << size;
      if (!read) continue;
      EXPECT_EQ(pieces.records.size(), whole.records.size());
      EXPECT_EQ(pieces.nextId, whole.nextId);
      EXPECT_EQ(dumpJson(pieces.document()), dumpJson(whole.document())) << "in pieces of " << size;
    }
  }
}

}  // namespace
}  // namespace quorvane
