#pragma once
// A CSV text file of columns of numbers: UTF-8, fields separated by ",", lines ended by CR LF, no
// quoting. Numbers are written in the shortest decimal form that reads back as the same double.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

class CsvFrameTimes;

// Appends x in the shortest round-trip form: a whole number keeps ".0" (2.0), magnitudes from
// 1e-6 up to below 1e21 without exponent, others with one (1e-7, 1.5e+21); "NaN", "Infinity",
// "-Infinity" for the special values.
void appendCsvNumber(std::string& out, double x);
// The same text (at most kMaxCsvNumberChars) written at out, which must have room for
// kCsvNumberRoom: bytes past the text's end may be overwritten. Answers the text's end.
constexpr size_t kMaxCsvNumberChars = 32;
constexpr size_t kCsvNumberRoom = 64;
char* writeCsvNumber(char* out, double x);

class CsvWriter {
 public:
  // Rows are handed to the file in writes of about this many bytes.
  static constexpr size_t kWriteSize = size_t{256} << 10;

  CsvWriter() = default;
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;
  ~CsvWriter();

  // Creates the file, or empties one that holds bytes; an empty one is left as it is (never
  // truncated, see open). False (with error()) when it cannot be created.
  bool open(const std::string& path);
  // The texts joined by "," and CR LF, from the start of the file.
  bool writeHeader(const std::vector<std::string>& texts);
  // One row per value of the first column: the k-th value of every column. A column shorter than
  // the first leaves its field empty.
  bool writeDatas(std::span<const std::span<const double>> columns);
  // As writeDatas with the times of frames firstFrame on in front of the columns, one a row.
  bool writeTimedDatas(CsvFrameTimes& times, int64_t firstFrame, std::span<const std::span<const double>> columns);
  // Flushes and closes; false when the text could not all be stored.
  bool close();

  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  bool put(const char* text, size_t size);
  bool writeRows(std::span<const std::span<const double>> columns, CsvFrameTimes* times, int64_t firstFrame);
  bool fail(const std::string& what);

  std::string path_;
  std::string error_;
  std::FILE* file_ = nullptr;
  std::string text_;        // the header, reused
  std::vector<char> rows_;  // rows being written, reused between writes
};

}  // namespace quorvane
