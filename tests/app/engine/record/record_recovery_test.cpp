// Recorder's files that the list does not name: when the record list loads, exactly those that
// nothing names are finished from what they hold, renamed and listed; everything else in the
// folder is left as it was, and what could not be used is told.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/engine/record/db_record_file.h"
#include "app/engine/record/record_file_lock.h"
#include "app/engine/record/wav_file.h"
#include "app/engine/record/wav_reader.h"
#include "app/model/preference.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/latin_words.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// 2024-05-01 10:20:30.125 UTC in milliseconds since the epoch.
constexpr int64_t kRecoveryStart = 1714558830125;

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
    // Counts of 1000 and 2000 m/s^2 per unit, other figures than the transducers'.
    f.model = "QA100";
    f.descriptor = "QA100  1SN00010100002000240315";
    CalibrationTransducer t;
    t.sens = 4078.86;
    t.left = "";
    t.right = "g";
    f.calibrations = std::vector{t, t};
    EXPECT_TRUE(f.open(path));
    if (frames > 0) {
      EXPECT_TRUE(f.writeData(samples(frames)));
    }
    if (torn > 0) std::ofstream(path, std::ios::binary | std::ios::app) << std::string(torn, '\x55');
    return path;
  }
  // The interleaved samples of the first frames of every such file (2 channels).
  static std::vector<int32_t> samples(int64_t frames) {
    std::vector<int32_t> block(static_cast<size_t>(frames * 2));
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int32_t>(i % 1000) - 500;
    return block;
  }
  // A finished recording as the recorder leaves it after its close and rename.
  std::string leaveFinished(const fs::path& file, int64_t frames, int64_t startMillis, int64_t stopMillis) {
    fs::create_directories(recordDir());
    const std::string path = file.is_absolute() ? file.string() : (recordDir() / file).string();
    WavFile f;
    f.name = "Record 4";
    f.sensorName = "QA-100";
    f.channels = 2;
    f.sampleRate = 48000;
    f.bitsPerSample = 16;
    using namespace std::chrono;
    f.startTime = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(startMillis)));
    f.stopTime = LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(stopMillis)));
    EXPECT_TRUE(f.open(path));
    EXPECT_TRUE(f.writeData(samples(frames)));
    EXPECT_TRUE(f.close());
    return path;
  }
  void writeList(const std::string& text) {
    fs::create_directories(listFile().parent_path());
    std::ofstream(listFile(), std::ios::binary) << text;
  }
};

TEST_F(UnfinishedRecordings, OnlyAnUnnamedRecorderFileIsFinishedAndListed) {
  const std::string lost = std::to_string(kRecoveryStart) + "-.wav";
  leaveUnfinished(lost, 96000, 5);
  // Named by an entry of the list, by an entry the reader refuses and by a kept-aside list.
  leaveUnfinished("1714558000000-.wav", 10);
  leaveUnfinished("1714558100000-.wav", 10);
  leaveUnfinished("1714558200000-.wav", 10);
  std::ofstream(listFile().string() + ".bad-20240501-000000") << R"({"records":[{"dataFile":"1714558200000-.wav")";
  // A partial extract and an import copy keep theirs.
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
  const int64_t stop = kRecoveryStart + 2000;  // 96000 frames at 48000 Hz
  EXPECT_EQ(r.name, "Record 7");
  EXPECT_EQ(r.dataFile, std::to_string(kRecoveryStart) + "-" + std::to_string(stop) + ".wav");
  using namespace std::chrono;
  EXPECT_EQ(r.start, LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(kRecoveryStart))));
  EXPECT_EQ(r.stop, LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(stop))));
  EXPECT_EQ(r.sensorName, "QA-100");
  EXPECT_EQ(r.sensorId, "Brelix-QA-100-QV1001");
  EXPECT_EQ(r.freq, 48000);
  EXPECT_EQ(r.chs, 2);
  EXPECT_EQ(r.format, SampleFormat::PCM24);
  ASSERT_EQ(r.transducers.size(), 2u);
  EXPECT_DOUBLE_EQ(r.transducers[1].sens, 4078.86);
  EXPECT_EQ(r.transducers[1].right, "g");
  // The digital inputs are the sensor's own, from its descriptor, as an import reads them.
  ASSERT_EQ(r.velumets.size(), 2u);
  EXPECT_EQ(r.velumets[0].count, 1000);
  EXPECT_EQ(r.velumets[1].count, 2000);
  EXPECT_EQ(r.velumets[0].unit, "m/s^2");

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

  for (const char* kept :
       {"1714558000000-.wav", "1714558100000-.wav", "1714558200000-.wav", "1714558400000.wav", "import.wav"}) {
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
  // A crash while armed leaves the header alone; a power cut right after the start, nothing.
  const std::string armed = leaveUnfinished("1714558000000-.wav", 0);
  const std::string nothing = (recordDir() / "1714558050000-.wav").string();
  std::ofstream{nothing};
  const std::string garbage = (recordDir() / "1714558100000-.wav").string();
  std::ofstream(garbage) << "not a wav file at all, but long enough to be looked at by the reader";
  ASSERT_EQ(::mkfifo((recordDir() / "1714558200000-.wav").c_str(), 0644), 0);
  const std::string inUse = leaveUnfinished("1714558300000-.wav", 100);
  const std::string armedInUse = leaveUnfinished("1714558400000-.wav", 0);
  RecordFileLock recorder;
  RecordFileLock armedRecorder;
  ASSERT_EQ(recorder.lock(inUse), RecordFileLock::Outcome::locked);
  ASSERT_EQ(armedRecorder.lock(armedInUse), RecordFileLock::Outcome::locked);

  DbRecordFile db;  // no list yet: a crash in the very first recording
  db.makesureLoaded();
  const auto& findings = db.loadFindings();
  EXPECT_TRUE(findings.recovered.empty());
  EXPECT_TRUE(db.records.empty());
  EXPECT_EQ(db.nextId, 1);
  ASSERT_EQ(findings.unreadable.size(), 2u);
  EXPECT_EQ(findings.unreadable[0].first, garbage);
  EXPECT_NE(findings.unreadable[0].second.en.find("not a RIFF/WAVE file"), std::string::npos);
  EXPECT_NE(findings.unreadable[1].second.en.find("not a regular file"), std::string::npos);
  for (const auto& [file, reason] : findings.unreadable) {
    EXPECT_EQ(reason.en.find(recordDir().string()), std::string::npos) << "the path is told once: " << reason.en;
    EXPECT_EQ(reason.zh.find(recordDir().string()), std::string::npos) << "the path is told once: " << reason.zh;
    EXPECT_EQ(testing::strayLatinWords(reason.zh, testing::kFormatNames), std::vector<std::string>{}) << reason.zh;
  }
  // Nothing to tell of the files without samples: they are gone, as a normal stop leaves it.
  EXPECT_FALSE(fs::exists(armed));
  EXPECT_FALSE(fs::exists(nothing));
  for (const char* name : {"1714558100000-.wav", "1714558200000-.wav", "1714558300000-.wav", "1714558400000-.wav"})
    EXPECT_TRUE(fs::exists(recordDir() / name)) << name;

  // Once its recorder is gone, the file in use is a leftover like any other.
  recorder.release();
  armedRecorder.release();
  db.refresh();
  EXPECT_EQ(db.loadFindings().recovered, std::vector<std::string>{"Record 1"});
  EXPECT_FALSE(fs::exists(armedInUse));
}

// Bytes 4 and dataOffset - 4 of the file set to the two sizes.
void setSizes(const std::string& path, int64_t dataOffset, uint32_t riff, uint32_t data) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  auto put = [&](int64_t at, uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    f.seekp(at);
    f.write(b, 4);
  };
  put(4, riff);
  put(dataOffset - 4, data);
}

TEST_F(UnfinishedRecordings, APowerCutFileIsRecoveredWithTheFramesItHolds) {
  // What the disk may hold after a power cut: the sizes were patched without a sync, so they
  // may run ahead of the samples, still be the header's zeros, or lag behind them.
  constexpr int64_t kHeld = 30000;  // frames on disk, 6 bytes each
  struct Case {
    const char* what;
    int64_t heldFrames;
    size_t torn;             // bytes of a frame being written when the power went
    int64_t declaredFrames;  // what the sizes claim
    bool zeroSizes;
  };
  const Case cases[] = {
      {"sizes ahead of the data", kHeld, 0, 95000, false},
      {"sizes of 0", kHeld, 0, 0, true},
      {"tail cut mid-block", kHeld, 4, 40000, false},
      {"sizes behind the data", kHeld, 0, 1000, false},
  };
  std::vector<std::string> originals;
  int64_t dataOffset = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string path = leaveUnfinished(std::to_string(kRecoveryStart + static_cast<int64_t>(i) * 60000) + "-.wav",
                                             c.heldFrames, c.torn);
    if (dataOffset == 0) {
      WavReader intact;
      ASSERT_TRUE(intact.open(path)) << intact.error();
      dataOffset = intact.dataOffset;
    }
    const uint32_t data = c.zeroSizes ? 0 : static_cast<uint32_t>(c.declaredFrames * 6);
    const uint32_t riff = c.zeroSizes ? 0 : static_cast<uint32_t>(dataOffset - 8 + data);
    setSizes(path, dataOffset, riff, data);
    originals.push_back(testing::fileBytes(path));
    // Anywhere but recovery such a file is refused as it is.
    WavReader elsewhere;
    if (c.declaredFrames > c.heldFrames || c.zeroSizes) {
      EXPECT_FALSE(elsewhere.open(path)) << c.what;
    }
  }

  DbRecordFile db;
  db.makesureLoaded();
  EXPECT_TRUE(db.loadFindings().unreadable.empty()) << db.loadFindings().unreadable[0].second.en;
  ASSERT_EQ(db.records.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto& r = *db.records[i];
    const int64_t start = kRecoveryStart + static_cast<int64_t>(i) * 60000;
    EXPECT_EQ(r.dataFile, std::to_string(start) + "-" + std::to_string(start + c.heldFrames * 1000 / 48000) + ".wav");
    const std::string finished = (recordDir() / r.dataFile).string();
    // Other readers see every whole frame, sample for sample as first written.
    const auto python = testing::readWithPythonWave(finished);
    ASSERT_TRUE(python.has_value());
    EXPECT_EQ(python->frames, c.heldFrames);
    const std::vector<int32_t> expected = samples(c.heldFrames);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), python->samples.begin(), python->samples.end()));
    const auto soxi = testing::readWithSoxi(finished);
    ASSERT_TRUE(soxi.has_value());
    EXPECT_EQ(soxi->frames, c.heldFrames);
    const std::string bytes = testing::fileBytes(finished);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), dataOffset + c.heldFrames * 6);
    EXPECT_EQ(testing::u32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(static_cast<size_t>(dataOffset)),
              originals[i].substr(static_cast<size_t>(dataOffset), static_cast<size_t>(c.heldFrames * 6)));
  }
}

TEST_F(UnfinishedRecordings, NamesAndTimesBeyondTheClockCountAsNoTime) {
  // 16 to 18 digits overflow the clock's nanoseconds; no such name or stored time is used.
  const char* names[] = {"999999999999999999-.wav", "99999999999999999-.wav", "9999999999999999-.wav",
                         "1714558830125-999999999999999999.wav"};
  for (const char* name : names) leaveUnfinished(name, 4800);
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  DbRecordFile db;
  db.makesureLoaded();
  const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
  EXPECT_TRUE(db.loadFindings().unreadable.empty());
  ASSERT_EQ(db.records.size(), std::size(names));
  for (const auto& r : db.records) {
    SCOPED_TRACE(r->dataFile);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(r->recordLength()).count(), 100);
    if (r->dataFile.starts_with("1714558830125-")) {
      // A usable start keeps its name; the unusable stop is worked out from the frames.
      EXPECT_EQ(r->dataFile, "1714558830125-999999999999999999.wav");
      EXPECT_EQ(r->start, LocalDateTime::fromTimePoint(
                              std::chrono::system_clock::time_point(std::chrono::milliseconds(kRecoveryStart))));
    } else {
      EXPECT_GE(r->start.toTimePoint(), before);
      EXPECT_LE(r->start.toTimePoint(), after);
    }
  }
  // A stored stop before its start is no length, not a negative one.
  DbRecord backwards = *db.records[0];
  std::swap(backwards.start, backwards.stop);
  EXPECT_EQ(backwards.recordLength().count(), 0);
}

TEST_F(UnfinishedRecordings, ALinkInTheFolderIsNeverFollowedNorItsTargetChanged) {
  // A WAV file elsewhere that ends in a LIST chunk after its samples.
  testing::ScratchFolder outside;
  const std::string target = outside.file("theirs.wav");
  {
    WavFile f;
    f.channels = 1;
    f.sampleRate = 8000;
    ASSERT_TRUE(f.open(target));
    ASSERT_TRUE(f.writeData(std::vector<int32_t>(1000, 7)));
    ASSERT_TRUE(f.close());
    std::string bytes = testing::fileBytes(target);
    bytes += std::string("LIST\x10\0\0\0INFOISFT\x04\0\0\0abc\0", 24);
    const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
    for (int k = 0; k < 4; ++k) bytes[4 + static_cast<size_t>(k)] = static_cast<char>(riff >> (8 * k));
    testing::writeBytes(target, bytes);
  }
  const std::string before = testing::fileBytes(target);
  fs::create_directories(recordDir());
  for (const char* name : {"1714558000000-.wav", "1714558000000-1714558000125.wav"}) {
    fs::create_symlink(target, recordDir() / name);
  }

  DbRecordFile db;
  db.makesureLoaded();
  EXPECT_TRUE(db.records.empty());
  ASSERT_EQ(db.loadFindings().unreadable.size(), 2u);
  for (const auto& [file, reason] : db.loadFindings().unreadable) {
    EXPECT_NE(reason.en.find("symbolic link"), std::string::npos) << reason.en;
    EXPECT_EQ(reason.zh, "是符号链接，不是记录文件");
    EXPECT_TRUE(fs::is_symlink(file)) << file;
  }
  EXPECT_EQ(testing::fileBytes(target), before);
}

TEST_F(UnfinishedRecordings, AFinishedFileThatNoEntryNamesIsListedAgainFromItsChunks) {
  // A crash between the rename and the save (or a full disk at the save) leaves finished files
  // the list does not name; entries naming a file by another spelling of its path count.
  const std::string lost = leaveFinished("1714558000000-1714558001000.wav", 48000, 1714558000000, 1714558001000);
  leaveFinished("1714558000000-1714558001000-2.wav", 24000, 1714558000000, 1714558001000);
  leaveFinished("1714558100000-1714558102000.wav", 4800, 1714558100000, 1714558102000);
  leaveFinished("1714558200000-1714558201000.wav", 4800, 1714558200000, 1714558201000);
  testing::ScratchFolder elsewhere;
  leaveFinished(elsewhere.dir() / "1714558200000-1714558201000.wav", 4800, 1714558200000, 1714558201000);
  const std::string spelled =
      (recordDir() / ".." / recordDir().filename() / "1714558100000-1714558102000.wav").string();
  const std::string other = elsewhere.file("1714558200000-1714558201000.wav");
  ASSERT_TRUE(fs::exists(other));
  writeList(R"({"nextId":4,"records":[)"
            R"({"name":"Record 2","start":"2024-05-01 10:00:00.000","stop":"2024-05-01 10:00:01.000","dataFile":")" +
            spelled +
            R"(","metaFile":"","sensorName":"","sensorId":"","freq":48000,"chs":2,"format":1},)"
            R"({"name":"Record 3","start":"2024-05-01 10:00:00.000","stop":"2024-05-01 10:00:01.000","dataFile":")" +
            other + R"(","metaFile":"","sensorName":"","sensorId":"","freq":48000,"chs":2,"format":1}]})");

  DbRecordFile db;
  db.makesureLoaded();
  EXPECT_TRUE(db.loadFindings().unreadable.empty());
  ASSERT_EQ(db.records.size(), 5u);
  std::vector<std::string> listed;
  for (size_t i = 2; i < db.records.size(); ++i) listed.push_back(db.records[i]->dataFile);
  EXPECT_EQ(listed, (std::vector<std::string>{"1714558000000-1714558001000-2.wav", "1714558000000-1714558001000.wav",
                                              "1714558200000-1714558201000.wav"}));
  const auto& r = *db.records[3];
  EXPECT_EQ(r.name, "Record 4");  // the name it was listed under before
  using namespace std::chrono;
  EXPECT_EQ(r.start, LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(1714558000000))));
  EXPECT_EQ(r.stop, LocalDateTime::fromTimePoint(system_clock::time_point(milliseconds(1714558001000))));
  EXPECT_EQ(r.freq, 48000);
  EXPECT_EQ(r.format, SampleFormat::PCM16);
  EXPECT_EQ(testing::fileBytes(lost).size(), 172u + 48000u * 4u);

  // Listed once: the list was saved, a restart finds nothing more.
  DbRecordFile again;
  again.makesureLoaded();
  EXPECT_TRUE(again.loadFindings().recovered.empty());
  EXPECT_EQ(again.records.size(), 5u);
}

TEST_F(UnfinishedRecordings, AnUnusableListIsKeptAsideAtLoadAndWhatItNamesComesBackOnce) {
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
  EXPECT_EQ(findings.keptAsideWhy, JsonFile::kNotJson);
  // The torn list names the first file, which comes back from the file under the name the list
  // gave it; the second no list names. The numbers go on from the torn list's next id.
  EXPECT_EQ(findings.relisted, std::vector<std::string>{"Record 1"});
  EXPECT_EQ(findings.recovered, std::vector<std::string>{"Record 3"});
  ASSERT_EQ(db.records.size(), 2u);
  EXPECT_TRUE(db.records[0]->dataFile.starts_with("1714558000000-"));
  EXPECT_TRUE(db.records[1]->dataFile.starts_with("1714558100000-"));
  EXPECT_EQ(db.nextId, 4);

  // The list kept aside is an earlier load's now: it brings nothing back again.
  DbRecordFile again;
  again.makesureLoaded();
  EXPECT_TRUE(again.loadFindings().relisted.empty());
  EXPECT_TRUE(again.loadFindings().recovered.empty());
  EXPECT_EQ(again.records.size(), 2u);
}

TEST_F(UnfinishedRecordings, AFileLongerThanAnyRecordingIsLeftUntouched) {
  // The writer stops at the 4 GiB the sizes declare; sizes rewritten for a longer file would be
  // cut to 32 bits and declare a few frames of it. A sparse file takes no room on the disk.
  constexpr off_t kLength = (off_t{4} << 30) + 6 * 1000 + 3;
  const char* names[] = {"1714558000000-.wav", "1714558100000-1714558200000.wav"};
  std::vector<std::string> heads;
  for (const char* name : names) {
    const std::string path = leaveUnfinished(name, 1000);
    heads.push_back(testing::fileBytes(path).substr(0, 4096));
    ASSERT_EQ(::truncate(path.c_str(), kLength), 0);
  }

  DbRecordFile db;
  db.makesureLoaded();
  EXPECT_TRUE(db.records.empty());
  EXPECT_TRUE(db.loadFindings().recovered.empty());
  ASSERT_EQ(db.loadFindings().unreadable.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    const auto& [file, reason] = db.loadFindings().unreadable[i];
    EXPECT_EQ(file, (recordDir() / names[i]).string());
    EXPECT_NE(reason.en.find("4 GiB"), std::string::npos) << reason.en;
    EXPECT_NE(reason.zh.find("4 GiB"), std::string::npos) << reason.zh;
    struct stat seen {};
    ASSERT_EQ(::stat(file.c_str(), &seen), 0);
    EXPECT_EQ(seen.st_size, kLength);
    std::ifstream in(file, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, heads[i]);
  }
}

TEST_F(UnfinishedRecordings, AFileWithAnotherNameIsLeftAloneButARenamesLeftoverNameGoes) {
  testing::ScratchFolder outside;
  fs::create_directories(recordDir());
  auto link = [&](const std::string& existing, const std::string& name) {
    ASSERT_EQ(::link(existing.c_str(), (recordDir() / name).c_str()), 0) << name;
  };
  // A file of the user's elsewhere, reached through a hard link with a recorder's name.
  const std::string theirs = leaveUnfinished(outside.file("hl.wav"), 4800, 3);
  link(theirs, "1797487000020-.wav");
  // One file under two recorders' names of different recordings.
  const std::string twice = leaveUnfinished("1714558300000-.wav", 4800, 3);
  link(twice, "1714558400000-1714558401000.wav");
  // A rename by hard link that died before it removed the old name: at the stop (the finished
  // file under its unfinished name too) and at the start (a file being created under both).
  const std::string stopped = leaveFinished("1714558000000-1714558001000.wav", 48000, 1714558000000, 1714558001000);
  link(stopped, "1714558000000-.wav");
  const std::string started = leaveUnfinished("1714558100000-.wav", 9600, 3);
  link(started, ".1714558100000-.wav.part");
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(recordDir())) {
    before[entry.path().filename().string()] = testing::fileBytes(entry.path().string());
  }
  const std::string theirsBefore = testing::fileBytes(theirs);

  DbRecordFile db;
  db.makesureLoaded();
  // The pairs' files are listed once each, under their later names.
  ASSERT_EQ(db.records.size(), 2u);
  EXPECT_EQ(db.records[0]->dataFile, "1714558000000-1714558001000.wav");
  EXPECT_EQ(db.records[0]->name, "Record 4");
  EXPECT_EQ(db.records[1]->dataFile, "1714558100000-1714558100200.wav");
  EXPECT_EQ(db.loadFindings().recovered, (std::vector<std::string>{"Record 4", "Record 2"}));
  EXPECT_FALSE(fs::exists(recordDir() / "1714558000000-.wav"));
  EXPECT_FALSE(fs::exists(recordDir() / ".1714558100000-.wav.part"));
  EXPECT_EQ(testing::fileBytes(stopped), before["1714558000000-1714558001000.wav"]);
  for (const auto& r : db.records) EXPECT_EQ(fs::hard_link_count(recordDir() / r->dataFile), 1u) << r->dataFile;

  // The others are told and left as they were, under every name.
  std::vector<std::string> told;
  for (const auto& [file, reason] : db.loadFindings().unreadable) {
    told.push_back(fs::path(file).filename().string());
    EXPECT_NE(reason.en.find("hard link"), std::string::npos) << reason.en;
    EXPECT_NE(reason.zh.find("硬链接"), std::string::npos) << reason.zh;
  }
  EXPECT_EQ(told,
            (std::vector<std::string>{"1714558300000-.wav", "1714558400000-1714558401000.wav", "1797487000020-.wav"}));
  EXPECT_EQ(testing::fileBytes(theirs), theirsBefore);
  for (const char* name : {"1714558300000-.wav", "1714558400000-1714558401000.wav", "1797487000020-.wav"}) {
    EXPECT_EQ(testing::fileBytes((recordDir() / name).string()), before[name]) << name;
    EXPECT_EQ(fs::hard_link_count(recordDir() / name), 2u) << name;
  }
}

TEST_F(UnfinishedRecordings, AFileWithoutOurMetadataKeepsItsOwnDataSize) {
  // Another program's WAV file under an unfinished name: no RMET chunk, and chunks of its own
  // after the samples. Its declared size holds when the file has that much.
  const std::string samples = std::string(4000, '\x11') + std::string(4000, '\x22');  // 2000 frames of 2 x 16 bits
  const std::string list = std::string("LIST\x10\0\0\0INFOISFT\x04\0\0\0abc\0", 24);
  const std::string id3 = std::string("id3 \x0a\0\0\0ID3\x04\0\0\0\0\0\0", 18);
  auto file = [&](uint32_t declared, const std::string& samples, const std::string& tail) {
    testing::Bytes b;
    b.wavHead(0, 2, 8000, 16).text("data").u32(declared).text(samples).text(tail).riffFix();
    return b.str();
  };
  struct Case {
    const char* what;
    std::string bytes;
    int64_t frames;
    bool untouched;
  };
  const Case cases[] = {
      {"a LIST chunk after the samples", file(8000, samples, list), 2000, true},
      {"an id3 chunk after the samples", file(8000, samples, id3), 2000, true},
      {"LIST and id3 after the samples", file(8000, samples, list + id3), 2000, true},
      // A declared size the file does not hold, or none, says nothing: the frames are what it holds.
      {"a size ahead of the file", file(90000, samples, ""), 2000, false},
      {"a size of 0", file(0, samples, ""), 2000, false},
  };
  fs::create_directories(recordDir());
  for (size_t i = 0; i < std::size(cases); ++i) {
    testing::writeBytes(
        (recordDir() / (std::to_string(kRecoveryStart + static_cast<int64_t>(i) * 60000) + "-.wav")).string(),
        cases[i].bytes);
  }

  DbRecordFile db;
  db.makesureLoaded();
  EXPECT_TRUE(db.loadFindings().unreadable.empty());
  ASSERT_EQ(db.records.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto& r = *db.records[i];
    const int64_t start = kRecoveryStart + static_cast<int64_t>(i) * 60000;
    EXPECT_EQ(r.dataFile, std::to_string(start) + "-" + std::to_string(start + c.frames * 1000 / 8000) + ".wav");
    const std::string finished = (recordDir() / r.dataFile).string();
    if (c.untouched) {
      EXPECT_EQ(testing::fileBytes(finished), c.bytes);
    }
    const auto python = testing::readWithPythonWave(finished);
    ASSERT_TRUE(python.has_value());
    EXPECT_EQ(python->frames, c.frames);
    const auto soxi = testing::readWithSoxi(finished);
    ASSERT_TRUE(soxi.has_value());
    EXPECT_EQ(soxi->frames, c.frames);
  }
}

}  // namespace
}  // namespace quorvane
