#pragma once
// The file formats a record exports to. A format object serves one file:
// open -> begin -> writeDatas... -> end (-> begin ... end per channel) -> close.
// Misuse raises ExportError with its message; a file system failure answers false and leaves
// the reason in error().

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/engine/export/csv_frame_times.h"
#include "app/engine/export/csv_writer.h"
#include "app/engine/record/db_record.h"
#include "app/model/native_exporter.h"

namespace quorvane {

class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WavExportFormat {
 public:
  virtual ~WavExportFormat() = default;

  // Which way the driver must hand over the channels: false side by side, true one after another.
  virtual bool signalWise() const = 0;
  virtual bool open(const std::string& path) = 0;
  // channel -1 for all channels side by side, else the channel from 0; frames to come. False
  // with error() empty: the format leaves this channel out; with a reason: the export failed.
  virtual bool begin(int channel, int64_t frames) = 0;
  // One list per channel (side by side) or one list, all of one length, from firstFrame on.
  virtual bool writeDatas(std::span<const std::span<const double>> lists, int64_t firstFrame) = 0;
  virtual bool end(int channel) = 0;
  // False when what was written could not all be stored.
  virtual bool close() = 0;

  const std::string& error() const { return error_; }

  // Set by the driver after open and before begin.
  const DbRecord* record = nullptr;

 protected:
  std::string error_;
};

// Header: "Time(s)", then "Ch<n>(<unit>)" per channel; rows of the time and each channel's value.
class WavExportCsv : public WavExportFormat {
 public:
  bool signalWise() const override { return false; }
  bool open(const std::string& path) override;
  bool begin(int channel, int64_t frames) override;
  bool writeDatas(std::span<const std::span<const double>> lists, int64_t firstFrame) override;
  bool end(int channel) override;
  bool close() override;

  // The unit of a channel's column: the record's digital input unit, else its transducer's unit
  // (a plain imported file), else "".
  static std::string channelUnit(const DbRecord& record, size_t channel);

 private:
  std::unique_ptr<CsvWriter> writer_;
  std::unique_ptr<CsvFrameTimes> times_;
};

// One dataset 58 per channel through the plug-in's export. A write the file refused fails the
// operation that met it (begin, writeDatas or end, which flushes), with the reason in error().
class WavExportUff : public WavExportFormat {
 public:
  // The most samples a dataset's fixed-width count columns hold; a longer channel fails begin.
  static constexpr uint64_t kMaxSamples = 999999999;

  bool signalWise() const override { return true; }
  bool open(const std::string& path) override;
  bool begin(int channel, int64_t frames) override;
  bool writeDatas(std::span<const std::span<const double>> lists, int64_t firstFrame) override;
  bool end(int channel) override;
  bool close() override;

 private:
  bool writeFailed();

  std::unique_ptr<NativeExporter> exporter_;
  std::string path_;
};

class WavExportFormatFactory {
 public:
  // "uff" gives the UFF format, any other text CSV.
  static std::unique_ptr<WavExportFormat> create(const std::string& format);
};

}  // namespace quorvane
