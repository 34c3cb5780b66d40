#pragma once
// Stored sensors and transducers for the sensor screens' tests, written as the files hold them,
// and the checks those tests share.

#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>

#include "app/engine/sensor/sensor_source.h"
#include "app/model/brelix_device.h"
#include "app/model/calibration_result.h"

class QWidget;

namespace quorvane::testing {

void writeText(const std::filesystem::path& file, const std::string& text);
std::string readText(const std::filesystem::path& file);
// The file as an independent JSON reader sees it (null document when it does not parse).
QJsonDocument readJsonFile(const std::filesystem::path& file);

// Every character of text has a glyph in the widget's font.
void expectGlyphs(const QWidget* widget, const QString& text);

// The connected accelerometer as its name describes it: two channels of 40000 counts per m/s^2.
std::shared_ptr<const BrelixDevice> accelerometerDevice();
// A result of 2026-3-14 with one point per (f, m, rv).
std::shared_ptr<CalibrationResult> result(std::string refUnit, double origin, std::string l, std::string r,
                                          std::vector<CalibrationResultItem> items);

// One "transducers.json" entry text.
std::string transducerJson(int64_t id, const std::string& name, const std::string& manu, const std::string& model,
                           const std::string& sn, const std::string& mark, double sensitivity, const std::string& input,
                           const std::string& measure, const std::string& calibrate = "null");

// The text of the label with this object name inside widget, "<none>" when there is none.
QString labelText(const QWidget* widget, const QString& objectName);

}  // namespace quorvane::testing
