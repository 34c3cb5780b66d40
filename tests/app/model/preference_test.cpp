/*
 * Tests how the settings are loaded, saved and reached through the shared instance, and the paths
 * and texts derived from them. Most load tests write a file by hand, load it into a fresh object
 * and look at which values were taken and which kept their default. A load that fails leaves the
 * file where it is; the next save moves it aside under a new name before writing, so settings that
 * could not be read are not lost.
 */
#include "app/model/preference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/model/atomic_file.h"
#include "tests/support/data_dir_test.h"
#include "tests/support/unprivileged.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class PreferenceTest : public testing::DataDirTest {
 protected:
  // The shared instance is dropped after each test, so that the next one to use it loads from its
  // own data folder.
  void TearDown() override {
    Preference::resetInstance();
    DataDirTest::TearDown();
  }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // file is complete before a load follows. Earlier content is replaced.
  static void putFile(const std::string& text) { std::ofstream(Preference::getPreferenceFile()) << text; }
  // Collects the files that a save has set aside, recognised by the start of their name. The order
  // of the result is not defined.
  static std::vector<std::string> badFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      auto name = e.path().filename().string();
      if (name.rfind("preference.json.bad-", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

TEST_F(PreferenceTest, DefaultsWithoutAFile) {
  Preference p;
  // A missing file makes load return false, but the object stays usable with its defaults.
  EXPECT_FALSE(p.load());
  EXPECT_EQ(p.digits, 4);
  EXPECT_EQ(p.numberFormat, "%.4G");
  EXPECT_EQ(p.format(12345), "1.234E+04");
  EXPECT_EQ(p.levelRefAcc, (PhysicalQuantity{1e-6, "m/s^2"}));
  EXPECT_EQ(p.levelRefPre, (PhysicalQuantity{2e-5, "Pa"}));
  EXPECT_EQ(p.defSampleFormat, SampleFormat::PCM24);
  EXPECT_EQ(p.fftAxisX, (AxisSetting{1, 1000, AxisMode::log, true}));
  EXPECT_EQ(p.chartWidth, 720.0);
  EXPECT_EQ(p.getWavExportFormat(), "csv");
}

TEST_F(PreferenceTest, SaveThenLoadGivesTheSameObjectAndOrderedText) {
  Preference p;
  p.levelRefAcc = {1.0, "m/s^2"};
  // The setter changes digits and the number format together, which is why the loaded copy is
  // expected to have "%.6G".
  p.setEffectDigitals(6);
  p.unitShownVolt = "mV";
  p.defSampleFreq = 22050;
  p.defSampleFormat = SampleFormat::PCM16;
  p.wakelock = false;
  p.fftAxisY = {0.5, 20.0, AxisMode::linear, false};
  p.wavExportFormat = "uff";
  ASSERT_TRUE(p.save());

  auto text = *readWholeFile(Preference::getPreferenceFile());
  // Whole values must be written as 1.0 and not 1, so that they stay floating point in the file.
  EXPECT_NE(text.find(R"("v": 1.0)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("max": 1000.0)"), std::string::npos) << text;
  std::vector<std::string> keys = {
      "levelRefs", "digits",   "unitShown", "defSampleFreq", "defSampleFormat", "showChsSeparately",
      "wakelock",  "firstRun", "fftAxisX",  "fftAxisY",      "showValuesSmall", "wavExportFormat"};
  // Each search starts where the previous key was found, so keys that are all present but in
  // another order fail as well.
  std::size_t at = 0;
  for (const auto& key : keys) {
    auto found = text.find("\"" + key + "\"", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }

  Preference q;
  ASSERT_TRUE(q.load());
  EXPECT_EQ(q.toMap(), p.toMap());
  EXPECT_EQ(q.numberFormat, "%.6G");
  EXPECT_EQ(q.fftAxisY, p.fftAxisY);
}

// Loading goes through the keys in a fixed order and stops at the first value it refuses: values
// read before it stay, and those after it keep their defaults, even if they are valid in the file.
TEST_F(PreferenceTest, PartialLoadsStopAtTheFirstFailure) {
  struct Case {
    const char* file;
    std::function<void(const Preference&)> check;
  } cases[] = {
      {R"({"digits": 6})", [](const Preference& p) { EXPECT_EQ(p.numberFormat, "%.6G"); }},
      {R"({"digits": 99})",
       [](const Preference& p) {
         // Digits outside the range are moved to the nearest limit, 99 to 8 and -3 to 3, and do
         // not stop the load.
         EXPECT_EQ(p.digits, 8);
         EXPECT_EQ(p.format(1.0 / 3), "0.33333333");
       }},
      {R"({"digits": -3})", [](const Preference& p) { EXPECT_EQ(p.digits, 3); }},
      {R"({"defSampleFreq": 12345})", [](const Preference& p) { EXPECT_EQ(p.defSampleFreq, 48000); }},
      {R"({"defSampleFreq": 22050})", [](const Preference& p) { EXPECT_EQ(p.defSampleFreq, 22050); }},
      {R"({"digits": 5, "defSampleFreq": 8000, "defSampleFormat": 4, "wakelock": false})",
       [](const Preference& p) {
         // Format 4 is refused. Digits and frequency come earlier and are taken; wakelock comes
         // later, so its false is not read and it stays true.
         EXPECT_EQ(p.digits, 5);
         EXPECT_EQ(p.defSampleFreq, 8000);
         EXPECT_EQ(p.defSampleFormat, SampleFormat::PCM24);
         EXPECT_TRUE(p.wakelock);
       }},
      {R"({"unitShown": {"acc": "m/s^2", "vel": "m/s", "dis": "um", "force": "kgf", "pre": "dB"}})",
       [](const Preference& p) {
         // The group has no voltage entry. The units that are present are still taken, and voltage
         // keeps V.
         EXPECT_EQ(p.unitShownAcc, "m/s^2");
         EXPECT_EQ(p.unitShownPre, "dB");
         EXPECT_EQ(p.unitShownVolt, "V");
       }},
      {R"({"levelRefs": {"acc": {"v": 1, "u": "m/s^2"}, "vel": {"v": 1.0, "u": "m/s"},
          "dis": {"v": 1.0, "u": "m"}, "pre": {"v": 1.0, "u": "Pa"}}, "digits": 6})",
       [](const Preference& p) {
         // The acceleration value is the integer 1 where a save writes 1.0. Both references
         // checked here keep their defaults, and since this group is read first, digits stays at 4
         // too.
         EXPECT_EQ(p.levelRefAcc.v, 1e-6);
         EXPECT_EQ(p.levelRefVel.v, 1e-9);
         EXPECT_EQ(p.digits, 4);
       }},
      {R"({"levelRefs": {"acc": {"v": 2.0, "u": "g"}}})",
       [](const Preference& p) { EXPECT_EQ(p.levelRefAcc.u, "m/s^2"); }},
      {R"({"firstRun": false, "fftAxisX": {"min": 1.0, "max": 2.0, "mode": 5, "auto": false}, "showValuesSmall": false})",
       [](const Preference& p) {
         // Mode 5 makes the whole axis fall back to its default, including the valid limits beside
         // it. firstRun was read before it, and showValuesSmall is not reached.
         EXPECT_FALSE(p.firstRun);
         EXPECT_EQ(p.fftAxisX, AxisSetting{});
         EXPECT_TRUE(p.showValuesSmall);
       }},
      {R"({"wavExportFormat": null, "wakelock": null})",
       [](const Preference& p) {
         EXPECT_EQ(p.wavExportFormat, "csv");
         EXPECT_TRUE(p.wakelock);
       }},
      {R"([1, 2])", [](const Preference& p) { EXPECT_EQ(p.digits, 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    putFile(c.file);
    Preference p;
    // The result is ignored on purpose, as the cases mix loads that succeed with loads that stop
    // half-way.
    p.load();
    c.check(p);
  }
}

TEST_F(PreferenceTest, TornFileKeepsDefaultsAndIsKeptAsideBeforeTheSave) {
  putFile(R"({"digits": 6, "unitSh)");
  Preference p;
  EXPECT_FALSE(p.load());
  EXPECT_EQ(p.digits, 4);
  // Loading alone must not move the file; only the save below does.
  EXPECT_TRUE(badFiles(dataDir()).empty());
  ASSERT_TRUE(p.save());
  auto bad = badFiles(dataDir());
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(*readWholeFile((dataDir() / bad[0]).string()), R"({"digits": 6, "unitSh)");
  // The new file must be complete and readable after the damaged one has been set aside.
  Preference q;
  EXPECT_TRUE(q.load());
}

// This file is well-formed JSON, but format 9 is refused and the load stops there. A save would
// then overwrite the unread "uff", so the original is kept.
TEST_F(PreferenceTest, RefusedContentIsKeptAsideToo) {
  putFile(R"({"digits": 6, "defSampleFormat": 9, "wavExportFormat": "uff"})");
  Preference p;
  EXPECT_FALSE(p.load());
  ASSERT_TRUE(p.save());
  EXPECT_EQ(badFiles(dataDir()).size(), 1u);
}

TEST_F(PreferenceTest, AnOversizedFileIsRefusedAndKeptWhole) {
  // Valid JSON, but more than a settings file may hold.
  std::string big = "{\"digits\": 6, \"pad\": \"" + std::string(kSettingsFileLimit, 'x') + "\"}";
  putFile(big);
  Preference p;
  EXPECT_FALSE(p.load());
  EXPECT_EQ(p.digits, 4);
  ASSERT_TRUE(p.save());
  auto bad = badFiles(dataDir());
  ASSERT_EQ(bad.size(), 1u);
  // The size must match exactly, which shows that the file was kept whole and not cut at the
  // limit.
  EXPECT_EQ(fs::file_size(dataDir() / bad[0]), big.size());
}

TEST_F(PreferenceTest, FailedSaveIsReported) {
  Preference p;
  fs::remove_all(dataDir());
  // A plain file takes the place of the data folder, so nothing can be created below it, whatever
  // the user's rights.
  std::ofstream(dataDir().string()) << "a file where the folder should be";
  auto result = p.save();
  EXPECT_FALSE(result);
  EXPECT_FALSE(result.error.empty());
  fs::remove(dataDir());
  // The folder is put back so that the fixture finds a directory again when it cleans up.
  fs::create_directory(dataDir());
}

TEST_F(PreferenceTest, SaveIntoAReadOnlyFolderIsReported) {
  fs::permissions(dataDir(), fs::perms::owner_read | fs::perms::owner_exec);
  // Root ignores permission bits, so the save has to run without privileges to be refused. The
  // function returns a failure text, or an empty string if the save was refused as expected.
  std::string failed = testing::runUnprivileged(
      dataDir(), [] { return Preference().save() ? "the save into a read-only folder succeeded" : ""; });
  // Write access is restored before the check, so the folder can be cleaned up even when the test
  // fails.
  fs::permissions(dataDir(), fs::perms::owner_all);
  EXPECT_EQ(failed, "");
}

TEST_F(PreferenceTest, InstanceLoadsOnce) {
  putFile(R"({"digits": 7})");
  EXPECT_EQ(Preference::instance().digits, 7);
  putFile(R"({"digits": 5})");
  // The first call has already loaded the file, so the later change on disk is not seen.
  EXPECT_EQ(Preference::instance().digits, 7);
  EXPECT_EQ(&Preference::instance(), &Preference::instance());
}

TEST_F(PreferenceTest, PathsLieInTheDataFolder) {
  std::string dir = dataDir().string();
  EXPECT_EQ(Preference::getAppDirectory(), dir);
  EXPECT_EQ(Preference::getPreferenceFile(), dir + "/preference.json");
  EXPECT_EQ(Preference::getRecordListFile(), dir + "/records.json");
  EXPECT_EQ(Preference::getRecordDirectory(), dir + "/records");
  EXPECT_EQ(Preference::getAnalysisProfilePath(), dir + "/analysis.json");
  EXPECT_EQ(Preference::getSensorSourcesFile(), dir + "/sensors.json");
  EXPECT_EQ(Preference::getCalibrationScheduleListFile(), dir + "/schedules.json");
  EXPECT_EQ(Preference::getTransducerListFile(), dir + "/transducers.json");
  // An absolute path is returned unchanged, while a plain name is placed in the record folder.
  EXPECT_EQ(Preference::getRecordFilePath("/elsewhere/a.wav"), "/elsewhere/a.wav");
  EXPECT_EQ(Preference::getRecordFilePath("a.wav"), dir + "/records/a.wav");
  // Asking for paths must not create the record folder as a side effect.
  EXPECT_FALSE(fs::exists(dir + "/records"));
}

TEST_F(PreferenceTest, DataFolderFollowsTheDocumentsFolderAndIsCreated) {
  // Without this variable the data folder is derived from the documents folder.
  unsetenv("QUORVANE_DATA_DIR");
  std::string documents = (dataDir() / "Documents").string();
  Preference::setDocumentsDirectoryProvider([documents] { return documents; });
  EXPECT_EQ(Preference::getAppDirectory(), documents + "/quorvane");
  // The Documents folder did not exist either, so missing parents must be created as well.
  EXPECT_TRUE(fs::is_directory(documents + "/quorvane"));
  // The provider is shared by the whole process, so it is reset to keep later tests from using
  // this folder.
  Preference::setDocumentsDirectoryProvider(nullptr);
}

// Date and time parts are padded to two digits, lists have no trailing separator, and an unknown
// quantity gives an empty unit instead of an error.
TEST_F(PreferenceTest, TextHelpers) {
  LocalDateTime t{2026, 3, 7, 9, 5, 2};
  EXPECT_EQ(Preference::formatRecordTime(t), "2026-03-07 09:05:02");
  EXPECT_EQ(Preference::formatDate(t), "2026-03-07");
  EXPECT_EQ(Preference::formatTime(t), "09:05:02");
  EXPECT_EQ(Preference::concatString({"a", "b", "c"}), "a, b, c");
  EXPECT_EQ(Preference::concatString({"a"}), "a");
  EXPECT_EQ(Preference::concatString({}), "");
  Preference p;
  EXPECT_EQ(p.getShownUnitByType("acceleration"), "g");
  EXPECT_EQ(p.getShownUnitByType("velocity"), "mm/s");
  EXPECT_EQ(p.getShownUnitByType("voltage"), "V");
  EXPECT_EQ(p.getShownUnitByType("temperature"), "");
}

}  // namespace
}  // namespace quorvane
