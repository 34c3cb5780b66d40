#include "app/engine/export/wav_export_format.h"

#include <cerrno>
#include <cstdio>

#include "app/model/posix_io.h"

namespace quorvane {

std::string WavExportCsv::channelUnit(const DbRecord& record, size_t channel) {
  if (channel < record.velumets.size()) return record.velumets[channel].unit;
  if (channel < record.transducers.size()) return record.transducers[channel].unit();
  return "";
}

bool WavExportCsv::open(const std::string& path) {
  auto writer = std::make_unique<CsvWriter>();
  if (!writer->open(path)) {
    error_ = writer->error();
    return false;
  }
  writer_ = std::move(writer);
  return true;
}

bool WavExportCsv::begin(int channel, int64_t) {
  if (!record) throw ExportError("Record is not set!");
  if (!writer_) throw ExportError("Not opened before begin");
  if (channel != -1) throw ExportError("Invalid parameter");
  std::vector<std::string> header{"Time(s)"};
  for (int64_t i = 0; i < record->chs; ++i)
    header.push_back("Ch" + std::to_string(i + 1) + "(" + channelUnit(*record, static_cast<size_t>(i)) + ")");
  if (writer_->writeHeader(header)) return true;
  error_ = writer_->error();
  return false;
}

bool WavExportCsv::writeDatas(std::span<const std::span<const double>> lists, int64_t firstFrame) {
  if (lists.empty() || !writer_ || !record) return true;
  // The time column, (firstFrame + k) / freq, goes in front of the lists as its text.
  if (!times_ || times_->rate() != record->freq) times_ = std::make_unique<CsvFrameTimes>(record->freq);
  if (writer_->writeTimedDatas(*times_, firstFrame, lists)) return true;
  error_ = writer_->error();
  return false;
}

bool WavExportCsv::end(int channel) {
  if (channel != -1) throw ExportError("Invalid parameter");
  return true;
}

bool WavExportCsv::close() {
  bool ok = true;
  if (writer_) {
    ok = writer_->close();
    if (!ok) error_ = writer_->error();
  }
  writer_.reset();
  times_.reset();
  record = nullptr;
  return ok;
}

bool WavExportUff::open(const std::string& path) {
  if (exporter_) throw ExportError("Exporter already exists!");
  auto exporter = std::make_unique<NativeExporter>();
  if (!exporter->open(path)) {
    error_ = "Cannot create " + path;
    return false;
  }
  exporter_ = std::move(exporter);
  path_ = path;
  return true;
}

bool WavExportUff::writeFailed() {
  // The system's reason, as the write that failed left it (a full disk's "No space left on
  // device"); each call into the writer starts without one, so an old errno is never told.
  const int error = errno;
  error_ = "Cannot write " + path_;
  if (error != 0) error_ += ": " + errnoText(error);
  return false;
}

bool WavExportUff::begin(int channel, int64_t frames) {
  if (!exporter_ || !record || channel < 0 || frames < 0) return false;
  if (static_cast<uint64_t>(frames) > kMaxSamples) {
    error_ = "The record is too long for the UFF format: " + std::to_string(frames) + " frames, at most " +
             std::to_string(kMaxSamples) + " a channel";
    return false;
  }
  const size_t c = static_cast<size_t>(channel);
  const std::string unit = c < record->transducers.size() ? record->transducers[c].unit() : "";
  errno = 0;
  if (exporter_->beginExportSignal("Ch" + std::to_string(channel + 1), unit, static_cast<uint64_t>(frames),
                                   record->start, static_cast<double>(record->freq))) {
    return true;
  }
  // Without a sample rate the writer refuses the channel, which is left out; with one, the
  // header could not be written.
  if (record->freq <= 0) return false;
  return writeFailed();
}

bool WavExportUff::writeDatas(std::span<const std::span<const double>> lists, int64_t) {
  if (!exporter_) return true;
  if (lists.size() != 1) throw ExportError("data's length must be 1!");
  const std::span<const double> values = lists[0];
  if (values.empty()) return true;
  errno = 0;
  if (exporter_->exportValues(values) == static_cast<int>(values.size())) return true;
  return writeFailed();
}

bool WavExportUff::end(int) {
  if (!exporter_) return true;
  // The end writes the closing line and flushes the file, so what the disk refused shows here.
  errno = 0;
  if (exporter_->endExportSignal()) return true;
  return writeFailed();
}

bool WavExportUff::close() {
  if (exporter_) exporter_->close();
  exporter_.reset();
  record = nullptr;
  return true;
}

std::unique_ptr<WavExportFormat> WavExportFormatFactory::create(const std::string& format) {
  if (format == "uff") return std::make_unique<WavExportUff>();
  return std::make_unique<WavExportCsv>();
}

}  // namespace quorvane
