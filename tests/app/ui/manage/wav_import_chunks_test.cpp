// The import of WAV files that carry our own chunks: the record's name, sensor and times from
// RMET, the digital inputs from CAL1 and the transducers from CALS, or derived from CAL1 when
// CALS does not cover every channel. The files are built byte by byte from the record file
// layout, so the import is checked against the layout rather than against our own writer.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/model/preference.h"
#include "app/ui/manage/widget_wavs_loader.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/app/ui/manage/screen_test.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Two inputs of 1000 and 2000 counts per 1 m/s^2.
constexpr const char* kDescriptor = "QA100  1SN00010100002000240315";
constexpr const char* kNoTime = "----------------";

struct Chunks {
  int channels = 2;
  int bits = 16;
  uint32_t rate = 8000;
  uint32_t frames = 12345;  // 1543.125 ms at 8 kHz
  bool cal1 = true;
  // Raw sensitivity texts with their units; written only when not empty.
  std::vector<std::array<std::string, 3>> cals{};
  std::optional<std::string> name{};  // no RMET chunk when absent
  std::string sensorName{}, identifier{};
  std::string start = kNoTime, stop = kNoTime;
};

// A file laid out as fmt, CAL1, CALS, RMET, data, each written from the layout's offsets.
std::string build(const Chunks& c) {
  Bytes b;
  b.wavHead(0, c.channels, c.rate, c.bits);
  if (c.cal1) {
    const std::string d = kDescriptor;
    const size_t padded = (d.size() + 3) / 4 * 4;
    b.text("CAL1").u32(static_cast<uint32_t>(8 + padded)).field("QA100", 8).field(d, padded);
  }
  if (!c.cals.empty()) {
    b.text("CALS").u32(static_cast<uint32_t>(28 * c.cals.size()));
    for (const auto& e : c.cals) b.u32(1).field(e[0], 8).field(e[1], 8).field(e[2], 8);
  }
  if (c.name) {
    b.text("RMET").u32(120).u32(1).field(*c.name, 36).field(c.sensorName, 24).field(c.identifier, 24);
    b.field(c.start, 16).field(c.stop, 16);
  }
  const uint32_t bytes = c.frames * static_cast<uint32_t>(c.channels * c.bits / 8);
  b.text("data").u32(bytes);
  std::string s = b.str();
  for (uint32_t i = 0; i < bytes; ++i) s.push_back(static_cast<char>(i * 37));
  Bytes fixed;
  fixed.text(s);
  fixed.riffFix();
  return fixed.str();
}

LocalDateTime at(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
  LocalDateTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return t;
}

struct Expected {
  std::string name;
  std::optional<LocalDateTime> start, stop;  // absent: the import's clock, plus the data's length
  std::string sensorName, sensorId;
  SampleFormat format;
  size_t inputs;
  std::vector<std::array<std::string, 3>> transducers;  // sens as "%g", left, right
};

struct Case {
  const char* what;
  const char* file;
  Chunks chunks;
  Expected expected;
};

class WavImportChunksTest : public testing::ManageScreenTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    Preference::resetInstance();
    fs::create_directories(dataDir() / "outside");
  }
  // Imports the file through the loader and answers the record it added, or null.
  std::shared_ptr<DbRecord> import(const std::string& file) {
    ui = std::make_unique<testing::UiHarness>();
    ui->scheduler().setWallNow(importTime);
    DbRecordFile db;
    auto* loader = new WavsLoaderWidget(ui->scheduler(), {QString::fromStdString(file)}, db, ui->window());
    loader->show();
    ui->settle();
    EXPECT_EQ(loader->status(), WavsLoadStatus::finished);
    delete loader;
    // What the import saved, read back by a fresh database.
    DbRecordFile stored;
    stored.makesureLoaded();
    return stored.queryAllRecords().size() == 1 ? stored.queryAllRecords()[0] : nullptr;
  }

  const std::chrono::system_clock::time_point importTime =
      at(2026, 1, 2, 3, 4, 5).toTimePoint() + std::chrono::milliseconds(250);
};

TEST_F(WavImportChunksTest, RecordTakesNameTimesSensorAndTransducersFromTheChunks) {
  const Case cases[] = {
      {"every chunk: RMET texts and times, CAL1 inputs, CALS transducers as stored",
       "run.wav",
       {.bits = 24,
        .cals = {{"1000.000", "mV", "g"}, {"2.5e-3", "V", "m/s^2"}},
        .name = "Run \xC3\xBC 7",
        .sensorName = "QA100-SN0001",
        .identifier = "usb-3-1",
        .start = "20240305060708  ",
        .stop = "20240305060910  "},
       {"Run \xC3\xBC 7",
        at(2024, 3, 5, 6, 7, 8),
        at(2024, 3, 5, 6, 9, 10),
        "QA100-SN0001",
        "usb-3-1",
        SampleFormat::PCM24,
        2,
        {{"1000", "mV", "g"}, {"0.0025", "V", "m/s^2"}}}},
      {"CALS for one of two channels: the transducers come from CAL1; RMET without a name",
       "short-cals.wav",
       {.cals = {{"1000.000", "mV", "g"}}, .name = ""},
       {"short-cals",
        std::nullopt,
        std::nullopt,
        "",
        "",
        SampleFormat::PCM16,
        2,
        {{"1000", "", "m/s^2"}, {"2000", "", "m/s^2"}}}},
      {"a zero sensitivity spoils CALS; without CAL1 nothing is left; a start that is no date",
       "zero.wav",
       {.bits = 8,
        .cal1 = false,
        .cals = {{"0.000000", "mV", "g"}, {"10.00000", "mV", "g"}},
        .name = "Hammer",
        .start = "20241340120000  "},
       {"Hammer", std::nullopt, std::nullopt, "", "", SampleFormat::PCM8, 0, {}}},
      {"times past the clock's range count as none",
       "far.wav",
       {.cal1 = false, .name = "Far", .start = "40500628185306  ", .stop = "22010101000000  "},
       {"Far", std::nullopt, std::nullopt, "", "", SampleFormat::PCM16, 0, {}}},
      {"no chunk of ours at all: named after the file, no inputs, no transducers",
       "plain.wav",
       {.channels = 1, .bits = 32, .cal1 = false},
       {"plain", std::nullopt, std::nullopt, "", "", SampleFormat::PCM32, 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Preference::getRecordDirectory());
    fs::remove(Preference::getRecordListFile());
    const std::string path = (dataDir() / "outside" / c.file).string();
    testing::writeBytes(path, build(c.chunks));
    const auto record = import(path);
    ASSERT_TRUE(record);
    const Expected& e = c.expected;
    EXPECT_EQ(record->name, e.name);
    const LocalDateTime now = LocalDateTime::fromTimePoint(importTime);
    EXPECT_EQ(record->start, e.start.value_or(now));
    // The data's length in whole milliseconds, the remainder dropped: 12345 frames at 8 kHz.
    LocalDateTime later = LocalDateTime::fromTimePoint(importTime + std::chrono::milliseconds(1543));
    EXPECT_EQ(record->stop, e.stop.value_or(later));
    EXPECT_EQ(record->sensorName, e.sensorName);
    EXPECT_EQ(record->sensorId, e.sensorId);
    EXPECT_EQ(record->freq, 8000);
    EXPECT_EQ(record->chs, c.chunks.channels);
    EXPECT_EQ(record->format, e.format);
    EXPECT_EQ(record->dataFile, c.file);
    ASSERT_EQ(record->velumets.size(), e.inputs);
    if (e.inputs) {
      EXPECT_EQ(record->velumets[0].count, 1000);
      EXPECT_EQ(record->velumets[1].count, 2000);
      EXPECT_EQ(record->velumets[1].unit, "m/s^2");
    }
    ASSERT_EQ(record->transducers.size(), e.transducers.size());
    for (size_t i = 0; i < e.transducers.size(); ++i) {
      SCOPED_TRACE(i);
      char sens[32];
      std::snprintf(sens, sizeof sens, "%g", record->transducers[i].sens);
      EXPECT_EQ(sens, e.transducers[i][0]);
      EXPECT_EQ(record->transducers[i].left, e.transducers[i][1]);
      EXPECT_EQ(record->transducers[i].right, e.transducers[i][2]);
      EXPECT_FALSE(record->transducers[i].linked());
    }
    EXPECT_EQ(testing::fileBytes((fs::path(Preference::getRecordDirectory()) / c.file).string()),
              testing::fileBytes(path))
        << "copied byte for byte";
  }
}

}  // namespace
}  // namespace quorvane
