#pragma once
// Record files for the record screens' tests: tones made with sox, entries over them, and
// python for reading back what the screens wrote.

#include <QLabel>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/record/db_record.h"
#include "app/model/platform_services.h"
#include "tests/app/engine/record/wav_test_support.h"
#include "tests/support/ui_harness.h"

namespace quorvane::testing {

// A 1 kHz tone at half scale, 16-bit mono at 48 kHz, made by sox.
inline bool makeTone(const std::filesystem::path& path, double seconds = 2.0, int rate = 48000, int channels = 1) {
  std::filesystem::create_directories(path.parent_path());
  const std::string command = "sox -n -r " + std::to_string(rate) + " -b 16 -c " + std::to_string(channels) + " '" +
                              path.string() + "' synth " + std::to_string(seconds) + " sine 1000 vol 0.5 2>&1";
  return commandOutput(command).has_value();
}

// Remembers the folders it was asked to open.
class RecordingFolderOpener : public FolderOpener {
 public:
  bool openFolder(const std::string& folder) override {
    folders.push_back(folder);
    return answer;
  }
  std::vector<std::string> folders;
  bool answer = true;
};

// While it lives, the data folder lies under a plain file, so no data file can be written there,
// even by root.
class BlockedDataDir {
 public:
  explicit BlockedDataDir(const std::filesystem::path& dataDir);
  ~BlockedDataDir();

 private:
  std::string previous_;
};

// Runs a python script with arguments; its output, or "<failed>".
std::string python(const std::string& script, const std::string& arguments);

inline QString labelText(const UiHarness& ui, const QString& name) {
  auto* l = qobject_cast<QLabel*>(ui.find(name));
  return l ? l->text() : QStringLiteral("<no %1>").arg(name);
}

// 10:20:30 on 2024-05-01.
LocalDateTime recordStart();

// An entry over a tone in the record folder, started at recordStart(), as long as its data.
std::shared_ptr<DbRecord> toneRecord(const std::string& fileName, double seconds = 2.0);

}  // namespace quorvane::testing
