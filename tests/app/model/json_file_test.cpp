/*
 * Checks how JSON files are read, written, queued for writing and kept aside when they cannot be
 * read. Tests put raw bytes on disk, act through JsonFile, then compare the bytes and the folder's
 * listing, so a leftover temporary or a lost copy shows up. The rule behind many of them is that
 * unreadable content is kept under a dated name before it is replaced, unless another holder has
 * replaced it already. The queued tests install a current FileWriter; a gate holds its thread
 * back, and results are heard only when the scheduler runs.
 */
#include "app/model/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/model/file_writer.h"
#include "app/model/json_pieces.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/unprivileged.h"
#include "tests/support/writer_gate.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Above the 300000 blanks used as a long tail, so those cases are judged by their content; the
// over-limit case is 400002 bytes.
constexpr std::size_t kListFileLimitForTest = 400000;

class JsonFileTest : public testing::DataDirTest {
 protected:
  std::string file(const char* name) const { return (dataDir() / name).string(); }
  // The temporary stream closes at the end of the statement, so the bytes can be read back as soon
  // as this returns.
  static void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // A file that cannot be read gives a marker text, so a comparison fails with a readable message.
  static std::string get(const std::string& path) { return readWholeFile(path).value_or("<none>"); }
  // Sorted because a directory is listed in no particular order.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dataDir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Passed as the clock, so kept-aside names can be predicted. It never advances, so two files
  // kept aside in one test compete for the same name.
  static std::chrono::system_clock::time_point fixedTime() {
    return std::chrono::system_clock::from_time_t(1765782000);  // 2025-12-15 07:00:00 UTC
  }
};

TEST_F(JsonFileTest, MissingFileReadsAsMissing) {
  JsonFile f(file("a.json"));
  // Missing is a status apart from unreadable: there is nothing to keep aside, while an empty file
  // counts as unreadable.
  EXPECT_EQ(f.read().status, JsonFile::ReadStatus::missing);
}

TEST_F(JsonFileTest, WriteThenReadGivesTheSameValueAndLeavesNoTemporaryFile) {
  JsonFile f(file("a.json"));
  Json value = {{"b", 1.0}, {"a", 2}};
  ASSERT_TRUE(f.write(value));
  // Keys stay in the order they were inserted, and 1.0 keeps its fraction so that it reads back as
  // a real, not an integer.
  EXPECT_EQ(get(file("a.json")), "{\n  \"b\": 1.0,\n  \"a\": 2\n}\n");
  // A new holder, so the value has to come from the disk.
  auto read = JsonFile(file("a.json")).read();
  EXPECT_EQ(read.status, JsonFile::ReadStatus::ok);
  EXPECT_EQ(read.value, value);
  EXPECT_EQ(entries(), std::vector<std::string>{"a.json"});
}

TEST_F(JsonFileTest, TornFileIsKeptAsideBeforeTheFirstWrite) {
  put(file("a.json"), "{\"b\": 1.");
  JsonFile f(file("a.json"), fixedTime);
  auto read = f.read();
  EXPECT_EQ(read.status, JsonFile::ReadStatus::unreadable);
  EXPECT_FALSE(read.error.empty());
  // Reading alone leaves the file where it is; this write is what sets the torn content aside
  // first.
  ASSERT_TRUE(f.write(Json{{"b", 2.0}}));
  EXPECT_EQ(f.keptAside(), file("a.json.bad-20251215-070000"));
  EXPECT_EQ(get(file("a.json.bad-20251215-070000")), "{\"b\": 1.");
  // Only once: later writes replace the file as usual.
  ASSERT_TRUE(f.write(Json{{"b", 3.0}}));
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.json", "a.json.bad-20251215-070000"}));
}

// The text is valid JSON, so read() succeeds; only the caller can tell that the content is of no
// use to it, and markUnreadable() passes that on. The dated name is already taken here, and the
// older copy must survive, so the new one gets the suffix -2.
TEST_F(JsonFileTest, ContentRefusedByTheReaderIsKeptAsideToo) {
  put(file("a.json"), R"({"value": 1})");
  put(file("a.json.bad-20251215-070000"), "older");
  JsonFile f(file("a.json"), fixedTime);
  ASSERT_EQ(f.read().status, JsonFile::ReadStatus::ok);
  f.markUnreadable();
  ASSERT_TRUE(f.write(Json{{"value", 1.0}}));
  EXPECT_EQ(get(file("a.json.bad-20251215-070000")), "older");
  EXPECT_EQ(get(file("a.json.bad-20251215-070000-2")), R"({"value": 1})");
}

// Both holders saw the torn text, but by the time the second writes, the file holds the first
// one's good content. Keeping that aside would leave a second dated file, ending in -2, in the
// listing.
TEST_F(JsonFileTest, AFileRewrittenByAnotherHolderIsNotKeptAside) {
  put(file("a.json"), "torn");
  JsonFile first(file("a.json"), fixedTime);
  JsonFile second(file("a.json"), fixedTime);
  first.read();
  second.read();
  ASSERT_TRUE(first.write(Json{{"n", 1}}));
  ASSERT_TRUE(second.write(Json{{"n", 2}}));
  EXPECT_FALSE(second.keptAside().has_value());
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.json", "a.json.bad-20251215-070000"}));
}

TEST_F(JsonFileTest, FailedWritesAreReported) {
  put(file("plain"), "x");
  // The parent is a regular file, so nothing can be created below it, whatever the user's rights.
  JsonFile underAFile(file("plain") + "/a.json");
  auto result = underAFile.write(Json::object());
  EXPECT_FALSE(result);
  EXPECT_NE(result.error.find("a.json"), std::string::npos);

  // JSON has no infinity. The value is refused before the target exists, so no empty or partial
  // file is left behind.
  JsonFile nonFinite(file("b.json"));
  EXPECT_FALSE(nonFinite.write(Json{{"x", std::numeric_limits<double>::infinity()}}));
  EXPECT_FALSE(fs::exists(file("b.json")));
}

// A queued save is written on the writer thread; its asker hears it only after the write, and a
// read of the file by another holder meanwhile gets what the newest of them writes, at once.
class QueuedJsonWrite : public JsonFileTest {
 protected:
  // With a current writer installed, queueWrite() hands its work to the writer thread instead of
  // running it in the caller.
  void SetUp() override {
    JsonFileTest::SetUp();
    FileWriter::setCurrent(&writer);
  }
  // Settling comes first: a work still queued would write into the data folder, and its answer is
  // appended to this fixture's list.
  void TearDown() override {
    testing::settleWriter(writer, scheduler);
    FileWriter::setCurrent(nullptr);
    JsonFileTest::TearDown();
  }
  JsonFile::WriteDone hearing(const std::string& asker) {
    return [this, asker](const FileWriteResult& result) { heard.push_back(asker + ":" + (result ? "ok" : "failed")); };
  }
  // Declared before the writer, which is built on it and so has to be destroyed first.
  testing::ManualScheduler scheduler;
  FileWriter writer{scheduler};
  std::vector<std::string> heard;
};

TEST_F(QueuedJsonWrite, ASaveIsHeardOnlyAfterItsWriteAndAReadGetsTheNewestQueuedAtOnce) {
  const std::string path = file("sensors.json");
  put(path, R"({"v":0})");
  testing::WriterGate gate;
  // While the gate is held the writer cannot start a save, so the ones below stay queued.
  gate.hold(writer);
  JsonFile saver(path);
  // A true answer means only that the save was accepted; whether it reached the disk is told later
  // through the callback.
  EXPECT_TRUE(saver.queueWrite(Json{{"v", 1}}, -1, hearing("first")));
  EXPECT_TRUE(saver.queueWrite(Json{{"v", 2}}, -1, hearing("second")));
  scheduler.runPending();
  EXPECT_TRUE(heard.empty()) << "nothing is written yet";
  EXPECT_EQ(get(path), R"({"v":0})");
  // Other holders read the file while the saves wait, whole and as a list, without the writer.
  JsonFile::ReadResult read, listed;
  std::vector<Json> elements;
  // The first callback empties the list, so a list that begins again does not add to old elements.
  JsonListReader list{"items", [&] { elements.clear(); }, [&](Json&& e) { elements.push_back(std::move(e)); }};
  const bool atOnce = testing::returnsWhileHeld(gate, [&] {
    read = JsonFile(path).read();
    // Queued between the two reads: the first must see {"v":2}, the newest at that moment, and the
    // second the list [3,4].
    EXPECT_TRUE(saver.queueWrite(Json{{"items", {3, 4}}}, -1, hearing("third")));
    listed = JsonFile(path).read(list);
  });
  EXPECT_TRUE(atOnce) << "a read waited for the writer";
  EXPECT_EQ(get(path), R"({"v":0})") << "the gate still holds the writer";
  ASSERT_EQ(read.status, JsonFile::ReadStatus::ok);
  EXPECT_EQ(read.value, (Json{{"v", 2}}));
  ASSERT_EQ(listed.status, JsonFile::ReadStatus::ok);
  EXPECT_EQ(elements, (std::vector<Json>{3, 4}));
  gate.open();
  testing::settleWriter(writer, scheduler);
  // The first two saves never started, so they are answered with the outcome of the third.
  EXPECT_EQ(heard, (std::vector<std::string>{"first:ok", "second:ok", "third:ok"}))
      << "a replaced save hears the newer one";
  EXPECT_EQ(parseJson(get(path)), (Json{{"items", {3, 4}}}));
  EXPECT_EQ(entries(), std::vector<std::string>{"sensors.json"}) << "no temporary left";
}

// Once a queued save has failed, a read gets the file again: what the disk still holds.
TEST_F(QueuedJsonWrite, AfterAFailedSaveAReadGetsTheFile) {
  const std::string path = file("c.json");
  put(path, R"({"v":0})");
  ::chmod(path.c_str(), 0444);
  JsonFile saver(path);
  testing::WriterGate gate;
  gate.hold(writer);
  EXPECT_TRUE(saver.queueWrite(Json{{"v", 1}}, -1, hearing("asker")));
  // The value comes from the queue; the disk still holds 0.
  EXPECT_EQ(JsonFile(path).read().value, (Json{{"v", 1}})) << "while it waits";
  gate.open();
  testing::settleWriter(writer, scheduler);
  EXPECT_EQ(heard, std::vector<std::string>{"asker:failed"});
  // The failed value has to be forgotten. If it were still served, readers would see 1 although
  // the disk never held it.
  EXPECT_EQ(JsonFile(path).read().value, (Json{{"v", 0}}));
}

// Failures split by when they are found: some while queueing, in the caller, others only once the
// writer thread tries the file. Either way the asker hears exactly once.
TEST_F(QueuedJsonWrite, AFailureIsHeardAsToday) {
  struct Case {
    const char* name;
    // A function, since it also prepares the disk, which should happen only when the case's turn
    // comes.
    std::function<std::string()> path;
    Json value;
    bool heardAtOnce;  // refused before anything is queued
  };
  const Case cases[] = {
      {"a value JSON cannot hold", [this] { return file("a.json"); },
       Json{{"x", std::numeric_limits<double>::infinity()}}, true},
      {"a folder in the file's place",
       [this] {
         fs::create_directory(file("b.json"));
         return file("b.json");
       },
       Json::object(), true},
      {"a file made read-only",
       [this] {
         put(file("c.json"), "{}");
         ::chmod(file("c.json").c_str(), 0444);
         return file("c.json");
       },
       Json::object(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    JsonFile target(c.path());
    const FileWriteResult answer = target.queueWrite(c.value, -1, hearing("asker"));
    // False when refused on the spot, true when queued, even though that save is going to fail.
    EXPECT_EQ(static_cast<bool>(answer), !c.heardAtOnce);
    EXPECT_EQ(heard, c.heardAtOnce ? std::vector<std::string>{"asker:failed"} : std::vector<std::string>{});
    testing::settleWriter(writer, scheduler);
    // The same single entry for both kinds: a refusal already heard is not repeated when the
    // writer settles.
    EXPECT_EQ(heard, std::vector<std::string>{"asker:failed"});
  }
}

// This fixture installs no writer, so the work is done and its callback has run before
// queueWrite() returns.
TEST_F(JsonFileTest, AQueuedWriteWithoutAWriterRunsAtOnce) {
  const std::string path = file("preference.json");
  JsonFile target(path);
  std::vector<bool> heard;
  const FileWriteResult answer =
      target.queueWrite(Json{{"lang", "zh"}}, 2, [&heard](const FileWriteResult& r) { heard.push_back(r.ok); });
  EXPECT_TRUE(answer);
  EXPECT_EQ(heard, std::vector<bool>{true});
  EXPECT_EQ(parseJson(get(path)), (Json{{"lang", "zh"}}));
}

TEST_F(JsonFileTest, WriteIntoAReadOnlyFolderIsReportedAndKeepsTheOldFile) {
  fs::create_directory(dataDir() / "ro");
  std::string path = (dataDir() / "ro" / "a.json").string();
  put(path, "{}");
  // Without write permission on the folder, no entry can be created or replaced in it.
  chmod((dataDir() / "ro").c_str(), 0555);
  // Root ignores permission bits, so the write has to run without privileges to fail. An empty
  // text means that it failed as expected.
  std::string failed = testing::runUnprivileged(dataDir(), [&] {
    return JsonFile(path).write(Json{{"a", 1}}) ? "the write into a read-only folder succeeded" : "";
  });
  // Restored so that the folder can be changed and removed again.
  chmod((dataDir() / "ro").c_str(), 0755);
  EXPECT_EQ(failed, "");
  EXPECT_EQ(get(path), "{}");
}

TEST_F(JsonFileTest, SizeLimitRefusesLargerFilesUnreadAndKeepsThemWhole) {
  struct Case {
    const char* name;
    std::size_t limit;
    std::string content;
    JsonFile::ReadStatus status;
  };
  // Two brackets and 62 blanks: the limit itself is still allowed, and one more blank is refused.
  const std::string list64 = "[" + std::string(62, ' ') + "]";  // exactly 64 bytes
  const Case cases[] = {
      {"at the limit", 64, list64, JsonFile::ReadStatus::ok},
      {"one byte over", 64, list64 + " ", JsonFile::ReadStatus::unreadable},
      {"far over", 64, std::string(100000, '\0'), JsonFile::ReadStatus::unreadable},
      {"empty", 64, "", JsonFile::ReadStatus::unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same clock, so a copy left by the case before would change the
    // kept-aside name and the folder's content.
    fs::remove_all(dataDir());
    fs::create_directories(dataDir());
    put(file("a.json"), c.content);
    JsonFile f(file("a.json"), fixedTime, c.limit);
    auto read = f.read();
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(get(file("a.json")), c.content);
    // The empty file is unreadable too, but not for its size, so its error need not mention the
    // limit.
    if (c.content.size() > c.limit) {
      EXPECT_NE(read.error.find(file("a.json")), std::string::npos) << read.error;
      EXPECT_NE(read.error.find("more than the 64 "), std::string::npos) << read.error;
    }
    // A refused file is kept whole when it is replaced, even one far over the limit.
    ASSERT_TRUE(f.write(Json{{"n", 1}}));
    if (c.status == JsonFile::ReadStatus::ok) {
      EXPECT_FALSE(f.keptAside().has_value());
    } else {
      ASSERT_TRUE(f.keptAside().has_value());
      EXPECT_EQ(get(*f.keptAside()), c.content);
    }
  }
}

TEST_F(JsonFileTest, AnOversizedFileReplacedByAnotherHolderIsNotKeptAside) {
  put(file("a.json"), std::string(200, ' ') + "{}");
  JsonFile big(file("a.json"), fixedTime, 64);
  ASSERT_EQ(big.read().status, JsonFile::ReadStatus::unreadable);
  // This holder never read the file, so it replaces the 202 bytes without keeping them. The first
  // holder must then notice that the file it refused is gone and not keep the newcomer aside.
  ASSERT_TRUE(JsonFile(file("a.json")).write(Json{{"other", 1}}));
  ASSERT_TRUE(big.write(Json{{"n", 1}}));
  EXPECT_FALSE(big.keptAside().has_value());
  EXPECT_EQ(entries(), std::vector<std::string>{"a.json"});
}

TEST_F(JsonFileTest, BoundedReadTellsTooLargeFromMissingAndUnreadable) {
  put(file("small"), "abc");
  auto fits = readFile(file("small"), 3);
  EXPECT_EQ(fits.content, "abc");
  EXPECT_FALSE(fits.tooLarge);
  // One byte too many gives no partial content, but the true size is still reported for the
  // message.
  auto over = readFile(file("small"), 2);
  EXPECT_FALSE(over.content.has_value());
  EXPECT_TRUE(over.tooLarge);
  EXPECT_FALSE(over.missing);
  EXPECT_EQ(over.size, 3u);
  EXPECT_FALSE(over.error.empty());
  // Without a limit the whole file is read, also past one read's worth.
  const std::string big(200000, 'x');
  put(file("big"), big);
  EXPECT_EQ(readFile(file("big")).content, big);
  auto gone = readFile(file("gone"), 3);
  EXPECT_TRUE(gone.missing);
  EXPECT_FALSE(gone.tooLarge);
  auto device = readFile("/dev/zero", 1000);  // endless, and no regular file
  EXPECT_FALSE(device.content.has_value());
  EXPECT_FALSE(device.missing);
}

TEST_F(JsonFileTest, AListReadPieceByPieceKeepsTheRulesOfAWholeRead) {
  // Longer than one piece of the reader, so a decoder that stops early has not seen it all.
  const std::string longTail(300000, ' ');
  struct Case {
    const char* name;
    std::string content;
    JsonFile::ReadStatus status;
    const char* elements;  // what the list's reader got, for a file that reads
  };
  const Case cases[] = {
      {"a list", R"({"nextId":2,"records":[{"a":1},2]})" + longTail, JsonFile::ReadStatus::ok, R"([{"a":1},2])"},
      {"torn", R"({"nextId":2,"records":[{"a":1},{"b")", JsonFile::ReadStatus::unreadable, nullptr},
      {"refused early, long after", "{x" + longTail + "}", JsonFile::ReadStatus::unreadable, nullptr},
      {"empty", "", JsonFile::ReadStatus::unreadable, nullptr},
      {"over the limit", "[" + std::string(kListFileLimitForTest, ' ') + "]", JsonFile::ReadStatus::unreadable,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dataDir());
    fs::create_directories(dataDir());
    put(file("records.json"), c.content);
    JsonFile f(file("records.json"), fixedTime, kListFileLimitForTest);
    Json elements = Json::array();
    // Starting a list resets what was gathered. In the torn case an element may already have been
    // handed over before the failure, so the elements are compared only for a file that reads.
    JsonListReader list{"records", [&] { elements = Json::array(); },
                        [&](Json&& e) { elements.push_back(std::move(e)); }};
    auto read = f.read(list);
    EXPECT_EQ(read.status, c.status) << read.error;
    if (c.status == JsonFile::ReadStatus::ok) {
      // The elements went to the list's reader, so the returned document keeps the key with an
      // empty list in its place.
      EXPECT_EQ(dumpJson(read.value), R"({"nextId":2,"records":[]})");
      EXPECT_EQ(dumpJson(elements), c.elements);
      // Refused by its reader after all: the very file read goes aside.
      f.markUnreadable();
    } else {
      EXPECT_FALSE(read.error.empty());
    }
    // Moves the file aside without a write after it, so the dated file is the only entry left. It
    // must hold all the original bytes, including any after the point where decoding stopped.
    auto kept = f.keepUnreadableAside();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(get(*kept), c.content);
    EXPECT_EQ(entries(), std::vector<std::string>{"records.json.bad-20251215-070000"});
  }
  EXPECT_EQ(JsonFile(file("gone.json")).read(JsonListReader{"records", [] {}, [](Json&&) {}}).status,
            JsonFile::ReadStatus::missing);
}

TEST_F(JsonFileTest, ALongListOfObjectsLoads) {
  // 1.2 MB: 400000 small objects, the shape of a list file that grows with every recording.
  std::string text = "[";
  for (int i = 0; i < 400000; ++i) text += i ? ",{}" : "{}";
  text += "]";
  // 800000 bytes of braces, 399999 commas and the two brackets make 1200001.
  ASSERT_GT(text.size(), 1200000u);
  put(file("records.json"), text);
  // No limit is passed, so the default one has to let a list of this size through.
  auto read = JsonFile(file("records.json")).read();
  ASSERT_EQ(read.status, JsonFile::ReadStatus::ok) << read.error;
  EXPECT_EQ(read.value.size(), 400000u);
}

}  // namespace
}  // namespace quorvane
