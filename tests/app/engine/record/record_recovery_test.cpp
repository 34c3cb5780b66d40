// Recordings a crash left unfinished in the record folder: when the record list loads, exactly
// those that nothing names are finished, renamed and listed; everything else in the folder is
// left as it was, and what could not be used is told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/record_file_lock.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/wav_test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// 2024-05-01 10:20:30.125 UTC in milliseconds since the epoch.
constexpr int64_t kStart = 1714558830125;

class UnfinishedRecordings : public testing::DataDirTest {
 protected:
  fs::path recordDir() const { return Preference::getRecordDirectory(); }
  fs::path listFile() const { return Preference::getRecordListFile(); }

  // A file as the recorder leaves it when the program dies: header and appended blocks with
  // patched sizes, no times; `torn` bytes of a block being appended follow the declared data.
  std::string leaveUnfinished(const std::string& name, int64_t frames, size_t torn = 0) {
    fs::create_directories(recordDir());
    const std::string path = (recordDir() / name).string();
    WavFile f;
    f.name = "Record 9";
    f.sensorName = "QA-100";
    f.identifier = "Brelix-QA-100-QV1001";
    f.channels = 2;
    f.sampleRate = 48000;
    f.bitsPerSample = 24;
    CalibrationTransducer t;
    t.sens = 4078.86;
    t.left = "";
    t.right = "g";
    f.calibrations = std::vector{t, t};
    EXPECT_TRUE(f.open(path));
    std::vector<int32_t> block(static_cast<size_t>(frames * 2));
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int32_t>(i % 1000) - 500;
    EXPECT_TRUE(f.writeData(block));
    if (torn > 0) std::ofstream(path, std::ios::binary | std::ios::app) << std::string(torn, '\x55');
    return path;
  }
  void writeList(const std::string& text) {
    fs::create_directories(listFile().parent_path());
    std::ofstream(listFile(), std::ios::binary) << text;
  }
};

TEST_F(UnfinishedRecordings, OnlyAnUnnamedRecorderFileIsFinishedAndListed) {
  const std::string lost = std::to_string(kStart) + "-.wav";
  leaveUnfinished(lost, 96000, 5);
  // Named by an entry of the list, by an entry the reader refuses and by a kept-aside list.
  leaveUnfinished("1714558000000-.wav", 10);
  leaveUnfinished("1714558100000-.wav", 10);
  leaveUnfinished("1714558200000-.wav", 10);
  std::ofstream(listFile().string() + ".bad-20240501-000000") << R"({"records":[{"dataFile":"1714558200000-.wav")";
  // A finished record whose entry was deleted, a partial extract and an import copy keep theirs.
  leaveUnfinished("1714558300000-1714558301000.wav", 10);
  leaveUnfinished("1714558400000.wav", 10);
  leaveUnfinished("import.wav", 10);
  writeList(
      R"({"nextId":7,"records":[)"
      R"({"name":"Record 5","start":"2024-05-01 10:00:00.000","stop":"2024-05-01 10:00:01.000",)"
      R"("dataFile":"1714558000000-.wav","metaFile":"","sensorName":"","sensorId":"","freq":48000,"chs":2,"format":2},)"
      R"({"name":"Record 6","dataFile":"1714558100000-.wav","freq":"not a number"}]})");

  DbRecordFile db;
  db.makesureLoaded();
  const auto& findings = db.loadFindings();
  EXPECT_EQ(findings.keptAsidePath, "");
  EXPECT_EQ(findings.recovered, std::vector<std::string>{"Record 7"});
  EXPECT_TRUE(findings.unreadable.empty());
  ASSERT_EQ(db.records.size(), 2u);
  EXPECT_EQ(db.nextId, 8);

  const auto& r = *db.records[1];
  const int64_t stop = kStart + 2000;  // 96000 frames at 48000 Hz
  EXPECT_EQ(r.name, "Record 7");
  EXPECT_EQ(r.dataFile, std::to_string(kStart) + "-" + std::to_string(stop) + ".wav");
  using namespace std::chrono;
  EXPECT_EQ(r.start, LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(kStart))));
  EXPECT_EQ(r.stop, LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(stop))));
  EXPECT_EQ(r.sensorName, "QA-100");
  EXPECT_EQ(r.sensorId, "Brelix-QA-100-QV1001");
  EXPECT_EQ(r.freq, 48000);
  EXPECT_EQ(r.chs, 2);
  EXPECT_EQ(r.format, SampleFormat::PCM24);
  ASSERT_EQ(r.transducers.size(), 2u);
  EXPECT_DOUBLE_EQ(r.transducers[1].sens, 4078.86);
  EXPECT_EQ(r.transducers[1].right, "g");
  ASSERT_EQ(r.velumets.size(), 2u);
  EXPECT_EQ(r.velumets[0].count, 4078);
  EXPECT_EQ(r.velumets[0].unit, "g");

  // The file: renamed, its torn block cut off, its metadata finished; other readers agree.
  const std::string finished = (recordDir() / r.dataFile).string();
  EXPECT_FALSE(fs::exists(recordDir() / lost));
  WavReader reader;
  ASSERT_TRUE(reader.open(finished)) << reader.error();
  EXPECT_EQ(reader.frames(), 96000);
  EXPECT_EQ(reader.name, "Record 7");
  ASSERT_TRUE(reader.startTime && reader.stopTime);
  EXPECT_EQ(reader.stopTime->second, r.stop.second);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(finished)), reader.dataOffset + reader.dataSize);
  const auto soxi = testing::readWithSoxi(finished);
  ASSERT_TRUE(soxi.has_value());
  EXPECT_EQ(soxi->frames, 96000);
  const auto numpy = testing::commandOutput(
      "/usr/bin/python3 -c 'import numpy, sys, wave; w = wave.open(sys.argv[1]); "
      "b = numpy.frombuffer(w.readframes(w.getnframes()), dtype=numpy.uint8); print(w.getnframes(), b.size)' " +
      testing::quoted(finished));
  EXPECT_EQ(numpy.value_or(""), "96000 576000\n");

  for (const char* kept : {"1714558000000-.wav", "1714558100000-.wav", "1714558200000-.wav",
                           "1714558300000-1714558301000.wav", "1714558400000.wav", "import.wav"}) {
    EXPECT_TRUE(fs::exists(recordDir() / kept)) << kept;
  }

  // The list was saved with it: a restart finds it once, and nothing more to recover.
  DbRecordFile again;
  again.makesureLoaded();
  EXPECT_TRUE(again.loadFindings().recovered.empty());
  ASSERT_EQ(again.records.size(), 2u);
  EXPECT_EQ(again.records[1]->dataFile, r.dataFile);
  EXPECT_EQ(again.nextId, 8);
}

TEST_F(UnfinishedRecordings, WhatCannotBeFinishedIsLeftAndToldAndAFileInUseIsLeftAlone) {
  const std::string empty = leaveUnfinished("1714558000000-.wav", 0);
  const std::string garbage = (recordDir() / "1714558100000-.wav").string();
  std::ofstream(garbage) << "not a wav file at all, but long enough to be looked at by the reader";
  ASSERT_EQ(::mkfifo((recordDir() / "1714558200000-.wav").c_str(), 0644), 0);
  const std::string inUse = leaveUnfinished("1714558300000-.wav", 100);
  RecordFileLock recorder;
  ASSERT_EQ(recorder.lock(inUse), RecordFileLock::Outcome::locked);

  DbRecordFile db;  // no list yet: a crash in the very first recording
  db.makesureLoaded();
  const auto& findings = db.loadFindings();
  EXPECT_TRUE(findings.recovered.empty());
  EXPECT_TRUE(db.records.empty());
  EXPECT_EQ(db.nextId, 1);
  ASSERT_EQ(findings.unreadable.size(), 3u);
  EXPECT_EQ(findings.unreadable[0].first, empty);
  EXPECT_NE(findings.unreadable[0].second.find("data chunk"), std::string::npos) << findings.unreadable[0].second;
  EXPECT_EQ(findings.unreadable[1].first, garbage);
  EXPECT_NE(findings.unreadable[1].second.find("not a RIFF/WAVE file"), std::string::npos);
  EXPECT_NE(findings.unreadable[2].second.find("not a regular file"), std::string::npos);
  for (const char* name : {"1714558000000-.wav", "1714558100000-.wav", "1714558200000-.wav", "1714558300000-.wav"})
    EXPECT_TRUE(fs::exists(recordDir() / name)) << name;

  // Once its recorder is gone, the file in use is a leftover like any other.
  recorder.release();
  db.refresh();
  EXPECT_EQ(db.loadFindings().recovered, std::vector<std::string>{"Record 1"});
}

TEST_F(UnfinishedRecordings, AnUnusableListIsKeptAsideAtLoadAndWhatItNamesStays) {
  leaveUnfinished("1714558000000-.wav", 10);
  leaveUnfinished("1714558100000-.wav", 10);
  const std::string torn = R"({"nextId":3,"records":[{"name":"Record 1","dataFile":"1714558000000-.wav")";
  writeList(torn);

  DbRecordFile db;
  db.makesureLoaded();
  const auto& findings = db.loadFindings();
  ASSERT_FALSE(findings.keptAsidePath.empty());
  EXPECT_TRUE(findings.keptAsidePath.starts_with(listFile().string() + ".bad-")) << findings.keptAsidePath;
  EXPECT_EQ(testing::fileBytes(findings.keptAsidePath), torn);
  // The torn list names the first file; only the second is listed.
  EXPECT_EQ(findings.recovered, std::vector<std::string>{"Record 1"});
  ASSERT_EQ(db.records.size(), 1u);
  EXPECT_TRUE(db.records[0]->dataFile.starts_with("1714558100000-"));
  EXPECT_TRUE(fs::exists(recordDir() / "1714558000000-.wav"));
}

}  // namespace
}  // namespace quorvane
