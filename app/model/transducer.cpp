/*
 * Moves a transducer entry to and from JSON, checks it for storing, and builds its display texts
 * and measure type. The stored name may be empty; the name shown is then derived from model,
 * serial number and mark. The measure type is not kept as a field: it is worked out from the
 * measure unit through the unit table, and setting a type just replaces that unit.
 */
#include "app/model/transducer.h"

#include <cmath>

#include "app/model/number_text.h"
#include "app/model/unit_manager.h"

namespace quorvane {

Json Transducer::toMap() const {
  Json map = Json::object();
  map["name"] = name_;
  map["manu"] = manu;
  map["model"] = model;
  map["sn"] = sn;
  map["mark"] = mark;
  map["sensitivity"] = sensitivity;
  map["input"] = input;
  map["measure"] = measure;
  map["id"] = id;
  map["calibrate"] = calibrate ? calibrate->toMap() : Json(nullptr);
  return map;
}

// The reset comes first, so the earlier values are gone even when a later key throws.
void Transducer::fromMap(const Json& map) {
  *this = Transducer();
  name_ = json::getString(map, "name");
  manu = json::getString(map, "manu");
  model = json::getString(map, "model");
  sn = json::getString(map, "sn");
  mark = json::getString(map, "mark");
  sensitivity = json::getDouble(map, "sensitivity");
  if (sensitivity == 0) throw JsonError("\"sensitivity\": must not be 0");
  input = json::getString(map, "input");
  measure = json::getString(map, "measure");
  id = json::getInt(map, "id");
  if (const Json* calibration = json::optObject(map, "calibrate")) {
    auto result = std::make_shared<CalibrationResult>();
    // A calibration whose fromMap answers false is dropped and the entry loads without one;
    // calibrate then stays null.
    if (result->fromMap(*calibration)) calibrate = std::move(result);
  }
}

std::optional<std::string> Transducer::storeError() const {
  // NaN compares unequal to 0, so the zero test alone would let it through.
  if (sensitivity == 0 || !std::isfinite(sensitivity))
    return "its sensitivity " + plainNumber(sensitivity) + " is not usable";
  if (calibrate) {
    bool finite = std::isfinite(calibrate->originSensitivity.v);
    for (const auto& item : calibrate->items)
      finite = finite && std::isfinite(item.f) && std::isfinite(item.m) && std::isfinite(item.rv);
    if (!finite) return std::string("its calibration holds a figure that is not a number");
  }
  return std::nullopt;
}

std::string Transducer::defaultName() const {
  std::string text = model + "-" + sn;
  if (!mark.empty()) text += "-" + mark;
  return text;
}

std::string Transducer::sensitivityString() const {
  return plainNumber(sensitivity) + " " + input + "/" + encapseMeasureUnit();
}

std::string Transducer::encapseMeasureUnit() const {
  return measure.find('/') != std::string::npos ? "(" + measure + ")" : measure;
}

// Each unit set here belongs to the category that getMeasureType maps back to the same type, so a
// type set is the type read afterwards. The sensitivity number is not converted.
void Transducer::setMeasureType(TransducerMeasureType type) {
  switch (type) {
    case TransducerMeasureType::accelerate: measure = "m/s^2"; break;
    case TransducerMeasureType::velocity: measure = "m/s"; break;
    case TransducerMeasureType::displacement: measure = "m"; break;
    case TransducerMeasureType::force: measure = "N"; break;
    case TransducerMeasureType::pressure: measure = "Pa"; break;
    case TransducerMeasureType::voltage: measure = "mV"; break;
  }
}

TransducerMeasureType Transducer::getMeasureType(const std::string& unit) {
  const Unit* u = UnitManager::instance().getUnit(unit);
  // An unknown name has no category to read, so it is answered before u is used.
  if (!u) return TransducerMeasureType::voltage;
  const std::string& category = u->category();
  if (category == "acceleration") return TransducerMeasureType::accelerate;
  if (category == "velocity") return TransducerMeasureType::velocity;
  if (category == "displacement") return TransducerMeasureType::displacement;
  if (category == "force") return TransducerMeasureType::force;
  if (category == "pressure") return TransducerMeasureType::pressure;
  return TransducerMeasureType::voltage;
}

}  // namespace quorvane
