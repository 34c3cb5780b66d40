// Every stored list and settings file that cannot be used is named on the window as it goes
// aside, in the user's language: its path once, why in words of that language, and the name it
// was kept under.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/engine/analysis/analysis_profile.h"
#include "app/engine/calibration/db_calibration_schedules.h"
#include "app/engine/sensor/db_sensor_source_file.h"
#include "app/l10n/app_localizations.h"
#include "app/model/db_transducers.h"
#include "app/model/json_file.h"
#include "app/model/preference.h"
#include "app/ui/shell/kit/kept_aside_notices.h"
#include "tests/support/latin_words.h"
#include "tests/support/settings_test.h"
#include "tests/support/ui_harness.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Path and the two file names are fetched while the test runs, through functions, so each is asked
// of the settings in force in that round. The limit is the largest size the store is expected to
// read, and the size case goes one byte above it.
struct Store {
  const char* name;
  std::function<std::string()> path;
  std::size_t limit;
  // Reads the file and writes it again, as the program does when the user saves.
  std::function<void()> readAndSave;
};

// The reason texts are fragments looked for inside the notice, so the one about size can leave out
// the numbers that stand around it. An entry that does not set keptAside expects the file to be
// renamed.
struct Damage {
  const char* what;
  // Leaves the damaged file at the path.
  std::function<void(const fs::path&, std::size_t limit)> make;
  const char* en;         // the reason, in the English notice
  const char* zh;         // the reason, in the Chinese notice
  bool keptAside = true;  // false: it is no regular file, and is left as it is
};

class KeptAsideStores : public testing::FreshSettingsTest {
 protected:
  // The profile is a process-wide instance, so it is dropped here before the base class tears
  // down; otherwise a later test could find the one loaded from this test's files.
  void TearDown() override {
    AnalysisProfile::resetInstance();
    testing::FreshSettingsTest::TearDown();
  }
};

TEST_F(KeptAsideStores, EveryStoreIsToldInTheUsersLanguage) {
  // The names double as a check: the test stops if a path does not end in the name given here,
  // since the search for the kept copy is built on that name.
  const Store stores[] = {
      {"preference.json", [] { return Preference::getPreferenceFile(); }, kSettingsFileLimit,
       [] {
         // Dropping the instance first makes the next call to instance() read the damaged file; a
         // leftover instance from an earlier round would hide the damage.
         Preference::resetInstance();
         (void)Preference::instance().save();
       }},
      {"analysis.json", [] { return Preference::getAnalysisProfilePath(); }, kSettingsFileLimit,
       [] {
         AnalysisProfile::resetInstance();
         (void)AnalysisProfile::instance().save();
       }},
      {"sensors.json", [] { return Preference::getSensorSourcesFile(); }, kListFileLimit,
       [] {
         // A new object starts unloaded, so this round's file is read whatever the rounds before
         // it did.
         DBSensorSourceFile db;
         db.makesureLoaded();
         (void)db.saveToFile();
       }},
      {"transducers.json", [] { return Preference::getTransducerListFile(); }, kListFileLimit,
       [] {
         DbTransducers db;
         db.makesureLoaded();
         (void)db.update();
       }},
      {"schedules.json", [] { return Preference::getCalibrationScheduleListFile(); }, kListFileLimit,
       [] {
         // This store is read without being saved, so loading by itself has to give the notice.
         DbCalibrationSchedules db;
         db.makesureLoaded();
       }},
  };
  // The first two cases differ in how far reading gets: the first text ends inside an open array
  // and does not parse, while [1, 2, 3] parses but is an array where the stores keep an object.
  const Damage damages[] = {
      {"cut short", [](const fs::path& p, std::size_t) { std::ofstream(p) << "{\"nextId\": 3, \"x\": ["; },
       "it is not valid JSON", "它不是有效的 JSON"},
      {"JSON of another shape", [](const fs::path& p, std::size_t) { std::ofstream(p) << "[1, 2, 3]"; },
       "its content is not in the form the program stores", "其内容不是程序存储的格式"},
      {"a folder in its place", [](const fs::path& p, std::size_t) { fs::create_directory(p); }, "it is a folder",
       "它是一个文件夹", false},
      {"a link to a pipe",
       [](const fs::path& p, std::size_t) {
         // The pipe has no writer, and opening such a pipe for plain reading blocks, so a store
         // has to look at the file type before it opens the path. The pipe's own name cannot match
         // the search for kept copies.
         const fs::path pipe = p.parent_path() / "elsewhere.pipe";
         ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
         fs::create_symlink(pipe, p);
       },
       "it links to something that is not a regular file", "它链接到的不是普通文件", false},
      {"larger than its limit",
       [](const fs::path& p, std::size_t limit) {
         // The file must exist before it can be resized. Growing it to limit + 1 fills it with
         // zero bytes, so it is no valid JSON either; the expected reason is still the size.
         std::ofstream(p) << "{}";
         fs::resize_file(p, limit + 1);
       },
       "bytes, more than the", "字节，超过了此类文件最多的"},
  };
  // Two languages, five stores and five kinds of damage make 50 rounds, each with its own window.
  for (const char* lang : {"en", "zh"}) {
    AppLocalizations::setActive(lang);
    const bool zh = lang == std::string("zh");
    for (const Store& store : stores) {
      for (const Damage& damage : damages) {
        SCOPED_TRACE(std::string(lang) + " " + store.name + ": " + damage.what);
        // A copy kept in an earlier round would be counted again below. Removing a link removes
        // the link itself and not its target.
        for (const auto& e : fs::directory_iterator(dataDir())) fs::remove_all(e.path());
        const fs::path path = store.path();
        ASSERT_EQ(path.filename(), store.name);
        damage.make(path, store.limit);
        // The window and the notices are in place before the store is read, because the notice is
        // raised during that read.
        testing::UiHarness ui;
        KeptAsideNotices notices(&ui.navigator());
        store.readAndSave();
        ui.settle();
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(dataDir())) {
          if (e.path().filename().string().starts_with(std::string(store.name) + ".bad-")) kept.push_back(e.path());
        }
        // This has to stop the test on a mismatch, as kept.front() is used below.
        ASSERT_EQ(kept.size(), damage.keptAside ? 1u : 0u);
        const QStringList told = ui.notices().history();
        // Reading and then saving the same damaged store must give one notice, not one for each
        // step.
        ASSERT_EQ(told.size(), 1) << told.join("|").toStdString();
        const std::string notice = told.front().toStdString();
        const std::string keptName = damage.keptAside ? kept.front().filename().string() : std::string();
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        const std::string expectedStart = path.string() + (zh ? " 无法使用（" : " could not be used (");
        EXPECT_EQ(notice.rfind(expectedStart, 0), 0u) << notice;
        EXPECT_NE(notice.find(zh ? damage.zh : damage.en), std::string::npos) << notice;
        // The kept name is joined to the second branch alone; a file left in place has no new name
        // to tell.
        const std::string end =
            !damage.keptAside
                ? (zh ? "，已保持原样；在将其换成普通文件或删除之前，无法向其保存更改"
                      : "; it was left as it is, and changes cannot be saved to it until it is replaced by a regular "
                        "file or removed")
                : (zh ? "，已在同一文件夹中另存为 " : "; it was kept aside in the same folder as ") + keptName;
        EXPECT_TRUE(notice.ends_with(end)) << notice;
        if (!damage.keptAside) {
          EXPECT_TRUE(fs::exists(path)) << "left where it is";
        }
        // The notice opens with the full path, so the folder is found at index 0; starting at 1
        // finds only a repetition, such as a kept name given with its folder.
        EXPECT_EQ(notice.find(path.parent_path().string(), 1), std::string::npos) << "the folder once: " << notice;
        // Latin letters in the Chinese notice may come from format names, the path and the kept
        // name; other words would be untranslated text.
        if (zh) {
          std::vector<std::string> allowed = testing::kFormatNames;
          allowed.insert(allowed.end(), {path.string()});
          if (!keptName.empty()) allowed.push_back(keptName);
          EXPECT_EQ(testing::strayLatinWords(notice, allowed), std::vector<std::string>{}) << notice;
        }
        if (store.name == std::string("sensors.json") && damage.what == std::string("cut short")) {
          ui.screenshot(QStringLiteral("kept_aside_sensors_%1").arg(lang));
        }
        if (damage.what == std::string("a link to a pipe")) {
          ui.screenshot(QStringLiteral("left_as_it_is_%1_%2").arg(store.name, lang));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
