/*
 * Supplies the sensor screen tests with devices, calibration results and file contents, and reads
 * files and labels back. Tests write their JSON with writeText() and transducerJson() before a
 * screen loads it, then use readJsonFile() to look at what a save left behind. The readers turn a
 * missing file or label into an empty or marked value, so the comparison in the test fails instead
 * of the helper crashing.
 */
#include "tests/app/ui/manage/sensor_fixtures.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/model/number_text.h"

namespace quorvane::testing {

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened gives an empty string, which readJsonFile() then turns into a null
// document.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

QJsonDocument readJsonFile(const std::filesystem::path& file) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(readText(file)));
}

void expectGlyphs(const QWidget* widget, const QString& text) {
  // A fatal assertion leaves only this helper; the calling test goes on with its next line.
  ASSERT_TRUE(widget) << text.toStdString();
  QFontMetrics metrics(widget->font());
  // Whole code points are checked, because a character outside the basic plane would otherwise be
  // split into two surrogates that have no glyph of their own.
  for (char32_t c : text.toUcs4()) {
    EXPECT_TRUE(metrics.inFontUcs4(c)) << "no glyph for U+" << std::hex << static_cast<uint32_t>(c) << " in "
                                       << text.toStdString();
  }
}

std::shared_ptr<const BrelixDevice> accelerometerDevice() {
  auto device = std::make_shared<BrelixDevice>();
  device->id = "sim-accelerometer";
  device->channels = {{1, 1.0, ""}, {1, 1.0, ""}};
  device->freqs = {48000};
  device->parseByName("Digital Accelerometer (QA-100 1QV10014000040000261115)");
  return device;
}

std::shared_ptr<CalibrationResult> result(std::string refUnit, double origin, std::string l, std::string r,
                                          std::vector<CalibrationResultItem> items) {
  auto c = std::make_shared<CalibrationResult>();
  c->dateTime = LocalDateTime{2026, 3, 14, 9, 30};
  c->refUnit = std::move(refUnit);
  c->originSensitivity = {origin, std::move(l), std::move(r)};
  c->items = std::move(items);
  return c;
}

std::string transducerJson(int64_t id, const std::string& name, const std::string& manu, const std::string& model,
                           const std::string& sn, const std::string& mark, double sensitivity, const std::string& input,
                           const std::string& measure, const std::string& calibrate) {
  std::ostringstream s;
  // The texts go in without escaping, so they must hold no quote or backslash. calibrate is
  // inserted as raw JSON, either null or a whole object.
  s << R"({"name": ")" << name << R"(", "manu": ")" << manu << R"(", "model": ")" << model << R"(", "sn": ")" << sn
    << R"(", "mark": ")" << mark << R"(", "sensitivity": )" << plainNumber(sensitivity) << R"(, "input": ")" << input
    << R"(", "measure": ")" << measure << R"(", "id": )" << id << R"(, "calibrate": )" << calibrate << "}";
  return s.str();
}

QString labelText(const QWidget* widget, const QString& objectName) {
  if (!widget) return QStringLiteral("<none>");
  auto* label = widget->findChild<QLabel*>(objectName);
  return label ? label->text() : QStringLiteral("<none>");
}

}  // namespace quorvane::testing
