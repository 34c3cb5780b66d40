#pragma once
// The process-wide settings: level references, significant digits, preferred display units,
// default sampling, display flags, the FFT graph's axes and the export format. Loaded once from
// preference.json, edited in place by the options screen and saved whole. Also names the data
// folder and every data file, and formats record dates.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/analysis_enums.h"
#include "app/model/axis_setting.h"
#include "app/model/json_file.h"
#include "app/model/local_date_time.h"
#include "app/model/physical_quantity.h"

namespace quorvane {

class Preference {
 public:
  // The significant digits the settings accept; stored values outside are clamped.
  static constexpr int64_t kMinDigits = 3;
  static constexpr int64_t kMaxDigits = 8;

  Preference() = default;

  // The single object; the first call loads preference.json.
  static Preference& instance();
  // Forgets the single object so the next instance() loads again (a new data folder in tests).
  static void resetInstance();

  // Reads the file key by key; the first failure stops the load, keeping the keys read before
  // it. A file that exists but fails is kept aside before the next save. True when all was read.
  bool load();
  // Writes the whole file atomically on the program's writer: done (may be null) hears whether it
  // reached the disk once it did or failed; the answer is that of JsonFile::queueWrite.
  FileWriteResult save(JsonFile::WriteDone done = nullptr);
  Json toMap() const;
  // The load from an already decoded document; throws JsonError at the first failure.
  void readMap(const Json& map);

  int64_t effectDigitals() const { return digits; }
  void setEffectDigitals(int64_t n);
  // x with the significant-digit pattern ("%.4G" by default).
  std::string format(double x) const;
  // The preferred display unit of a unit category; "" for any other text.
  std::string getShownUnitByType(std::string_view category) const;
  const std::string& getWavExportFormat() const { return wavExportFormat; }

  // "%04d-%02d-%02d %02d:%02d:%02d", "%04d-%02d-%02d" and "%02d:%02d:%02d".
  static std::string formatRecordTime(const LocalDateTime& time);
  static std::string formatDate(const LocalDateTime& time);
  static std::string formatTime(const LocalDateTime& time);
  // "a, b, c"; "" for an empty list.
  static std::string concatString(const std::vector<std::string>& texts);

  // The data folder: QUORVANE_DATA_DIR when set, else "<documents>/quorvane"; created when
  // missing each time it is asked for.
  static std::string getAppDirectory();
  static std::string getPreferenceFile();
  static std::string getRecordListFile();
  static std::string getRecordDirectory();  // not created here
  static std::string getAnalysisProfilePath();
  static std::string getSensorSourcesFile();
  static std::string getCalibrationScheduleListFile();
  static std::string getTransducerListFile();
  // An absolute path unchanged; a name inside the record folder.
  static std::string getRecordFilePath(const std::string& name);
  // Where the user's documents folder is; the program installs the platform's answer.
  static void setDocumentsDirectoryProvider(std::function<std::string()> provider);

  PhysicalQuantity levelRefAcc{1e-6, "m/s^2"};
  PhysicalQuantity levelRefVel{1e-9, "m/s"};
  PhysicalQuantity levelRefDis{1e-12, "m"};
  PhysicalQuantity levelRefPre{2e-5, "Pa"};
  int64_t digits = 4;
  std::string numberFormat = "%.4G";  // shown only; format() never interprets it
  std::string unitShownAcc = "g";
  std::string unitShownVel = "mm/s";
  std::string unitShownDis = "mm";
  std::string unitShownForce = "N";
  std::string unitShownPre = "Pa";
  std::string unitShownVolt = "V";
  double chartWidth = 720.0;
  int64_t defSampleFreq = 48000;
  SampleFormat defSampleFormat = SampleFormat::PCM24;
  bool showChsSeparately = true;
  bool wakelock = true;
  bool firstRun = true;
  AxisSetting fftAxisX;
  AxisSetting fftAxisY;
  bool showValuesSmall = true;
  std::string wavExportFormat = "csv";

 private:
  JsonFile& file();
  std::optional<JsonFile> file_;
};

}  // namespace quorvane
