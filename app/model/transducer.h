#pragma once
// One entry of the user's transducer list: who made it, its model and serial number, its
// sensitivity in input units per measured unit and optionally its last calibration.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/calibration_result.h"
#include "app/model/json.h"
#include "app/model/transducer_measure_type.h"

namespace quorvane {

class Transducer {
 public:
  std::string manu;
  std::string model;
  std::string sn;
  std::string mark;
  double sensitivity = 1.0;  // input units per measure unit
  std::string input = "mV";
  std::string measure = "mV";
  int64_t id = 0;  // given by the database
  std::shared_ptr<CalibrationResult> calibrate;

  // The ten keys "name", "manu", "model", "sn", "mark", "sensitivity", "input", "measure", "id",
  // "calibrate" (a map or null).
  Json toMap() const;
  // Resets every field, then reads all keys (all but "calibrate" required). A sensitivity of 0
  // is refused. Throws JsonError.
  void fromMap(const Json& map);
  // Why the entry could not be stored and read back (a sensitivity of 0 or not finite, a
  // calibration figure that is not finite), or nothing when it can.
  std::optional<std::string> storeError() const;

  // The user's name, or defaultName when none was given.
  std::string name() const { return name_.empty() ? defaultName() : name_; }
  // Stores "" when the text is the default name, so the name follows later model changes.
  void setName(const std::string& name) { name_ = name == defaultName() ? "" : name; }
  const std::string& storedName() const { return name_; }
  // "model-sn", with "-mark" when there is a mark.
  std::string defaultName() const;
  // "manu-model-sn[-mark]"
  std::string identifier() const { return manu + "-" + defaultName(); }
  // "name (sensitivity text)"
  std::string label() const { return name() + " (" + sensitivityString() + ")"; }
  // "100.0 mV/(m/s^2)"
  std::string sensitivityString() const;
  // The measure unit, in parentheses when it holds a "/".
  std::string encapseMeasureUnit() const;
  std::string unit() const { return input + "/" + measure; }

  TransducerMeasureType measureType() const { return getMeasureType(measure); }
  // Sets the measure unit to the type's standard unit.
  void setMeasureType(TransducerMeasureType type);
  // By the unit's category; voltage for "kV" and for any unknown name.
  static TransducerMeasureType getMeasureType(const std::string& unit);

 private:
  std::string name_;
};

}  // namespace quorvane
